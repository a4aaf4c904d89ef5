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
    // The shell reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace pellmar::win
