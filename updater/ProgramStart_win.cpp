/*
 * Starts programs through the shell and keeps a handle to each one's process. ShellStart does the
 * starting for both callers. StartWatchedThroughShell wraps the handle in WatchedProcess, whose
 * Wait reports the program's end, its first idle moment, or neither. RunAndWait blocks until the
 * process ends and returns its exit code. UserTemporaryDirectory reads the temporary folder from
 * GetTempPathW.
 */
#include "updater/ProgramStart_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/KernelHandles_win.h"

namespace pellmar {
namespace {

class WatchedProcess final : public WatchedProgram {
  public:
    explicit WatchedProcess(HANDLE process) : process_(process) {}

    Event Wait(int milliseconds) override {
        // The end is checked before idleness, so a program that has already exited is never
        // reported as idle.
        if (HasEnded(0)) {
            return Event::kExited;
        }
        const DWORD idle = WaitForInputIdle(process_.Get(), static_cast<DWORD>(milliseconds));
        if (idle == 0) {
            // An ended process may report itself idle: its end decides.
            return HasEnded(0) ? Event::kExited : Event::kIdle;
        }
        if (idle == WAIT_FAILED) {
            // A program without a window never goes idle: only its end is waited for.
            return HasEnded(static_cast<DWORD>(milliseconds)) ? Event::kExited : Event::kNone;
        }
        // WaitForInputIdle timed out: one last check without waiting, so an end in that moment is
        // still reported.
        return HasEnded(0) ? Event::kExited : Event::kNone;
    }

    unsigned long ExitCode() override {
        DWORD code = 0;
        // If GetExitCodeProcess fails, 0 is returned; a process still running reports
        // STILL_ACTIVE.
        return GetExitCodeProcess(process_.Get(), &code) ? code : 0;
    }

  private:
    bool HasEnded(DWORD milliseconds) const {
        return WaitForSingleObject(process_.Get(), milliseconds) == WAIT_OBJECT_0;
    }
    // Holds the process handle that ShellStart returned.
    UniqueKernelHandle process_;
};

// Starts through the shell with a process handle; null with the error code otherwise.
HANDLE ShellStart(const std::string& file, const std::string& parameters, const std::string& directory,
                  long long& error) {
    const std::wstring wideFile = SystemPath(file);
    const std::wstring wideParameters = GbkToWide(parameters);
    const std::wstring wideDirectory = SystemPath(directory);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    // No error box from the shell: the updater tells the user in its own words.
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpVerb = L"open";
    start.lpFile = wideFile.c_str();
    // Empty text passes null, so the shell uses no arguments and the current directory.
    start.lpParameters = parameters.empty() ? nullptr : wideParameters.c_str();
    start.lpDirectory = directory.empty() ? nullptr : wideDirectory.c_str();
    start.nShow = SW_SHOWNORMAL;
    // The shell may succeed without starting a new process; without a handle there is nothing to
    // watch or wait for, so that counts as a failure.
    if (!ShellExecuteExW(&start) || start.hProcess == nullptr) {
        // Some failures leave the last error at 0; ERROR_FILE_NOT_FOUND is reported then, so a
        // failure never carries code 0.
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    return start.hProcess;
}

}  // namespace

std::unique_ptr<WatchedProgram> StartWatchedThroughShell(const std::string& path, long long& error) {
    const HANDLE process = ShellStart(path, {}, {}, error);
    if (process == nullptr) {
        return nullptr;
    }
    return std::make_unique<WatchedProcess>(process);
}

std::optional<unsigned long> RunAndWait(const std::string& program, const std::string& arguments,
                                        const std::string& directory, long long& error) {
    const UniqueKernelHandle process(ShellStart(program, arguments, directory, error));
    if (!process) {
        return std::nullopt;
    }
    DWORD code = 0;
    // The wait has no time limit, so an installer that never ends holds its caller here.
    if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.Get(), &code)) {
        error = GetLastError();
        return std::nullopt;
    }
    return code;
}

std::string UserTemporaryDirectory() {
    wchar_t path[MAX_PATH + 1] = {};
    // If the buffer is too small, GetTempPathW returns the size it needs and writes nothing, so
    // any length above MAX_PATH, like 0, gives an empty string.
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return length == 0 || length > MAX_PATH ? std::string() : WithoutTrailingSeparator(PathFromSystem(path));
}

}  // namespace pellmar
