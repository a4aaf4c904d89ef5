#include "updater/UpdateWorker.h"

#include "shared/Files.h"
#include "updater/ProgressText.h"

namespace pellmar {

namespace {

// One download into the job's partial file: continued from its end when an earlier run left
// one, from the start otherwise.
DownloadResult Download(HttpDownloader& downloader, const UpdateJob& job, UpdaterView& view) {
    // A file left by an interrupted run is continued from its last byte.
    std::optional<std::uint64_t> resumeOffset;
    if (PathExists(job.tempPath)) {
        resumeOffset = FileSize(job.tempPath).value_or(0);
    }
    return downloader.DownloadToFile(
        job.downloadAddress, job.tempPath,
        [&view](const DownloadProgress& progress) {
            view.ShowProgress(ProgressText(progress), ProgressBarPosition(progress.total, progress.downloaded));
        },
        resumeOffset);
}

// The partial file and its resume record go, so that the next download starts from byte 0.
void DiscardDownload(const UpdateJob& job, UpdateServices& services) {
    services.files.Remove(job.tempPath);
    services.files.Remove(ResumeRecordPath(job.tempPath));
}

bool DigestMatches(const UpdateJob& job) {
    const std::optional<Sha256Digest> digest = FileDigest(job.tempPath);
    return digest && job.expectedDigest && *digest == *job.expectedDigest;
}

}  // namespace

UpdateOutcome RunUpdate(const UpdateJob& job, UpdaterView& view, UpdateServices& services) {
    // A required digest that is missing or unreadable matches no file: nothing is downloaded.
    if (job.digestRequired && !job.expectedDigest) {
        view.ShowFailure(kDigestMismatchMessage);
        return UpdateOutcome::kDigestMismatch;
    }
    HttpDownloader downloader(services.transport, services.clock);
    if (Download(downloader, job, view) != DownloadResult::kComplete) {
        view.ShowFailure(kDownloadFailedMessage);
        return UpdateOutcome::kDownloadFailed;
    }
    // An empty answer (a 204, or a 200 without a body) is never a program: installing it would
    // destroy the old program and leave nothing that runs.
    if (FileSize(job.tempPath).value_or(0) == 0) {
        DiscardDownload(job, services);
        view.ShowFailure(kDownloadFailedMessage);
        return UpdateOutcome::kDownloadFailed;
    }

    // Downloaded code runs only when it is what its author published.
    if (job.digestRequired && !DigestMatches(job)) {
        const bool resumed = downloader.LastDownloadResumed();
        DiscardDownload(job, services);
        // A continued download may have joined parts of two versions of the file: the whole
        // file, fetched once more from its first byte, decides.
        if (resumed) {
            if (Download(downloader, job, view) != DownloadResult::kComplete) {
                view.ShowFailure(kDownloadFailedMessage);
                return UpdateOutcome::kDownloadFailed;
            }
        }
        if (!resumed || !DigestMatches(job)) {
            DiscardDownload(job, services);
            view.ShowFailure(kDigestMismatchMessage);
            return UpdateOutcome::kDigestMismatch;
        }
    }

    if (!MoveIntoPlace(job.tempPath, job.targetPath, services.files, services.moveRetry)) {
        view.ShowFailure(kMoveFailedMessage);
        return UpdateOutcome::kMoveFailed;
    }
    services.files.Remove(ResumeRecordPath(job.tempPath));
    view.ShowStatus(kUpdateDoneText);
    services.startProgram(job.targetPath);
    services.sleep(500);
    return UpdateOutcome::kInstalled;
}

}  // namespace pellmar
