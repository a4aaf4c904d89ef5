#include "updater/MoveIntoPlace.h"

namespace pellmar {

bool MoveIntoPlace(const std::string& tempPath, const std::string& targetPath, InstallOperations& operations,
                   const MoveRetry& retry) {
    for (int attempt = 0;; ++attempt) {
        if (operations.RenameReplacing(tempPath, targetPath)) {
            return true;
        }
        if (attempt >= retry.attempts) {
            break;
        }
        operations.Pause(retry.pauseMs);
    }
    // The download itself cannot be renamed (a scanner may hold it): copy it beside the target
    // and put the copy in place with the same one-step rename.
    const std::string copyPath = targetPath + ".new";
    if (operations.CopyToNewFile(tempPath, copyPath) && operations.RenameReplacing(copyPath, targetPath)) {
        operations.Remove(tempPath);
        return true;
    }
    operations.Remove(copyPath);
    return false;
}

}  // namespace pellmar
