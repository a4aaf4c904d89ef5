/*
 * Installs a checked download and starts the program, choosing the way in InstallDownload. A
 * program whose name is no valid package path or does not end in .exe is replaced directly by
 * MoveIntoPlace, unless the download is a cabinet, which is then refused. A single program file is
 * staged in the layout's work folder. A cabinet is unpacked there, and its manifest chooses
 * between staging its files and running an installer from a private temporary folder. Staged files
 * go through InstallStaged under the install's lock; StartAndKeepOrRestore then commits the
 * journal or restores the old version. Each failure removes what it left, logs the reason and
 * shows a message through Fail.
 */
#include "updater/PackageInstall.h"

#include <algorithm>

#include "shared/Files.h"
#include "shared/Random.h"
#include "shared/SystemError.h"
#include "updater/CabinetPackage.h"
#include "updater/InstallJournal.h"
#include "updater/InstallRecovery.h"
#include "updater/PackageManifest.h"
#include "updater/PackagePath.h"
#include "updater/ResumeRecord.h"

namespace pellmar {

// The digest that the bytes put in place must have: the published one when the address gives
// it, none otherwise.
static std::optional<Sha256Digest> InstalledDigest(const UpdateJob& job) {
    // With no digest, MoveIntoPlace renames without reading the bytes at all.
    return job.digestRequired ? job.expectedDigest : std::optional<Sha256Digest>();
}
namespace {

// How long the install waits for the lock that PellmarStartup may hold for a moment.
constexpr long long kLockWaitMs = 10000;

// Takes the text before the character that precedes the file name. If FileNameStart gives 7 for
// C:\App\app.exe, the result is C:\App. A start of 0 gives an empty string rather than a negative
// length.
std::string ProgramDirectory(const UpdateJob& job) {
    return job.targetPath.substr(0,
                                 FileNameStart(job.targetPath) > 0 ? FileNameStart(job.targetPath) - 1 : 0);
}

// The program's file name as a package path; its problem is set when the name cannot be one
// (a name whose characters GBK lacks arrives with "?"), and such a program is replaced as
// before, without a journal.
PackagePath ProgramFileName(const UpdateJob& job) {
    return CheckPackagePath(std::string_view(job.targetPath).substr(FileNameStart(job.targetPath)));
}

// Removes both the download and its resume record, so nothing of a package already used or refused
// is left for a later run.
void DiscardPackage(const UpdateJob& job, UpdateServices& services) {
    services.files.Remove(job.tempPath);
    services.files.Remove(ResumeRecordPath(job.tempPath));
}

// Shows the message to the user and passes the outcome through, so each failure branch ends in one
// return.
UpdateOutcome Fail(UpdaterView& view, UpdateOutcome outcome, const char* message) {
    view.ShowFailure(message);
    return outcome;
}

// Starts the new version and waits for a good start; restores the old one otherwise.
UpdateOutcome StartAndKeepOrRestore(const UpdateJob& job, const InstallLayout& layout, UpdaterView& view,
                                    UpdateServices& services) {
    view.ShowStatus(kUpdateDoneText);
    if (!services.startWatched) {
        // Started without a watch (the tests of the download): the start counts as good.
        services.startProgram(job.targetPath);
        // Nothing watches this start, so the journal is committed at once and the old version's
        // backup is dropped.
        CommitInstall(layout, *services.journalFiles);
        services.sleep(500);
        return UpdateOutcome::kInstalled;
    }
    long long error = 0;
    StartVerdict verdict;
    // The callback reports the journal leaving the installed state, so a journal settled by
    // another process meanwhile also ends JudgeStart's wait.
    if (std::unique_ptr<WatchedProgram> program = services.startWatched(job.targetPath, error)) {
        verdict = JudgeStart(
            *program, [&] { return JournalState(layout, *services.journalFiles) != "installed"; },
            services.clock, services.goodStartBoundMs);
    } else {
        // A program that cannot even be started gets a verdict that is not good. Its reason
        // carries the system's description of the error.
        verdict.reason = "it cannot be started, " + DescribeSystemError(error);
    }
    // The lock keeps PellmarStartup of a program started meanwhile from committing half a restore.
    std::optional<FileLock> lock = FileLock::Acquire(layout.lockPath, kLockWaitMs);
    // A journal no longer installed was settled elsewhere meanwhile, so no restore is tried and it
    // is committed as after a good start. Only a bad start on a journal still installed is rolled
    // back.
    if (verdict.good || JournalState(layout, *services.journalFiles) != "installed") {
        CommitInstall(layout, *services.journalFiles);
        return UpdateOutcome::kInstalled;
    }
    services.failureLog.Write("starting the new version " + job.targetPath, verdict.reason);
    // When the restore fails, the lock is kept until return and nothing is started, because a file
    // was not moved back. The next start's recovery finishes it.
    if (!RestoreOldVersion(layout, *services.journalFiles, services.inUseWait)) {
        services.failureLog.Write("restoring the previous version in " + layout.programDirectory,
                                  "a file could not be moved back; the next start finishes it");
        return Fail(view, UpdateOutcome::kNewVersionFailed, kRestoreFailedMessage);
    }
    // The lock is released before the restored program starts, so that its own PellmarStartup does
    // not wait out kLockWaitMs.
    lock.reset();
    services.startProgram(job.targetPath);
    return Fail(view, UpdateOutcome::kNewVersionFailed, kNewVersionFailedMessage);
}

// Installs the files staged in the layout through the journal, then starts the new version.
UpdateOutcome InstallStagedFiles(const UpdateJob& job, const InstallLayout& layout,
                                 const std::vector<std::string>& files,
                                 const std::vector<std::string>& deletions, UpdaterView& view,
                                 UpdateServices& services) {
    // The lock is held only across InstallStaged. It is released before the start, and
    // StartAndKeepOrRestore takes it again after judging the start.
    std::optional<FileLock> lock = FileLock::Acquire(layout.lockPath, kLockWaitMs);
    const InstallReport report =
        InstallStaged(layout, files, deletions, *services.journalFiles, services.inUseWait);
    lock.reset();
    switch (report.result) {
        case InstallResult::kInstalled:
            return StartAndKeepOrRestore(job, layout, view, services);
        case InstallResult::kRefused:
            // The caller has already discarded or moved the download, so removing the work folder
            // drops the refused package entirely.
            services.journalFiles->RemoveTree(layout.workDirectory);
            services.failureLog.Write(
                "installing into " + layout.programDirectory,
                "the package's " + report.failedPath +
                    " leads through a link, onto a folder or is both delivered and deleted");
            return Fail(view, UpdateOutcome::kPackageRefused, kPackageRefusedMessage);
        // kRolledBack keeps the old version whole, while kBroken leaves a journal for the next
        // start's recovery. Both show the same file-in-use message and differ only in the log.
        case InstallResult::kRolledBack:
            services.failureLog.WriteSystemError("replacing " + report.failedPath +
                                                     " (another program holds it; "
                                                     "the previous version was kept)",
                                                 report.errorCode);
            return Fail(view, UpdateOutcome::kMoveFailed, kFileInUseMessage);
        case InstallResult::kBroken:
            services.failureLog.WriteSystemError(
                "replacing " + report.failedPath + " (the previous version could not be put back whole yet)",
                report.errorCode);
            return Fail(view, UpdateOutcome::kMoveFailed, kFileInUseMessage);
    }
    // Reached only for a value outside the four listed results.
    return UpdateOutcome::kMoveFailed;
}

// A private folder for an installer: a new folder of a random name in the user's temporary
// folder.
std::optional<std::string> MakePrivateFolder(const std::string& parent) {
    // Up to five random names are tried: a name that already exists fails CreateOneDirectory and
    // the next is drawn. A failing random source ends the search at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string name = "pellmar-";
        unsigned char bytes[8] = {};
        if (!FillRandomBytes(bytes, sizeof bytes)) {
            return std::nullopt;
        }
        // Each byte adds two lowercase hex digits, high half first: 0x3c adds "3c". The name is
        // "pellmar-" followed by 16 digits.
        for (const unsigned char byte : bytes) {
            static constexpr char kHex[] = "0123456789abcdef";
            name += kHex[byte >> 4];
            name += kHex[byte & 15];
        }
        const std::string folder = JoinPath(parent, name);
        if (CreateOneDirectory(folder)) {
            return folder;
        }
    }
    return std::nullopt;
}

UpdateOutcome RunInstallerPackage(const UpdateJob& job, const PackageManifest& manifest,
                                  const std::string& folder, UpdaterView& view, UpdateServices& services) {
    // ReadManifest already checked runProgram as a package path, so PathBelow only joins its parts
    // below the private folder.
    const std::string program = PathBelow(folder, CheckPackagePath(manifest.runProgram));
    std::optional<unsigned long> exitCode;
    long long error = 0;
    // Without a runInstaller service, exitCode stays empty, and the run is logged and shown as an
    // installer that could not start.
    if (services.runInstaller) {
        exitCode = services.runInstaller(program, manifest.runArguments, folder, error);
    }
    // The private folder and the download are removed before the exit code is judged, so neither
    // outlives the installer, whatever it returned.
    services.journalFiles->RemoveTree(folder);
    DiscardPackage(job, services);
    if (!exitCode) {
        services.failureLog.WriteSystemError("starting the installer " + manifest.runProgram, error);
        return Fail(view, UpdateOutcome::kInstallerFailed, kInstallerFailedMessage);
    }
    // 3010 and 1641: done, and the system asks for (or began) a restart.
    if (*exitCode != 0 && *exitCode != 3010 && *exitCode != 1641) {
        services.failureLog.Write("the installer " + manifest.runProgram + " " + manifest.runArguments,
                                  "it ended with exit code " + std::to_string(*exitCode));
        return Fail(view, UpdateOutcome::kInstallerFailed, kInstallerFailedMessage);
    }
    view.ShowStatus(kUpdateDoneText);
    // Only a manifest with start=1 starts the program. The pause still follows, as it does after
    // the other installs.
    if (manifest.startAfterwards) {
        services.startProgram(job.targetPath);
    }
    services.sleep(500);
    return UpdateOutcome::kInstalled;
}

UpdateOutcome InstallPackage(const UpdateJob& job, const InstallLayout& layout, UpdaterView& view,
                             UpdateServices& services) {
    // A work folder left by an earlier run is removed first, so the staging starts empty and holds
    // only this cabinet's files.
    services.journalFiles->RemoveTree(layout.workDirectory);
    services.journalFiles->MakeDirectory(layout.workDirectory);
    CabinetExtraction extraction = ExtractCabinet(job.tempPath, layout.stagingDirectory);
    if (!extraction.extracted) {
        services.journalFiles->RemoveTree(layout.workDirectory);
        DiscardPackage(job, services);
        services.failureLog.Write("unpacking " + job.downloadAddress, extraction.problem);
        return Fail(view, UpdateOutcome::kPackageRefused, kPackageRefusedMessage);
    }
    PackageManifest manifest;
    const std::string manifestPath = JoinPath(layout.stagingDirectory, kManifestName);
    // The manifest is dropped from the list by name, ignoring ASCII case, so it is never staged as
    // a program file. This happens whether or not it could be read.
    std::erase_if(extraction.files,
                  [](const std::string& file) { return SamePackagePath(file, kManifestName); });
    // A cabinet without a readable manifest keeps the default manifest: a plain package of files
    // with no deletions.
    if (const std::optional<std::string> text = ReadWholeFile(manifestPath)) {
        ManifestReading reading = ReadManifest(*text);
        if (!reading.manifest) {
            services.journalFiles->RemoveTree(layout.workDirectory);
            DiscardPackage(job, services);
            services.failureLog.Write("the manifest of " + job.downloadAddress, reading.problem);
            return Fail(view, UpdateOutcome::kPackageRefused, kPackageRefusedMessage);
        }
        manifest = std::move(*reading.manifest);
        services.files.Remove(manifestPath);
    }

    if (manifest.IsInstaller()) {
        // An installer runs from a private folder of the user's, never from the program's folder.
        services.journalFiles->RemoveTree(layout.workDirectory);
        // The run program must be among the files unpacked, compared ignoring ASCII case.
        // Otherwise no private folder is even made.
        const bool packaged =
            std::any_of(extraction.files.begin(), extraction.files.end(),
                        [&](const std::string& f) { return SamePackagePath(f, manifest.runProgram); });
        const std::optional<std::string> folder =
            packaged ? MakePrivateFolder(services.temporaryDirectory) : std::nullopt;
        CabinetExtraction unpacked;
        if (folder) {
            unpacked = ExtractCabinet(job.tempPath, *folder);
        }
        if (!packaged || !folder || !unpacked.extracted) {
            if (folder) {
                services.journalFiles->RemoveTree(*folder);
            }
            DiscardPackage(job, services);
            // The logged reason follows the first step that failed: the missing program, then the
            // folder, then the second unpack's own problem.
            services.failureLog.Write(
                "unpacking the installer of " + job.downloadAddress,
                !packaged ? "the package does not hold " + manifest.runProgram
                : folder  ? unpacked.problem
                          : "no private folder could be made in " + services.temporaryDirectory);
            return Fail(view, UpdateOutcome::kPackageRefused, kPackageRefusedMessage);
        }
        return RunInstallerPackage(job, manifest, *folder, view, services);
    }

    // The files now lie in the staging folder, so the cabinet and its resume record are removed
    // before installing.
    DiscardPackage(job, services);
    return InstallStagedFiles(job, layout, extraction.files, manifest.deletions, view, services);
}

}  // namespace

