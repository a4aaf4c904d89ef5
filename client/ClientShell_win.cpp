// client-shell: the sample application into which the update check is built. At start-up it
// asks update-server for its record before any window exists; a forced update asks the user
// and hands over to the updater, otherwise the main window shows the record and offers a
// manual update. Everything runs on the one UI thread.

#include <windows.h>

#include <optional>
#include <string>

#include "client/ClientControlIds.h"
#include "client/ClientRecord.h"
#include "client/QuestionTexts.h"
#include "client/StartupCheck.h"
#include "client/UpdateTrust.h"
#include "client/UpdaterHandOff.h"
#include "client/UpdaterImage.h"
#include "shared/Files.h"
#include "shared/UpdaterPlacement.h"
#include "shared/win/ShellOpen.h"
#include "shared/win/WinHandles.h"
#include "shared/win/WindowCreation.h"
#include "shared/win/WindowTexts.h"

#ifndef PELLMAR_CLIENT_VERSION
#define PELLMAR_CLIENT_VERSION "1.5"
#endif
// The author's public key for signed updates (the CMake cache variable of that name); empty:
// updates are not signed.
#ifndef PELLMAR_UPDATE_PUBLIC_KEY
#define PELLMAR_UPDATE_PUBLIC_KEY ""
#endif

