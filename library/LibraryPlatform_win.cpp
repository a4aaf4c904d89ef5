/*
 * Carries out the library's platform calls on Windows. The forced-update question and the hand-off
 * notices are task-modal message boxes with GBK text. The updater and the elevated restart are
 * started through the shell, and each start reports its failure code through the out-parameter.
 * The command line is searched for an exact argument.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "library/LibraryPlatform.h"
#include "library/QuestionTexts.h"
#include "library/UpdaterImage.h"
#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/SystemError.h"
#include "shared/win/ShellOpen.h"
#include "shared/win/WindowTexts.h"

namespace pellmar::library {

bool AskForcedUpdate() {
    const QuestionText question = ForcedUpdateQuestion();
    // Only OK counts as consent; Cancel, or a box that could not be shown, gives false.
    return win::MessageBoxGbk(nullptr, question.text, question.title,
                              MB_OKCANCEL | MB_ICONINFORMATION | MB_TASKMODAL) == IDOK;
}

bool StartUpdater(const std::string& updaterPath, const std::string& parameters, long long& error) {
    if (win::ShellOpen(nullptr, updaterPath, parameters)) {
        return true;
    }
    error = LastSystemError();
    return false;
}

bool StartProgramElevated(const std::string& argument, bool& refusedByUser, long long& error) {
    DWORD shellError = ERROR_SUCCESS;
    const bool started =
        win::ShellRunAsAdministrator(ExecutablePath(), argument, ExecutableDirectory(), shellError);
    // ERROR_CANCELLED marks a declined consent prompt; the !started test keeps a successful start
    // from ever counting as a refusal.
    refusedByUser = !started && shellError == ERROR_CANCELLED;
    error = shellError;
    return started;
}

bool StartedWithArgument(const std::string& argument) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) {
        return false;
    }
    const std::wstring wanted = GbkToWide(argument);
    bool found = false;
    // Index 0 is the program's own path, so only the arguments after it are compared, each as a
    // whole.
    for (int i = 1; i < count; ++i) {
        found = found || wanted == arguments[i];
    }
    // The array from CommandLineToArgvW is one block that LocalFree releases.
    LocalFree(arguments);
    return found;
}

void LoadLibrariesFromTheSystemOnly() {
    // Looked up by name: Windows 7 has the call only with an update installed.
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    if (const auto setDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
        // From here on, DLLs the process loads are looked for only in System32, not in the
        // program's folder or the current directory.
        setDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}

void ShowHandOffFailure(const std::string& title, const std::string& text) {
    win::MessageBoxGbk(nullptr, text, title, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

std::string_view CarriedUpdater() {
    return UpdaterImage();
}

}  // namespace pellmar::library
