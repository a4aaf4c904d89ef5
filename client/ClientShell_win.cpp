// client-shell: the sample application into which the update check is built, through the
// public C interface of include/pellmar.h as any author's program would. At start-up it asks
// update-server for its record before any window exists (PellmarStartup: a forced update asks
// the user and hands over to the updater); otherwise the main window shows the record and offers
// a manual update (PellmarStartUpdate). Everything runs on the one UI thread.

#include <windows.h>

#include <string>

#include "client/ClientControlIds.h"
#include "client/ClientRecord.h"
#include "client/ClientSettings.h"
#include "include/pellmar.h"
#include "shared/Files.h"
#include "shared/win/ControlLayout.h"
#include "shared/win/WinHandles.h"
#include "shared/win/WindowCreation.h"
#include "shared/win/WindowDpi.h"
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
using namespace pellmar::client_ui;

constexpr char kApplicationName[] = "测试软件";

// Outer size and place of the main window.
constexpr int kWindowLeft = 50;
constexpr int kWindowTop = 50;
constexpr int kWindowWidth = 520;
constexpr int kWindowHeight = 374;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

constexpr char kIntroText[] = "这里是你的软件主界面\r\n不需要更新则直接进入这里。";

// The controls, in creation (and tab) order, at 96 DPI; they use the default GUI font, except
// 标签1, which has its own.
const win::ControlLayout kControls[] = {
    {kIntroLabel, "STATIC", kIntroText, SS_LEFT, 0, {112, 24, 248, 56}},
    {kRecordLabel, "STATIC", "", SS_LEFT, 0, {24, 104, 336, 216}},
    {kManualUpdateButton, "BUTTON", "手动升级软件", BS_PUSHBUTTON | WS_TABSTOP, 0, {384, 144, 104, 48}},
};
// 标签1's font: a character height of 19 pixels at 96 DPI, normal weight, the GB2312 character
// set and the system's default face.
constexpr win::FontDescription kIntroFont{-19, FW_NORMAL, GB2312_CHARSET, ""};

// The library's settings for this program; they point into `profile`, which must outlive them.
PellmarSettings LibrarySettings(const ClientSettings& profile) {
    PellmarSettings settings{};
    settings.size = sizeof settings;
    settings.recordSize = sizeof(PellmarRecord);
    settings.serverAddress = profile.serverAddress.c_str();
    settings.port = profile.port.c_str();
    settings.password = profile.password.c_str();
    settings.applicationName = kApplicationName;
    settings.currentVersion = PELLMAR_CLIENT_VERSION;
    settings.timeoutMilliseconds = static_cast<unsigned int>(profile.checkTimeoutSeconds) * 1000u;
    settings.publicKey = PELLMAR_UPDATE_PUBLIC_KEY;
    settings.channel = profile.channel.c_str();
    return settings;
}

// The main window: the record received at start-up and the manual update. Create and run only
// on the UI thread; the settings and the record must outlive the window.
class ClientWindow {
  public:
    ClientWindow(const PellmarSettings& settings, const PellmarRecord& record, int checkResult)
        : settings_(settings), record_(record), checkResult_(checkResult) {}

    // Loads the main window, not modal; false when it cannot be created.
    bool Create(HINSTANCE instance);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCreate();
    // The window has moved to a screen of `dpi`: the controls and their fonts follow.
    void OnDpiChanged(int dpi);
    void SetIntroFont();
    void ManualUpdate();

    const PellmarSettings& settings_;
    const PellmarRecord& record_;
    // What PellmarStartup returned; negative when the record could not be filled.
    const int checkResult_;
    HWND window_ = nullptr;
    // The DPI the window is drawn for; the default GUI font made for it, and 标签1's font.
    // Both live as long as the window.
    int dpi_ = kBaseDpi;
    win::UniqueFont controlFont_;
    win::UniqueFont label1Font_;
};

bool ClientWindow::Create(HINSTANCE instance) {
    if (!win::RegisterWindowClass(instance, kClientWindowClass, WindowProc, COLOR_BTNFACE,
                                  LoadIconW(instance, MAKEINTRESOURCEW(1)))) {  // the program's own icon
        return false;
    }
    HWND window = win::CreateTopLevelWindow(instance, kClientWindowClass, "", kWindowStyle, 0, kWindowLeft,
                                            kWindowTop, kWindowWidth, kWindowHeight, nullptr, this);
    if (window == nullptr) {
        return false;
    }
    // The window learns its screen's DPI only once it exists; the size above is that of 96 DPI.
    win::ShowWindowForDpi(window, kWindowStyle, 0, kWindowWidth, kWindowHeight, dpi_);
    return true;
}

