#pragma once
// The updater's work after start-up: download the new program file with progress, check it
// when its digest was given, put it in place of the old program and start it. Portable: the
// window and the system are reached through the interfaces below.

#include <functional>
#include <optional>
#include <string>

#include "shared/FailureLog.h"
#include "updater/DownloadTransport.h"
#include "updater/HttpDownloader.h"
#include "updater/InstallJournal.h"
#include "updater/MoveIntoPlace.h"
#include "updater/ServerCheck.h"
#include "updater/StartWatch.h"
#include "updater/UpdateJob.h"

namespace pellmar {

// The failure messages and the final status text.
inline constexpr char kDownloadFailedMessage[] = "下载文件出错，软件升级失败。";
inline constexpr char kDigestMismatchMessage[] = "文件校验出错，软件升级失败。";
inline constexpr char kMoveFailedMessage[] = "复制文件出错，软件升级失败。";
// Shown when the updater knows the author's key and the address is not signed with it.
inline constexpr char kNotVerifiedMessage[] = "无法验证软件更新信息，软件升级失败。";
// Shown at start-up when the updater may not write the program's folder (its own): it was
// started without the administrator rights that folder needs. Nothing is downloaded.
inline constexpr char kNoAdministratorRightsMessage[] = "软件升级需要管理员权限，软件升级失败。";
inline constexpr char kUpdateDoneText[] = "更新完成，将自动运行新版。。。";
// A package whose names, manifest or cabinet the updater refuses: nothing was installed.
inline constexpr char kPackageRefusedMessage[] = "更新包内容有误，软件升级失败。";
// A file of the program was held by another program past the wait: the install was undone.
inline constexpr char kFileInUseMessage[] = "有文件正在使用，软件升级失败，已保留原来的版本。";
// The author's installer could not be started or reported a failure.
inline constexpr char kInstallerFailedMessage[] = "安装程序运行出错，软件升级失败。";
// The new version could not start; the previous one was restored and started.
inline constexpr char kNewVersionFailedMessage[] = "新版本无法启动，已恢复原来的版本。";
// The same, but a file could not be moved back yet: the next start of the program finishes it.
inline constexpr char kRestoreFailedMessage[] = "新版本无法启动，恢复原来的版本出错。";

// What the user sees. Called on the worker's thread: an implementation must hand the calls to
// the thread that owns the window.
class UpdaterView {
  public:
    virtual ~UpdaterView() = default;
    // The status text and bar position after a chunk.
    virtual void ShowProgress(const std::string& text, int barPosition) = 0;
    // Replaces the status text.
    virtual void ShowStatus(const std::string& text) = 0;
    // The failure message box; the updater ends after it.
    virtual void ShowFailure(const std::string& text) = 0;
};

struct UpdateServices {
    DownloadTransport& transport;
    InstallOperations& files;
    // Starts the new program without arguments; failures are not reported.
    std::function<void(const std::string& path)> startProgram;
    // Waits on the worker's thread.
    std::function<void(int milliseconds)> sleep;
    TickClock clock = SteadyTickCount;
    MoveRetry moveRetry = {};
    // Where each failure of the update is written (nowhere by default).
    FailureLog failureLog = {};
    // The install journal's file operations and how long a file in use is waited for.
    JournalFiles* journalFiles = &SystemJournalFiles();
    InUseWait inUseWait = {};
    // Starts the new version and watches its start; when empty, startProgram starts it and the
    // start counts as good.
    StartWatchedProgram startWatched = {};
    long long goodStartBoundMs = 20000;
    // Runs an installer with its arguments in its folder and waits for it: its exit code, or
    // nullopt with the system's error code when it could not be started.
    std::function<std::optional<unsigned long>(const std::string& program, const std::string& arguments,
                                               const std::string& directory, long long& error)>
        runInstaller = {};
    // The user's own temporary folder, where an installer package is unpacked.
    std::string temporaryDirectory;
    // For an updater that knows no key: asks the program's server whether it announces the
    // job's address now (ServerCheck.h). Empty: the server is not asked (an updater that the
    // library did not write, which knows no server).
    std::function<ServerAnswer(const UpdateJob& job)> askServer;
};

enum class UpdateOutcome {
    kInstalled,         // the new program is in place and was started
    kDownloadFailed,    // the download gave a non-zero code; the partial file stays for a resume
    kDigestMismatch,    // the download did not match the given digest and was deleted, or a
                        // required digest was missing and nothing was downloaded
    kMoveFailed,        // the old program stays; the complete download stays beside it (a file in use
                        // in a package: the install was undone)
    kPackageRefused,    // a package with a refused name, manifest or cabinet: nothing was installed
    kInstallerFailed,   // an installer package's program could not start or reported a failure
    kNewVersionFailed,  // the new version did not start well; the previous one was restored
    kNotVerified,       // the address is not signed with the author's key (or, without a key, not
                        // announced by the program's server): nothing was downloaded
};

// Runs the whole update for `job`. Returns after the failure message was handed to the view,
// or after the new program was started and the final text had 500 ms on screen.
UpdateOutcome RunUpdate(const UpdateJob& job, UpdaterView& view, UpdateServices& services);

}  // namespace pellmar
