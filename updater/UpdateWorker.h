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
#include "updater/MoveIntoPlace.h"
#include "updater/UpdateJob.h"

namespace pellmar {

// The failure messages and the final status text.
inline constexpr char kDownloadFailedMessage[] = "下载文件出错，软件升级失败。";
inline constexpr char kDigestMismatchMessage[] = "文件校验出错，软件升级失败。";
inline constexpr char kMoveFailedMessage[] = "复制文件出错，软件升级失败。";
// Shown at start-up when the updater, started from the per-user folder to replace a program
// elsewhere, may not write the program's folder: the request for administrator rights did not
// give them. Nothing is downloaded.
inline constexpr char kNoAdministratorRightsMessage[] = "软件升级需要管理员权限，软件升级失败。";
inline constexpr char kUpdateDoneText[] = "更新完成，将自动运行新版。。。";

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
};

enum class UpdateOutcome {
    kInstalled,       // the new program is in place and was started
    kDownloadFailed,  // the download gave a non-zero code; the partial file stays for a resume
    kDigestMismatch,  // the download did not match the given digest and was deleted, or a
                      // required digest was missing and nothing was downloaded
    kMoveFailed,      // the old program stays; the complete download stays beside it
};

// Runs the whole update for `job`. Returns after the failure message was handed to the view,
// or after the new program was started and the final text had 500 ms on screen.
UpdateOutcome RunUpdate(const UpdateJob& job, UpdaterView& view, UpdateServices& services);

}  // namespace pellmar