// The window object rides in the window's user data (WindowOwner).
LRESULT CALLBACK ClientWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<ClientWindow*>(win::WindowOwner(window, message, lParam));
    if (!self) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    self->window_ = window;
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT ClientWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == kManualUpdateButton && HIWORD(wParam) == BN_CLICKED) {
                ManualUpdate();
            }
            return 0;
        case WM_CTLCOLORSTATIC:
            // Labels on the window's own background.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_DPICHANGED:
            OnDpiChanged(win::AcceptDpiChange(window_, wParam, lParam));
            return 0;
        case WM_DESTROY:
            label1Font_.Reset();
            controlFont_.Reset();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void ClientWindow::OnCreate() {
    // A control that cannot be made is left out; the window works with the others.
    dpi_ = win::WindowDpi(window_);
    controlFont_ = win::CreateDefaultGuiFontForDpi(dpi_);
    win::CreateControls(
        window_, kControls, dpi_,
        controlFont_ ? controlFont_.Get() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    SetIntroFont();
    // The record is shown only when the record could take the reply (RecordLinesText shows it
    // only when that was exactly its five fields).
    if (checkResult_ == PELLMAR_OK) {
        win::SetWindowTextGbk(GetDlgItem(window_, kRecordLabel), RecordLinesText(record_));
    }
}

void ClientWindow::OnDpiChanged(int dpi) {
    dpi_ = dpi;
    win::ApplyDpiToControls(window_, kControls, dpi_, win::CreateDefaultGuiFontForDpi(dpi_), controlFont_);
    SetIntroFont();
    InvalidateRect(window_, nullptr, TRUE);
}

// Gives 标签1 its font made for the window's DPI; the font it used before is deleted only after.
void ClientWindow::SetIntroFont() {
    if (win::UniqueFont font = win::CreateFontForDpi(kIntroFont, dpi_)) {
        SendDlgItemMessageW(window_, kIntroLabel, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
        label1Font_ = std::move(font);
    }
}

// Click on 按钮1. Works on the fields the reply held, whatever their number.
void ClientWindow::ManualUpdate() {
    if (checkResult_ < 0) {
        // The server answered, but the record could not be taken in (PellmarErrorText says why).
        win::MessageBoxGbk(nullptr, PellmarErrorText(checkResult_), kManualUpdateTitle, MB_OK | MB_TASKMODAL);
        return;
    }
    switch (DecideManualUpdate(record_)) {
        case ManualUpdateStep::kAlreadyLatest:
            win::MessageBoxGbk(nullptr, kAlreadyLatestText, kManualUpdateTitle, MB_OK | MB_TASKMODAL);
            return;
        case ManualUpdateStep::kNoRecord:
            win::MessageBoxGbk(nullptr, kNoRecordText, kManualUpdateTitle, MB_OK | MB_TASKMODAL);
            return;
        case ManualUpdateStep::kNotVerified:
            win::MessageBoxGbk(nullptr, PellmarErrorText(PELLMAR_ERROR_NOT_VERIFIED), kManualUpdateTitle,
                               MB_OK | MB_TASKMODAL);
            return;
        case ManualUpdateStep::kNothing:
            return;
        case ManualUpdateStep::kAsk: {
            const QuestionText question = ManualUpdateQuestion();
            // On OK the program ends with exit code 0, whether or not the updater started,
            // unless the update needed administrator rights that were not given: the library
            // has told the user, and the window stays.
            if (win::MessageBoxGbk(nullptr, question.text, question.title,
                                   MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL) == IDOK &&
                PellmarStartUpdate(&settings_, &record_) != PELLMAR_ERROR_NOT_ELEVATED) {
                ExitProcess(0);
            }
            return;
        }
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const std::string profilePath = ClientProfilePath(ExecutablePath());
    // A program name with characters that GBK lacks holds "?" for them; the profile beside the
    // program is found by that pattern.
    LearnSystemName(profilePath);
    const ClientSettings profile = ReadClientSettings(profilePath);
    const PellmarSettings settings = LibrarySettings(profile);
    PellmarRecord record{};
    // The start-up check: the request, then either the forced update (the program ends, whatever
    // the user answers, unless the update needs administrator rights that cannot be asked for)
    // or the main window.
    const int checkResult = PellmarStartup(&settings, &record);
    if (checkResult == PELLMAR_EXIT) {
        return 0;
    }
    ClientWindow window(settings, record, checkResult);
    if (!window.Create(instance)) {
        return 0;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
