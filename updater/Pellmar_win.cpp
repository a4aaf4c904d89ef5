// The updater program Pellmar. client-shell writes it beside itself and starts it with the
// application's name and the download address; it shows a small window while it downloads the
// new program, puts it in place of the old one and starts it. Every way out ends with exit
// code 0.

#include <objbase.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "shared/Codepage.h"
#include "shared/FailureLog.h"
#include "shared/Files.h"
#include "shared/SystemCrypto.h"
#include "shared/UpdaterCommandLine.h"
#include "shared/UpdaterPlacement.h"
#include "shared/win/ShellOpen.h"
#include "shared/win/WinHandles.h"
#include "shared/win/WindowSetup.h"
#include "updater/ProgramStart_win.h"
#include "updater/UpdateJob.h"
#include "updater/UpdateWorker.h"
#include "updater/UpdaterWindow_win.h"
#include "updater/WinInetTransport.h"

// The author's public key for signed updates (the CMake cache variable of that name); empty:
// updates are not signed.
#ifndef PELLMAR_UPDATE_PUBLIC_KEY
#define PELLMAR_UPDATE_PUBLIC_KEY ""
#endif

namespace {

using namespace pellmar;

// What the worker thread needs, handed to it through its start parameter. The main thread
// fills it before the worker starts and never touches it afterwards.
struct WorkerStart {
    UpdateJob job;
    UpdaterWindowState* window = nullptr;
    FailureLog failureLog;
};

// The process's working directory, without a trailing backslash; empty when unknown.
std::string CurrentDirectory() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
    return length == 0 || length >= MAX_PATH ? std::string() : WithoutTrailingSeparator(PathFromSystem(path));
}

// The worker thread: download, check, install, start. It never touches a window; the view
// posts everything to the main thread, which also ends the process.
DWORD WINAPI UpdateWorker(void* parameter) {
    const WorkerStart& start = *static_cast<const WorkerStart*>(parameter);
    // The shell may use COM to start a program.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    PostingView view(*start.window);
    WinInetTransport transport;
    // The new program starts through the shell, without arguments and in the current directory.
    const auto startProgram = [&start](const std::string& path) {
        if (!win::ShellOpen(nullptr, path)) {
            start.failureLog.WriteSystemError("starting " + path, LastSystemError());
        }
    };
    UpdateServices services{transport, SystemInstallOperations(), startProgram,
                            [](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }};
    services.failureLog = start.failureLog;
    // The new version is watched until it started well; an installer package's program runs
    // from the user's own temporary folder.
    services.startWatched = StartWatchedThroughShell;
    services.runInstaller = RunAndWait;
    services.temporaryDirectory = UserTemporaryDirectory();
    if (RunUpdate(start.job, view, services) == UpdateOutcome::kInstalled) {
        view.NotifyFinished();
    }
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Kept until the process ends: the worker posts to the window to the last.
    const std::unique_ptr<UpdaterWindowState> windowState = CreateUpdaterWindow(instance);
    const UpdaterWindow& window = windowState->controls;

    // The command line as the client wrote it: GBK, whatever the machine's code page.
    const std::vector<std::string> arguments = SplitCommandLine(WideToGbk(GetCommandLineW()));
    if (const std::string message = MissingArgumentsMessage(arguments.size()); !message.empty()) {
        TimedMessageBox(window.main, message);
        ExitProcess(0);
    }

    WindowSetupOptions setup;
    setup.title = " 软件升级";
    setup.alwaysOnTop = true;
    setup.iconPicture = std::string();
    WindowSetup(window.main, setup);

    // Beside the program, the updater replaces the program in its own folder; started from the
    // per-user folder, in the folder it was started in (UpdaterPlacement.h). A program name with
    // characters GBK lacks arrives with "?" for them: its file is learnt by that pattern first,
    // or it would not be found in the folder it was started in.
    const std::string ownDirectory = ExecutableDirectory();
    const std::string targetDirectory =
        UpdaterTargetDirectory(ownDirectory, CurrentDirectory(), arguments[0], [](std::string_view path) {
            LearnSystemName(path);
            return PathExists(path);
        });
    // WinMain never returns (every way out is ExitProcess), so this outlives the worker.
    WorkerStart start;
    start.window = windowState.get();
    start.failureLog = FailureLog::ForUser("Pellmar");
    SendCryptoFailuresTo(start.failureLog);
    UpdateJob& job = start.job;
    job = MakeUpdateJob(arguments[0], arguments[1], targetDirectory);
    // Built with the author's public key, the updater installs only a download that matches the
    // URL's digest, which the client verified against the author's signature: a URL without a
    // digest is refused.
    if (std::string_view(PELLMAR_UPDATE_PUBLIC_KEY) != "") {
        job.digestRequired = true;
    }
    // A program whose file name has characters GBK lacks arrives with "?" in their place; its
    // file is found by that pattern, so that it is replaced and started all the same.
    LearnSystemName(job.targetPath);

    SpanProgressBar(*windowState);

    SetLabelText(window.nameLabel, UpdatingLabelText(job.appName));
    ShowWindow(window.main, SW_SHOWNORMAL);
    UpdateWindow(window.main);

    // Away from the program, the updater needs the rights to write the program's folder, which
    // the start asked for; without them nothing is downloaded and the old program stays.
    if (targetDirectory != ownDirectory && !IsDirectoryWritable(targetDirectory)) {
        start.failureLog.Write("replacing " + job.targetPath,
                               "its folder cannot be written without administrator rights");
        TimedMessageBox(window.main, kNoAdministratorRightsMessage);
        ExitProcess(0);
    }

    // The worker ends the process through the main thread, which waits for it to return first.
    win::UniqueKernelHandle worker(CreateThread(nullptr, 0, UpdateWorker, &start, 0, nullptr));
    if (!worker) {
        start.failureLog.WriteSystemError("starting the download thread", LastSystemError());
        TimedMessageBox(window.main, kDownloadFailedMessage);
        ExitProcess(0);
    }
    windowState->workerThread = worker.Get();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The user closed the window: the update ends here, a partial download stays for the
    // next run.
    ExitProcess(0);
}
