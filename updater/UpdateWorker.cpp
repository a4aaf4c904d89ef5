#include "updater/UpdateWorker.h"

#include "shared/Files.h"
#include "shared/SystemError.h"
#include "shared/UpdateSignature.h"
#include "updater/PackageInstall.h"
#include "updater/ProgressText.h"

namespace pellmar {

namespace {

// One download into the job's partial file: continued from its end when an earlier run left
// one, from the start otherwise. A failure is written to the log with the transport's code.
DownloadResult Download(HttpDownloader& downloader, const UpdateJob& job, UpdaterView& view,
                        UpdateServices& services) {
    // A file left by an interrupted run is continued from its last byte.
    std::optional<std::uint64_t> resumeOffset;
    if (PathExists(job.tempPath)) {
        resumeOffset = FileSize(job.tempPath).value_or(0);
    }
    const DownloadResult result = downloader.DownloadToFile(
        job.downloadAddress, job.tempPath,
        [&view](const DownloadProgress& progress) {
            view.ShowProgress(ProgressText(progress),
                              ProgressBarPosition(progress.total, progress.downloaded));
        },
        resumeOffset);
    if (result != DownloadResult::kComplete) {
        std::string reason = "result " + std::to_string(static_cast<int>(result)) + ": " +
                             std::string(DownloadResultText(result));
        if (result == DownloadResult::kFileFailed || result == DownloadResult::kWriteFailed) {
            // The file layer keeps the failed call and its code for this thread.
            reason.append(", ").append(LastFileFailure());
        } else if (const long long code = services.transport.LastFailureCode(); code != 0) {
            reason.append(", ").append(DescribeSystemError(code));
        }
        services.failureLog.Write("download of " + job.downloadAddress, reason);
    }
    return result;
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
    // An install that a kill or a power loss cut short is finished or undone before anything else.
    RecoverInterruptedInstall(job, services);
    // With the author's key, the updater believes no one who starts it: only an address that
    // the author signed, for this application, is downloaded at all.
    if (!job.publicKey.empty()) {
        const std::optional<std::string> version = ParseUpdateFragment(job.updateUrl).version;
        const UpdateVerdict verdict =
            VerifyUpdate(job.publicKey, job.signedName, version.value_or(""), job.updateUrl);
        if (verdict != UpdateVerdict::kAccepted) {
            services.failureLog.Write("update from " + job.downloadAddress,
                                      version ? UpdateVerdictText(verdict)
                                              : "the address names no version that the signature covers");
            view.ShowFailure(kNotVerifiedMessage);
            return UpdateOutcome::kNotVerified;
        }
    } else if (services.askServer) {
        // Without a key, the server itself must announce this very address.
        const ServerAnswer answer = services.askServer(job);
        if (answer != ServerAnswer::kAnnounced) {
            services.failureLog.Write("update from " + job.downloadAddress,
                                      answer == ServerAnswer::kNoAnswer
                                          ? "the program's server could not be asked whether it announces it"
                                          : "the program's server does not announce it");
            view.ShowFailure(kNotVerifiedMessage);
            return UpdateOutcome::kNotVerified;
        }
    }
    // A required digest that is missing or unreadable matches no file: nothing is downloaded.
    if (job.digestRequired && !job.expectedDigest) {
        services.failureLog.Write("update from " + job.downloadAddress,
                                  "the address carries no valid digest");
        view.ShowFailure(kDigestMismatchMessage);
        return UpdateOutcome::kDigestMismatch;
    }
    HttpDownloader downloader(services.transport, services.clock);
    if (Download(downloader, job, view, services) != DownloadResult::kComplete) {
        view.ShowFailure(kDownloadFailedMessage);
        return UpdateOutcome::kDownloadFailed;
    }
    // An empty answer (a 204, or a 200 without a body) is never a program: installing it would
    // destroy the old program and leave nothing that runs.
    if (FileSize(job.tempPath).value_or(0) == 0) {
        DiscardDownload(job, services);
        services.failureLog.Write("download of " + job.downloadAddress, "the server sent an empty file");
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
            if (Download(downloader, job, view, services) != DownloadResult::kComplete) {
                view.ShowFailure(kDownloadFailedMessage);
                return UpdateOutcome::kDownloadFailed;
            }
        }
        if (!resumed || !DigestMatches(job)) {
            DiscardDownload(job, services);
            services.failureLog.Write("check of " + job.downloadAddress,
                                      "its SHA-256 digest is not the one published");
            view.ShowFailure(kDigestMismatchMessage);
            return UpdateOutcome::kDigestMismatch;
        }
    }

    return InstallDownload(job, view, services);
}

}  // namespace pellmar
