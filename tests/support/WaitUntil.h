#pragma once
// Waiting in a test is always for a condition with a deadline, never a bare sleep.

#include <functional>

namespace pellmar::testing {

// Checks `condition` every `intervalMilliseconds` until it holds (true) or `timeoutMilliseconds`
// have passed (then its last answer).
bool WaitUntil(const std::function<bool()>& condition, long long timeoutMilliseconds = 10000,
               long long intervalMilliseconds = 20);

}  // namespace pellmar::testing
