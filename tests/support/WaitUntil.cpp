/*
 * Polls a condition against the steady tick clock until it holds or a deadline passes.
 */
#include "tests/support/WaitUntil.h"

#include <thread>

#include "shared/TickCount.h"

namespace pellmar::testing {

bool WaitUntil(const std::function<bool()>& condition, long long timeoutMilliseconds,
               long long intervalMilliseconds) {
    const long long deadline = SteadyTickCount() + timeoutMilliseconds;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (SteadyTickCount() >= deadline) {
            // One last check after the deadline, so a condition that came true during the final
            // sleep still counts.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMilliseconds));
    }
}

}  // namespace pellmar::testing
