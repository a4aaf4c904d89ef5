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
#include "updater/CarriedSettings.h"
#include "updater/ProgramStart_win.h"
#include "updater/Relaunch.h"
#include "updater/Relaunch_win.h"
#include "updater/SingleUpdater_win.h"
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
    // The settings the library wrote into this updater's image, when it did.
    std::optional<UpdaterSettings> carried;
    UpdaterWindowState* window = nullptr;
    FailureLog failureLog;
};

// The worker thread: download, check, install, start. It never touches a window; the view
// posts everything to the main thread, which also ends the process.
DWORD WINAPI UpdateWorker(void* parameter) {
    const WorkerStart& start = *static_cast<const WorkerStart*>(parameter);
    // The shell may use COM to start a program.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    PostingView view(*start.window);
    WinInetTransport transport;
    // The new program starts without arguments and with the rights of the user at the desktop,
    // never with the administrator rights this updater may have been given (Relaunch.h).
    const auto startProgram = [&start, &view](const std::string& path) {
        win::UniqueKernelHandle desktopToken;
        const bool elevated = IsProcessElevated();
        if (elevated) {
            desktopToken = DesktopUserToken();
        }
        long long error = 0;
        switch (DecideRelaunch(elevated, desktopToken.IsValid())) {
            case RelaunchWay::kAsItself:
                if (!win::ShellOpen(nullptr, path)) {
                    start.failureLog.WriteSystemError("starting " + path, LastSystemError());
                }
                return;
            case RelaunchWay::kAsDesktopUser:
                if (StartWithToken(desktopToken.Get(), path, error)) {
                    return;
                }
                start.failureLog.WriteSystemError("starting " + path + " as the desktop's user", error);
                break;
            case RelaunchWay::kLeaveToTheUser:
                start.failureLog.Write("starting " + path, "the desktop's user token cannot be had");
                break;
        }
        view.ShowStatus(kStartItYourselfText);
    };
    UpdateServices services{transport, SystemInstallOperations(), startProgram,
                            [](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }};
    services.failureLog = start.failureLog;
    // The new version is watched until it started well; an installer package's program runs
    // from the user's own temporary folder.
    services.startWatched = StartWatchedThroughShell;
    services.runInstaller = RunAndWait;
    services.temporaryDirectory = UserTemporaryDirectory();
    // An updater that the library wrote knows the program's server; without a key it asks the
    // server itself whether the address it was given is the one announced.
    if (start.carried && !start.carried->serverAddress.empty()) {
        services.askServer = [&start](const UpdateJob& job) {
            return JudgeServerAnswer(AskServerForRecord(*start.carried), job.updateUrl);
        };
    }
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
    // Every library loaded from now on (the shell's, COM's, the system's cryptography) comes
    // from the system's folder, never from the updater's folder or the current directory, which
    // whoever started the updater may have chosen. Looked up by name: Windows 7 has the call
    // only with an update installed.
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    if (const auto setDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
        setDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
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

    // The updater replaces only the program in the folder it was installed in, its own: never a
    // folder that whoever started it names (a working directory, a path in its arguments).
    const std::string ownDirectory = ExecutableDirectory();
    // WinMain never returns (every way out is ExitProcess), so this outlives the worker.
    WorkerStart start;
    start.window = windowState.get();
    // With administrator rights the log lies beside the updater, in the program's folder that
    // only administrators can write, never in a folder of the user's where a link could lead
    // the updater's writes elsewhere.
    start.failureLog = IsProcessElevated() ? FailureLog::ToFile(JoinPath(ownDirectory, "Pellmar.log"))
                                           : FailureLog::ForUser("Pellmar");
    SendCryptoFailuresTo(start.failureLog);
    UpdateJob& job = start.job;
    job = MakeUpdateJob(arguments[0], arguments[1], ownDirectory);
    // The author's key and the application's name come from the library that wrote this file
    // into its image, or from the build; whoever started the updater cannot change them. With a
    // key the updater checks the author's signature itself and installs only a download that
    // matches the signed digest: a URL without a digest or a signature is refused.
    start.carried = CarriedUpdaterSettings();
    const std::optional<UpdaterSettings>& carried = start.carried;
    job.publicKey = carried && !carried->publicKey.empty() ? carried->publicKey : PELLMAR_UPDATE_PUBLIC_KEY;
    if (carried && !carried->applicationName.empty()) {
        job.signedName = carried->applicationName;
    }
    if (!job.publicKey.empty()) {
        job.digestRequired = true;
    }
    // A program whose file name has characters GBK lacks arrives with "?" in their place; its
    // file is found by that pattern, so that it is replaced and started all the same.
    LearnSystemName(job.targetPath);

    SpanProgressBar(*windowState);

    SetLabelText(window.nameLabel, UpdatingLabelText(job.appName));
    ShowWindow(window.main, SW_SHOWNORMAL);
    UpdateWindow(window.main);

    // One updater per program: a second one for the same program would write the same download
    // and install it under the first. It says so and ends, touching nothing.
    const win::UniqueKernelHandle singleUpdater = TakeSingleUpdaterMutex(job.targetPath);
    if (!singleUpdater) {
        start.failureLog.Write("updating " + job.targetPath, "another updater is updating this program");
        TimedMessageBox(window.main, kAnotherUpdaterMessage);
        ExitProcess(0);
    }

    // Without the rights to write the program's folder nothing is downloaded and the old program
    // stays; the user is told why instead of a failed download.
    if (!IsDirectoryWritable(ownDirectory)) {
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
