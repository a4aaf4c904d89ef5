#include "updater/Relaunch_win.h"

#include <windows.h>

#include "shared/Codepage.h"
#include "shared/Files.h"

namespace pellmar {

bool IsProcessElevated() {
    // Wine has no elevation: every program runs with the rights of the one Unix user, although
    // its token says elevated, and there is no desktop shell whose token could be taken. There
    // the updater's rights are the user's own.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        return false;
    }
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return false;
    }
    win::UniqueKernelHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

win::UniqueKernelHandle DesktopUserToken() {
    const HWND shell = GetShellWindow();
    DWORD processId = 0;
    if (!shell || !GetWindowThreadProcessId(shell, &processId) || processId == 0) {
        return {};
    }
    win::UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
        return {};
    }
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process.Get(), TOKEN_DUPLICATE, &raw)) {
        return {};
    }
    win::UniqueKernelHandle shellToken(raw);
    HANDLE primary = nullptr;
    constexpr DWORD kAccess =
        TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
    if (!DuplicateTokenEx(shellToken.Get(), kAccess, nullptr, SecurityImpersonation, TokenPrimary,
                          &primary)) {
        return {};
    }
    return win::UniqueKernelHandle(primary);
}

bool StartWithToken(HANDLE token, const std::string& programPath, long long& error) {
    const std::wstring program = SystemPath(programPath);
    const std::size_t nameStart = FileNameStart(programPath);
    const std::wstring directory =
        nameStart == 0 ? std::wstring() : SystemPath(programPath.substr(0, nameStart));
    // The command line names the program alone, quoted: no arguments.
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessWithTokenW(token, 0, program.c_str(), commandLine.data(), 0, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        error = GetLastError();
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace pellmar