void RecoverInterruptedInstall(const UpdateJob& job, UpdateServices& services) {
    const PackagePath name = ProgramFileName(job);
    // Only a name that passes the package path rule and ends in lowercase .exe gets a journal, so
    // only such a program has one to settle. APP.EXE, for example, takes the path without a
    // journal.
    if (name.problem != PackagePathProblem::kNone || !name.text.ends_with(".exe")) {
        return;
    }
    // Drops the four characters of ".exe": app.exe gives app, the name from which
    // MakeInstallLayout builds the layout.
    const std::string appName = name.text.substr(0, name.text.size() - 4);
    SettleInterruptedInstall(MakeInstallLayout(ProgramDirectory(job), appName), kLockWaitMs,
                             services.failureLog);
}

UpdateOutcome InstallDownload(const UpdateJob& job, UpdaterView& view, UpdateServices& services) {
    const PackagePath name = ProgramFileName(job);
    const bool cabinet = IsCabinetFile(job.tempPath);
    // This is the same test as RecoverInterruptedInstall's, so the layout written here is the one
    // a later start looks for.
    if (name.problem != PackagePathProblem::kNone || !name.text.ends_with(".exe")) {
        if (cabinet) {
            DiscardPackage(job, services);
            services.failureLog.Write("unpacking " + job.downloadAddress,
                                      "the program's name cannot be part of a package's folder");
            return Fail(view, UpdateOutcome::kPackageRefused, kPackageRefusedMessage);
        }
        // As before: the download replaces the program in one step, without a way back.
        // With a digest, the bytes that are put in place are checked themselves.
        if (MoveIntoPlace(job.tempPath, job.targetPath, services.files, services.moveRetry,
                          InstalledDigest(job)) != MoveResult::kMoved) {
            services.failureLog.WriteSystemError("replacing " + job.targetPath, LastSystemError());
            return Fail(view, UpdateOutcome::kMoveFailed, kMoveFailedMessage);
        }
        // The move consumed the download, so only its resume record is left to remove.
        services.files.Remove(ResumeRecordPath(job.tempPath));
        view.ShowStatus(kUpdateDoneText);
        services.startProgram(job.targetPath);
        services.sleep(500);
        return UpdateOutcome::kInstalled;
    }
    const std::string appName = name.text.substr(0, name.text.size() - 4);
    const InstallLayout layout = MakeInstallLayout(ProgramDirectory(job), appName);
    if (cabinet) {
        return InstallPackage(job, layout, view, services);
    }
    // A program file: staged as a package of one file, so that the old one is kept until the
    // new one started well. The download is moved (a copy when a scanner holds it) into the
    // staging folder, on the same volume.
    services.journalFiles->RemoveTree(layout.workDirectory);
    const std::string staged = JoinPath(layout.stagingDirectory, FileSystemName(name.text));
    // The work folder is made before the staging folder inside it. Any failure, including a digest
    // mismatch, removes the partial work folder.
    if (!services.journalFiles->MakeDirectory(layout.workDirectory) ||
        !services.journalFiles->MakeDirectory(layout.stagingDirectory) ||
        MoveIntoPlace(job.tempPath, staged, services.files, services.moveRetry, InstalledDigest(job)) !=
            MoveResult::kMoved) {
        // The error is taken before RemoveTree, which could replace the system's last error with
        // its own.
        const long long error = LastSystemError();
        services.journalFiles->RemoveTree(layout.workDirectory);
        services.failureLog.WriteSystemError("replacing " + job.targetPath, error);
        return Fail(view, UpdateOutcome::kMoveFailed, kMoveFailedMessage);
    }
    services.files.Remove(ResumeRecordPath(job.tempPath));
    // The one file is installed under its package-path name with no deletions, through the same
    // journal and start check as a package.
    return InstallStagedFiles(job, layout, {name.text}, {}, view, services);
}

}  // namespace pellmar
