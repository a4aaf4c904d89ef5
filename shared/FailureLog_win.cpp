// The failure log's Windows parts: the local time and %LOCALAPPDATA%.

#include <windows.h>

#include "shared/FailureLog.h"
#include "shared/Files.h"

namespace pellmar {

std::string LocalTimeText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32] = {};
    wsprintfA(text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    return text;
}

std::string UserFailureLogFolder() {
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return JoinPath(PathFromSystem(std::wstring(folder, length)), "Pellmar");
}

}  // namespace pellmar
