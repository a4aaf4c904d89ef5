#pragma once
// Putting the finished download in place of the old program.

#include <string>

namespace pellmar {

// The file operations that installing needs; the updater uses SystemInstallOperations() (the
// functions of shared/Files.h), tests their own.
class InstallOperations {
  public:
    virtual ~InstallOperations() = default;
    // Renames `from` to `to` in one step, replacing a file at `to`: at every moment `to` is
    // either the old file or the new one. Both lie in the same directory.
    virtual bool RenameReplacing(const std::string& from, const std::string& to) = 0;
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

// Moves `tempPath` onto `targetPath` (same directory). First by renaming over the target, which
// replaces an existing program in one step, retried for a few seconds while it fails; then by
// copying to a new file beside the target and renaming that over the target, so that a copy
// failing midway never leaves a damaged program. On success `tempPath` is gone (unless its
// delete after the copy failed); on failure `targetPath` is unchanged and `tempPath` stays
// complete. True when the new file is in place.
bool MoveIntoPlace(const std::string& tempPath, const std::string& targetPath, InstallOperations& operations,
                   const MoveRetry& retry = {});

}  // namespace pellmar
