/*
 * Binds the install's file operations to shared/Files.h and moves a download onto its target. The
 * move is a retried one-step rename, then a copy beside the target renamed over it. Both ways
 * share one rename lambda, so a requested digest is checked on whichever file is actually put in
 * place.
 */
#include "updater/MoveIntoPlace.h"

// <chrono> itself holds a literal that cannot be compiled to GBK; <thread> brings its durations.
#include <thread>

#include "shared/Files.h"

namespace pellmar {
namespace {

// Each call forwards to shared/Files.h, except the digest check, which is built here from HeldFile
// and Sha256.
class SystemFiles final : public InstallOperations {
  public:
    bool RenameReplacing(const std::string& from, const std::string& to) override {
        return pellmar::RenameReplacing(from, to);
    }
    bool CopyToNewFile(const std::string& from, const std::string& to) override {
        return pellmar::CopyToNewFile(from, to);
    }
    CheckedRename RenameIfDigestMatches(const std::string& from, const std::string& to,
                                        const Sha256Digest& expected) override {
        // The file stays open in HeldFile from the first read to the rename. A failed open, read
        // or hash counts as not renamed, which lets MoveIntoPlace retry or fall back to the copy.
        std::optional<HeldFile> file = HeldFile::Open(from);
        if (!file) {
            return CheckedRename::kNotRenamed;
        }
        Sha256 hash;
        if (!file->ReadInPieces([&hash](std::string_view piece) { hash.Update(piece); })) {
            return CheckedRename::kNotRenamed;
        }
        const std::optional<Sha256Digest> digest = hash.Finish();
        if (!digest) {
            return CheckedRename::kNotRenamed;
        }
        // Only a real mismatch is reported apart, because it ends MoveIntoPlace at once: no retry,
        // no copy.
        if (*digest != expected) {
            return CheckedRename::kMismatch;
        }
        return file->RenameOver(to) ? CheckedRename::kRenamed : CheckedRename::kNotRenamed;
    }
    bool Remove(const std::string& path) override { return RemoveFile(path); }
    void Pause(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

InstallOperations& SystemInstallOperations() {
    // A single function-local instance serves every caller; it holds no state.
    static SystemFiles operations;
    return operations;
}

MoveResult MoveIntoPlace(const std::string& tempPath, const std::string& targetPath,
                         InstallOperations& operations, const MoveRetry& retry,
                         const std::optional<Sha256Digest>& expected) {
    // Without a digest, the plain rename's bool is mapped onto CheckedRename, so the loop and the
    // copy fallback treat both kinds alike.
    const auto rename = [&operations, &expected](const std::string& from, const std::string& to) {
        if (expected) {
            return operations.RenameIfDigestMatches(from, to, *expected);
        }
        return operations.RenameReplacing(from, to) ? CheckedRename::kRenamed : CheckedRename::kNotRenamed;
    };
    // attempt starts at 0, so the rename runs retry.attempts + 1 times with retry.attempts pauses.
    // With the defaults that is 21 tries and 20 × 250 = 5000 ms of pauses.
    for (int attempt = 0;; ++attempt) {
        const CheckedRename renamed = rename(tempPath, targetPath);
        if (renamed == CheckedRename::kRenamed) {
            return MoveResult::kMoved;
        }
        if (renamed == CheckedRename::kMismatch) {
            return MoveResult::kDigestMismatch;
        }
        // The test comes after the rename and before the pause, so no pause follows the last try.
        if (attempt >= retry.attempts) {
            break;
        }
        operations.Pause(retry.pauseMs);
    }
    // The download itself cannot be renamed (a scanner may hold it): copy it beside the target
    // and put the copy in place with the same one-step rename, checked on the copy's own bytes.
    const std::string copyPath = targetPath + ".new";
    // The copy, not the download, is renamed, so a process holding tempPath cannot block it.
    // tempPath is removed only once the copy is in place.
    if (operations.CopyToNewFile(tempPath, copyPath)) {
        const CheckedRename renamed = rename(copyPath, targetPath);
        if (renamed == CheckedRename::kRenamed) {
            operations.Remove(tempPath);
            return MoveResult::kMoved;
        }
        // The target and tempPath are untouched here; removing the copy leaves no .new file beside
        // the program.
        operations.Remove(copyPath);
        return renamed == CheckedRename::kMismatch ? MoveResult::kDigestMismatch : MoveResult::kFailed;
    }
    // Clears whatever CopyToNewFile may have left at copyPath before reporting failure.
    operations.Remove(copyPath);
    return MoveResult::kFailed;
}

}  // namespace pellmar
