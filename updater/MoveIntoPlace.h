#pragma once
// Putting the finished download in place of the old program.

#include <string>

#include "updater/UpdaterFiles.h"

namespace pellmar {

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
