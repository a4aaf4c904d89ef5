#pragma once
// Whether a newly installed program started well. The updater keeps the replaced files until it
// knows: the program has gone idle waiting for input (its window is up), or it called
// PellmarStartup, which records the good start by committing the install's journal, or it is
// still running when the watch ends. A program that could not be started at all, or that ended
// with a crash code before any of these, did not start well.

#include <functional>
#include <memory>
#include <string>

#include "updater/HttpDownloader.h"

namespace pellmar {

// A program started for watching; the platform's (Windows: a process handle) or a test's.
class WatchedProgram {
  public:
    virtual ~WatchedProgram() = default;
    enum class Event { kNone, kIdle, kExited };
    // Waits at most `milliseconds` for the program to go idle or to end.
    virtual Event Wait(int milliseconds) = 0;
    // The exit code once it has ended.
    virtual unsigned long ExitCode() = 0;
};

// Starts the program at `path`; null when it could not be started (a bad image), with the
// system's error code in `error`.
using StartWatchedProgram =
    std::function<std::unique_ptr<WatchedProgram>(const std::string& path, long long& error)>;

// True for the exit codes of a process that crashed or could not load (the status codes of
// errors, 0xC0000000 and above: an access violation, a DLL that is not found, a bad image) and
// for an unhandled breakpoint.
bool IsCrashExitCode(unsigned long code);

struct StartVerdict {
    bool good = false;
    // For the failure log when not good: what happened.
    std::string reason;
};

// Watches `program` for at most `boundMs`; `startRecorded` tells whether PellmarStartup has
// recorded the good start meanwhile.
StartVerdict JudgeStart(WatchedProgram& program, const std::function<bool()>& startRecorded, TickClock clock,
                        long long boundMs);

}  // namespace pellmar
