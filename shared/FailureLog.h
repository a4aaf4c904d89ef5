#pragma once
// The failure log: one line for each failure a program meets (never for routine successes),
// so that an author can tell afterwards why an update failed on a user's machine. A line holds
// the local time, the operation that failed and the reason, with the system's error code and
// its text where the system gave one:
//   2026-12-13 06:52:07 update query to http://127.0.0.1:12345: error 111: Connection refused
//
// Where each program writes: update-server beside its configuration file (update-server.log),
// the headless server to standard error, client-shell and Pellmar in the user's local
// application-data folder (%LOCALAPPDATA%\Pellmar\client-shell.log and Pellmar.log). A file
// is capped: a line that would take it past the limit first moves it to "<name>.old",
// replacing the older one, so that at most twice the limit is kept.
//
// A log is a small value passed to whoever may fail; copies write to the same place. Writing is
// safe from any thread. A failure to write the log itself is dropped: there is nowhere left to
// report it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shared/SystemError.h"

namespace pellmar {

inline constexpr std::uint64_t kFailureLogLimit = 1024 * 1024;

// The folder of the per-user logs, without a trailing separator: on Windows "Pellmar" in the
// user's local application data (%LOCALAPPDATA%\Pellmar, where the per-user updater lives too);
// elsewhere $XDG_STATE_HOME/pellmar (or ~/.local/state/pellmar). Empty when the system names no
// such folder. Not created here.
std::string UserFailureLogFolder();

class FailureLog {
  public:
    // A log that writes nothing.
    FailureLog() = default;
    // Appends to the file `path` (created when missing; its folder must exist).
    static FailureLog ToFile(std::string path, std::uint64_t limit = kFailureLogLimit);
    static FailureLog ToStandardError();
    // "<program>.log" in UserFailureLogFolder(), which is created when missing; a log that
    // writes nothing when there is no such folder.
    static FailureLog ForUser(std::string_view program);

    // Writes "<time> <failure>", for a failure already described whole.
    void Write(std::string_view failure) const;
    // Writes "<time> <operation>: <reason>".
    void Write(std::string_view operation, std::string_view reason) const;
    // Writes "<time> <operation>: error <code>: <text>".
    void WriteSystemError(std::string_view operation, long long code) const;

    // The file written to; empty for standard error and for a log that writes nothing.
    const std::string& Path() const { return path_; }

  private:
    enum class Target { kNowhere, kFile, kStandardError };
    void WriteLine(const std::string& line) const;

    Target target_ = Target::kNowhere;
    std::string path_;
    std::uint64_t limit_ = kFailureLogLimit;
    // Shared by the copies, so that lines from several threads never interleave or race a move.
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

}  // namespace pellmar
