#pragma once
// Putting the finished download in place of the old program.

#include <optional>
#include <string>

#include "shared/SystemCrypto.h"

namespace pellmar {

// How a rename that checks the file's bytes first ended.
enum class CheckedRename {
    kRenamed,
    kNotRenamed,  // the file could not be opened, read or renamed; it stays as it was
    kMismatch,    // its bytes do not have the digest asked for; nothing was renamed
};

// The file operations that installing needs; the updater uses SystemInstallOperations() (the
// functions of shared/Files.h), tests their own.
class InstallOperations {
  public:
    virtual ~InstallOperations() = default;
    // Renames `from` to `to` in one step, replacing a file at `to`: at every moment `to` is
    // either the old file or the new one. Both lie in the same directory.
    virtual bool RenameReplacing(const std::string& from, const std::string& to) = 0;
    // Renames `from` over `to` like RenameReplacing, but only when its bytes have the SHA-256
    // digest `expected`: the file is opened so that nobody else can change it, its bytes are
    // read, and that very file is renamed (HeldFile), so that the bytes checked are the bytes
    // installed.
    virtual CheckedRename RenameIfDigestMatches(const std::string& from, const std::string& to,
                                                const Sha256Digest& expected) = 0;
    // Copies `from` to a new file `to` (replacing a leftover of that name) and flushes it to
    // the disk. A failed copy leaves no file at `to`.
    virtual bool CopyToNewFile(const std::string& from, const std::string& to) = 0;
    virtual bool Remove(const std::string& path) = 0;
    // Waits before the next attempt.
    virtual void Pause(int milliseconds) = 0;
};

InstallOperations& SystemInstallOperations();

struct MoveRetry {
    // Further attempts of the rename after the first one, and the pause between two: the old
    // program may still be closing when the download ends.
    int attempts = 20;
    int pauseMs = 250;
};

enum class MoveResult {
    kMoved,           // the new file is in place
    kFailed,          // the target is unchanged and `tempPath` stays complete
    kDigestMismatch,  // the file did not have the expected digest: the target is unchanged
};

// Moves `tempPath` onto `targetPath` (same directory). First by renaming over the target, which
// replaces an existing program in one step, retried for a few seconds while it fails; then by
// copying to a new file beside the target and renaming that over the target, so that a copy
// failing midway never leaves a damaged program. With `expected`, each rename checks the digest
// of the very file it puts in place (the download, or the copy), so that nothing else is ever
// installed. On success `tempPath` is gone (unless its delete after the copy failed).
MoveResult MoveIntoPlace(const std::string& tempPath, const std::string& targetPath,
                         InstallOperations& operations, const MoveRetry& retry = {},
                         const std::optional<Sha256Digest>& expected = std::nullopt);

}  // namespace pellmar
