// The failure log's Windows parts: the local time and the per-user Pellmar folder.

#include <windows.h>

#include "shared/FailureLog.h"
#include "shared/Files.h"
#include "shared/UpdaterPlacement.h"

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
    // The same folder as the per-user updater's, so that a user has one folder to send.
    const std::string localAppData = LocalAppDataDirectory();
    return localAppData.empty() ? std::string() : JoinPath(localAppData, kPerUserUpdaterFolderName);
}

}  // namespace pellmar
