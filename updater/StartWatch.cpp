/*
 * Decides whether a freshly started program started well by polling it in slices of at most 200
 * ms. The polling stops when PellmarStartup records the start, the program goes idle or ends, or
 * the bound runs out. Only an exit with a crash code before a recorded start is a failure.
 */
#include "updater/StartWatch.h"

#include <algorithm>
#include <cstdio>

namespace pellmar {

bool IsCrashExitCode(unsigned long code) {
    constexpr unsigned long kBreakpoint = 0x80000003UL;
    // The top two bits must both be set: 0xC0000005 counts, exit code 1 does not, and 0x80000003
    // is matched on its own.
    return (code & 0xC0000000UL) == 0xC0000000UL || code == kBreakpoint;
}

StartVerdict JudgeStart(WatchedProgram& program, const std::function<bool()>& startRecorded, TickClock clock,
                        long long boundMs) {
    const std::int64_t begin = clock();
    while (true) {
        if (startRecorded()) {
            return {true, {}};
        }
        // For example, with boundMs 20000 and 19900 ms gone, left is 100, so Wait is given 100 ms
        // rather than 200.
        const long long left = boundMs - (clock() - begin);
        if (left <= 0) {
            // Running all this time without a crash: a program without a window (it never goes
            // idle) or a slow start, not a failed one.
            return {true, {}};
        }
        switch (program.Wait(static_cast<int>(std::min<long long>(left, 200)))) {
            case WatchedProgram::Event::kIdle:
                return {true, {}};
            case WatchedProgram::Event::kExited: {
                const unsigned long code = program.ExitCode();
                // The start record is asked once more after the exit, since the program may have
                // recorded its start before it crashed.
                if (!IsCrashExitCode(code) || startRecorded()) {
                    return {true, {}};
                }
                char text[64];
                std::snprintf(text, sizeof text, "it ended at once with exit code 0x%08lX", code);
                return {false, text};
            }
            case WatchedProgram::Event::kNone:
                break;
        }
    }
}

}  // namespace pellmar
