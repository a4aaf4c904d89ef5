#include "updater/UpdateWorker.h"

#include "shared/Files.h"
#include "updater/ProgressText.h"

namespace pellmar {

UpdateOutcome RunUpdate(const UpdateJob& job, UpdaterView& view, UpdateServices& services) {
    // A required digest that is missing or unreadable matches no file: nothing is downloaded.
    if (job.digestRequired && !job.expectedDigest) {
        view.ShowFailure(kDigestMismatchMessage);
        return UpdateOutcome::kDigestMismatch;
    }
    // A file left by an interrupted run is continued from its last byte.
    std::optional<std::uint64_t> resumeOffset;
    if (PathExists(job.tempPath)) {
        resumeOffset = FileSize(job.tempPath).value_or(0);
    }
    HttpDownloader downloader(services.transport, services.clock);
    const int code = downloader.DownloadToFile(
        job.downloadAddress, job.tempPath,
        [&view](const DownloadProgress& progress) {
            view.ShowProgress(ProgressText(progress),
                              ProgressBarPosition(progress.total, progress.downloaded));
        },
        resumeOffset);
    if (code != kDownloadComplete) {
        view.ShowFailure(kDownloadFailedMessage);
        return UpdateOutcome::kDownloadFailed;
    }
    // An empty answer (a 204, or a 200 without a body) is never a program: installing it would
    // destroy the old program and leave nothing that runs.
    if (FileSize(job.tempPath).value_or(0) == 0) {
        services.files.Remove(job.tempPath);
        view.ShowFailure(kDownloadFailedMessage);
        return UpdateOutcome::kDownloadFailed;
    }

    // Downloaded code runs only when it is what its author published.
    if (job.digestRequired) {
        const std::optional<Sha256Digest> digest = FileDigest(job.tempPath);
        if (!digest || !job.expectedDigest || *digest != *job.expectedDigest) {
            services.files.Remove(job.tempPath);
            view.ShowFailure(kDigestMismatchMessage);
            return UpdateOutcome::kDigestMismatch;
        }
    }

    if (!MoveIntoPlace(job.tempPath, job.targetPath, services.files, services.moveRetry)) {
        view.ShowFailure(kMoveFailedMessage);
        return UpdateOutcome::kMoveFailed;
    }
    view.ShowStatus(kUpdateDoneText);
    services.startProgram(job.targetPath);
    services.sleep(500);
    return UpdateOutcome::kInstalled;
}

}  // namespace pellmar
