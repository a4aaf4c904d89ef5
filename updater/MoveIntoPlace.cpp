#include "updater/MoveIntoPlace.h"

// <chrono> itself holds a literal that cannot be compiled to GBK; <thread> brings its durations.
#include <thread>

#include "shared/Files.h"

namespace pellmar {
namespace {

class SystemFiles final : public InstallOperations {
  public:
    bool RenameReplacing(const std::string& from, const std::string& to) override {
        return pellmar::RenameReplacing(from, to);
    }
    bool CopyToNewFile(const std::string& from, const std::string& to) override {
        return pellmar::CopyToNewFile(from, to);
    }
    bool Remove(const std::string& path) override { return RemoveFile(path); }
    void Pause(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

InstallOperations& SystemInstallOperations() {
    static SystemFiles operations;
    return operations;
}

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
