// The failure log's Windows part: the per-user Pellmar folder.

#include "shared/FailureLog.h"
#include "shared/Files.h"
#include "shared/UpdaterPlacement.h"

namespace pellmar {

std::string UserFailureLogFolder() {
    // The same folder as the per-user updater's, so that a user has one folder to send.
    const std::string localAppData = LocalAppDataDirectory();
    return localAppData.empty() ? std::string() : JoinPath(localAppData, kPerUserUpdaterFolderName);
}

}  // namespace pellmar