namespace {

using namespace pellmar;

constexpr char kApplicationName[] = "测试软件";

// Which updates may be offered: those signed with the built-in key, when there is one.
UpdateTrust BuiltInUpdateTrust() {
    return {PELLMAR_UPDATE_PUBLIC_KEY, BareFileName(kApplicationName)};
}

// The font of 标签1; lives as long as the window.
win::UniqueFont label1Font;

// Hands the update over to the updater and ends the program with exit code 0. Where the
// program's folder is writable, the updater is written beside the program when absent and
// opened through the shell with "<client name> <trimmed URL>"; the program ends whether or not
// the start succeeded. Otherwise it is written into the per-user folder and started asking for
// administrator rights (UpdaterPlacement.h). Returns only when that start failed, after telling
// the user; true when the user may go on with this version (HandOffFailureNoticeFor).
bool UpdaterHandOff(const std::string& updateUrl, bool forcedUpdate) {
    const std::string programDirectory = ExecutableDirectory();
    const std::optional<UpdaterPlacement> placement = DecideUpdaterPlacement(
        programDirectory, IsDirectoryWritable(programDirectory), LocalAppDataDirectory());
    bool refusedByUser = false;
    if (placement && placement->start == UpdaterStart::kOpen) {
        const UpdaterLaunch launch =
            PrepareUpdaterLaunch(updateUrl, UpdaterImage(), ExecutablePath(), placement->updaterDirectory);
        if (!win::ShellOpen(nullptr, launch.updaterPath, launch.parameters)) {
            Client().failureLog.WriteSystemError("starting the updater " + launch.updaterPath, LastSystemError());
        }
        ExitProcess(0);
    } else if (placement) {
        // The per-user folder may not exist yet; an existing one is fine.
        CreateOneDirectory(placement->updaterDirectory);
        const UpdaterLaunch launch =
            PrepareUpdaterLaunch(updateUrl, UpdaterImage(), ExecutablePath(), placement->updaterDirectory);
        DWORD error = ERROR_SUCCESS;
        if (win::ShellRunAsAdministrator(launch.updaterPath, launch.parameters, placement->workingDirectory,
                                         error)) {
            ExitProcess(0);
        }
        refusedByUser = error == ERROR_CANCELLED;
    }
    const HandOffFailureNotice notice = HandOffFailureNoticeFor(forcedUpdate, refusedByUser);
    win::MessageBoxGbk(nullptr, notice.text, notice.title, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
    return !notice.endProgram;
}

// Click on 按钮1. Works on DisplayFields whatever its number of entries.
void ManualUpdate() {
    const ClientValues& client = Client();
    switch (DecideTrustedManualUpdate(client.displayFields, client.currentVersion, BuiltInUpdateTrust())) {
        case ManualUpdateStep::kAlreadyLatest:
            win::MessageBoxGbk(nullptr, kAlreadyLatestText, kManualUpdateTitle, MB_OK | MB_TASKMODAL);
            return;
        case ManualUpdateStep::kNoRecord:
            win::MessageBoxGbk(nullptr, kNoRecordText, kManualUpdateTitle, MB_OK | MB_TASKMODAL);
            return;
        case ManualUpdateStep::kNotVerified:
            win::MessageBoxGbk(nullptr, kUnverifiedUpdateText, kManualUpdateTitle, MB_OK | MB_TASKMODAL);
            return;
        case ManualUpdateStep::kNothing:
            return;
        case ManualUpdateStep::kAsk: {
            const QuestionText question = ManualUpdateQuestion();
            if (win::MessageBoxGbk(nullptr, question.text, question.title,
                                   MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK &&
                !UpdaterHandOff(client.displayFields[3], false)) {
                ExitProcess(0);
            }
            return;
        }
    }
}

HWND CreateControl(HWND parent, const char* className, const char* text, DWORD style, int x, int y, int width,
                   int height, int id) {
    HWND control = win::CreateChildControl(parent, id, className, text, style, 0, x, y, width, height);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return control;
}

void OnCreate(HWND window) {
    HWND label1 = CreateControl(window, "STATIC", "这里是你的软件主界面\r\n不需要更新则直接进入这里。",
                                SS_LEFT, 112, 24, 248, 56, kClientLabel1Id);
    label1Font.Reset(win::CreateFontGbk(-19, FW_NORMAL, GB2312_CHARSET, ""));
    if (label1Font) {
        SendMessageW(label1, WM_SETFONT, reinterpret_cast<WPARAM>(label1Font.Get()), FALSE);
    }
    HWND label2 = CreateControl(window, "STATIC", "", SS_LEFT, 24, 104, 336, 216, kClientLabel2Id);
    CreateControl(window, "BUTTON", "手动升级软件", BS_PUSHBUTTON | WS_TABSTOP, 384, 144, 104, 48,
                  kClientButton1Id);

    ClientValues& client = Client();
    client.displayFields = SplitDisplayFields(client.recordDisplayText);
    const std::string lines = RecordLinesText(client.displayFields);
    if (!lines.empty()) {
        win::SetWindowTextGbk(label2, lines);
    }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnCreate(window);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kClientButton1Id && HIWORD(wParam) == BN_CLICKED) {
                ManualUpdate();
            }
            return 0;
        case WM_CTLCOLORSTATIC:
            // Labels on the window's own background.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_DESTROY:
            label1Font.Reset();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Loads the main window, not modal; false when it cannot be created.
bool LoadMainWindow(HINSTANCE instance) {
    if (!win::RegisterWindowClass(instance, kClientWindowClass, WindowProc, COLOR_BTNFACE,
                                  LoadIconW(instance, MAKEINTRESOURCEW(1)))) {  // the program's own icon
        return false;
    }
    HWND window = win::CreateTopLevelWindow(instance, kClientWindowClass, "",
                                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 50,
                                            50, 520, 374);
    if (window == nullptr) {
        return false;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return true;
}

// The start-up check: the request, then either the forced update (which ends the program,
// whatever the user answers, unless the update needs administrator rights that cannot be asked
// for) or the main window.
bool StartupUpdateCheck(HINSTANCE instance, const ClientSettings& settings) {
    ClientValues& client = Client();
    const StartupCheckResult check =
        WithTrustedForcedUpdate(RunStartupCheck(settings.serverAddress, settings.port, kApplicationName,
                                                client.currentVersion, settings.password,
                                                settings.checkTimeoutSeconds, client.failureLog),
                                BuiltInUpdateTrust());
    client.recordDisplayText = check.recordDisplayText;
    if (check.forcedUpdateUrl) {
        const QuestionText question = ForcedUpdateQuestion();
        if (win::MessageBoxGbk(nullptr, question.text, question.title,
                               MB_OKCANCEL | MB_ICONINFORMATION | MB_TASKMODAL) == IDOK &&
            UpdaterHandOff(*check.forcedUpdateUrl, true)) {
            return LoadMainWindow(instance);
        }
        ExitProcess(0);
    }
    return LoadMainWindow(instance);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    Client() = ClientValues{};
    Client().currentVersion = PELLMAR_CLIENT_VERSION;
    Client().failureLog = FailureLog::ForUser("client-shell");
    const std::string profilePath = ClientProfilePath(ExecutablePath());
    // A program name with characters that GBK lacks holds "?" for them; the profile beside the
    // program is found by that pattern.
    LearnSystemName(profilePath);
    const ClientSettings settings = ReadClientSettings(profilePath);
    if (StartupUpdateCheck(instance, settings)) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    Client() = ClientValues{};
    return 0;
}
