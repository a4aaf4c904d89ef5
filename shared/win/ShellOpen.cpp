#include "shared/win/ShellOpen.h"

// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

#include "shared/Codepage.h"
#include "shared/Files.h"

namespace pellmar::win {

bool ShellOpen(HWND owner, std::string_view file, std::string_view parameters, std::string_view directory) {
    const std::wstring widePath = SystemPath(file);
    const std::wstring wideParameters = GbkToWide(parameters);
    const std::wstring wideDirectory = SystemPath(directory);
    HINSTANCE result =
        ShellExecuteW(owner, L"open", widePath.c_str(), parameters.empty() ? nullptr : wideParameters.c_str(),
                      directory.empty() ? nullptr : wideDirectory.c_str(), SW_SHOWNORMAL);
    // The shell reports success with a value above 32. A failure's value is one of the system's
    // error codes for the common reasons (2: file not found, 5: access denied), and stands in
    // for the last error where the shell left none.
    const INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code <= 32 && GetLastError() == ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(code));
    }
    return code > 32;
}

bool ShellRunAsAdministrator(std::string_view file, std::string_view parameters, std::string_view directory,
                             DWORD& error) {
    const std::wstring widePath = SystemPath(file);
    const std::wstring wideParameters = GbkToWide(parameters);
    const std::wstring wideDirectory = SystemPath(directory);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    // No error box from the shell: the caller tells the user in the program's words. The start
    // completes before the call returns, since the caller may end at once.
    start.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpVerb = L"runas";
    start.lpFile = widePath.c_str();
    start.lpParameters = parameters.empty() ? nullptr : wideParameters.c_str();
    start.lpDirectory = directory.empty() ? nullptr : wideDirectory.c_str();
    start.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&start)) {
        error = ERROR_SUCCESS;
        return true;
    }
    error = GetLastError();
    return false;
}

}  // namespace pellmar::win
