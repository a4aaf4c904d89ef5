#include "updater/UpdaterWindow_win.h"

#include <commctrl.h>

#include <memory>

#include "shared/win/ControlLayout.h"
#include "shared/win/WindowCreation.h"
#include "shared/win/WindowDpi.h"
#include "shared/win/WindowSetup.h"
#include "shared/win/WindowTexts.h"
#include "updater/ProgressText.h"
#include "updater/UpdaterControlIds.h"

namespace pellmar {
namespace {

// Messages from the worker thread to the main window.
constexpr UINT kProgressMessage = WM_APP + 1;  // the newest progress waits in the mailbox
constexpr UINT kStatusMessage = WM_APP + 2;    // lParam: std::string* with the new status text
constexpr UINT kFailureMessage = WM_APP + 3;   // lParam: std::string* with the box's text
constexpr UINT kFinishedMessage = WM_APP + 4;  // the update is done; end the process

constexpr COLORREF kStatusColour = RGB(0, 0, 255);
constexpr COLORREF kNameColour = RGB(255, 0, 0);

// The labels are drawn by the window (DrawLabel); the progress bar runs from 0 to
// kProgressBarRange.
const win::ControlLayout kControls[] = {
    {kUpdaterStatusLabelId, "STATIC", "", SS_OWNERDRAW, 0, {16, 58, 330, 48}},
    {kUpdaterNameLabelId, "STATIC", "", SS_OWNERDRAW, 0, {0, 18, 368, 24}},
    {kUpdaterProgressBarId, PROGRESS_CLASSA, "", 0, 0, {8, 116, 320, 20}},
};

// The name's font: character height 21 pixels at 96 DPI, normal weight, the Chinese character
// set, the default face. The status is drawn in the default GUI font.
constexpr win::FontDescription kNameFont{-21, FW_NORMAL, GB2312_CHARSET, ""};

void MakeLabelFonts(UpdaterWindowState& state, int dpi) {
    state.nameFont = win::CreateFontForDpi(kNameFont, dpi);
    state.statusFont = win::CreateDefaultGuiFontForDpi(dpi);
}

// Puts the progress bar from the left edge to five pixels (at `dpi`) short of the outer width,
// keeping its top and height.
void StretchProgressBar(const UpdaterWindow& controls, int dpi) {
    RECT outer{};
    GetWindowRect(controls.main, &outer);
    RECT bar{};
    GetWindowRect(controls.progressBar, &bar);
    MapWindowPoints(HWND_DESKTOP, controls.main, reinterpret_cast<POINT*>(&bar), 2);
    MoveWindow(controls.progressBar, 0, bar.top, (outer.right - outer.left) - ScaleForDpi(5, dpi),
               bar.bottom - bar.top, TRUE);
}

// Ends the process with exit code 0 once the worker has returned. The worker posts its last
// message right before it returns, so the wait is short; it is bounded all the same.
[[noreturn]] void EndProcess(const UpdaterWindowState& state) {
    if (state.workerThread) {
        WaitForSingleObject(state.workerThread, 5000);
    }
    ExitProcess(0);
}

// Posts a message carrying a text; the receiver takes ownership of the text.
void PostText(HWND window, UINT message, const std::string& text) {
    auto owned = std::make_unique<std::string>(text);
    if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release();
    }
}

// Draws a label's text over the window's background: the labels are transparent.
void DrawLabel(const UpdaterWindowState& state, const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    RECT area = item.rcItem;
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    std::string text = win::WindowText(item.hwndItem);
    SetBkMode(dc, TRANSPARENT);
    if (item.hwndItem == state.controls.nameLabel) {
        win::SelectScope font(dc, state.nameFont.Get());
        SetTextColor(dc, kNameColour);
        win::DrawTextGbk(dc, text, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        return;
    }
    // Left-aligned, word-wrapped and centred vertically. The line breaks at the end of the
    // progress text only add empty lines, which would push the text up.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    win::SelectScope font(dc, state.statusFont ? state.statusFont.Get() : GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(dc, kStatusColour);
    const UINT format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;
    RECT measured = area;
    win::DrawTextGbk(dc, text, &measured, format | DT_CALCRECT);
    const int spare = (area.bottom - area.top) - (measured.bottom - measured.top);
    if (spare > 0) {
        area.top += spare / 2;
    }
    win::DrawTextGbk(dc, text, &area, format);
}

LRESULT CALLBACK UpdaterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = static_cast<UpdaterWindowState*>(win::WindowOwner(window, message, lParam));
    if (state == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->CtlType == ODT_STATIC) {
                DrawLabel(*state, *item);
                return TRUE;
            }
            break;
        }
        case kProgressMessage: {
            ProgressMailbox& mailbox = state->mailbox;
            mailbox.posted = false;
            std::string text;
            int position;
            {
                std::lock_guard lock(mailbox.mutex);
                text = mailbox.text;
                position = mailbox.position;
            }
            SetLabelText(state->controls.statusLabel, text);
            SendMessageW(state->controls.progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
            return 0;
        }
        case kStatusMessage: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            SetLabelText(state->controls.statusLabel, *text);
            return 0;
        }
        case kFailureMessage: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            TimedMessageBox(window, *text);
            EndProcess(*state);
        }
        case kFinishedMessage:
            EndProcess(*state);
        case WM_DPICHANGED: {
            // The labels draw with the fonts when they next paint; the old ones are not
            // selected anywhere meanwhile.
            const int dpi = win::AcceptDpiChange(window, wParam, lParam);
            MakeLabelFonts(*state, dpi);
            win::LayOutControls(window, kControls, dpi);
            if (state->progressBarSpanned) {
                StretchProgressBar(state->controls, dpi);
            }
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<UpdaterWindowState> CreateUpdaterWindow(HINSTANCE instance) {
    auto state = std::make_unique<UpdaterWindowState>();
    UpdaterWindow& controls = state->controls;
    INITCOMMONCONTROLSEX common{sizeof common, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&common);

    win::RegisterWindowClass(instance, kUpdaterWindowClass, UpdaterWindowProc, COLOR_BTNFACE);

    // The outer size at 96 DPI includes frame and caption; the window is centred on the screen.
    constexpr int kWidth = 371;
    constexpr int kHeight = 182;
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    constexpr DWORD kExStyle = WS_EX_APPWINDOW;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    controls.main = win::CreateTopLevelWindow(instance, kUpdaterWindowClass, "", kStyle, kExStyle, left, top,
                                              kWidth, kHeight, nullptr, state.get());
    // The window learns its screen's DPI only once it exists.
    const int dpi = win::WindowDpi(controls.main);
    if (controls.main && dpi != kBaseDpi) {
        const SIZE size = win::WindowSizeForDpi(kStyle, kExStyle, kWidth, kHeight, dpi);
        SetWindowPos(controls.main, nullptr, (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2, size.cx, size.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    win::CreateControls(controls.main, kControls, dpi);
    controls.statusLabel = GetDlgItem(controls.main, kUpdaterStatusLabelId);
    controls.nameLabel = GetDlgItem(controls.main, kUpdaterNameLabelId);
    controls.progressBar = GetDlgItem(controls.main, kUpdaterProgressBarId);
    SendMessageW(controls.progressBar, PBM_SETRANGE32, 0, kProgressBarRange);
    SendMessageW(controls.progressBar, PBM_SETPOS, 0, 0);

    MakeLabelFonts(*state, dpi);
    return state;
}

void SpanProgressBar(UpdaterWindowState& state) {
    StretchProgressBar(state.controls, win::WindowDpi(state.controls.main));
    state.progressBarSpanned = true;
}

void SetLabelText(HWND label, const std::string& text) {
    win::SetWindowTextGbk(label, text);
    InvalidateRect(label, nullptr, FALSE);
}

void PostingView::ShowProgress(const std::string& text, int barPosition) {
    ProgressMailbox& mailbox = window_.mailbox;
    {
        std::lock_guard lock(mailbox.mutex);
        mailbox.text = text;
        mailbox.position = barPosition;
    }
    if (!mailbox.posted.exchange(true) && !PostMessageW(window_.controls.main, kProgressMessage, 0, 0)) {
        mailbox.posted = false;
    }
}

void PostingView::ShowStatus(const std::string& text) {
    PostText(window_.controls.main, kStatusMessage, text);
}

void PostingView::ShowFailure(const std::string& text) {
    PostText(window_.controls.main, kFailureMessage, text);
}

void PostingView::NotifyFinished() {
    PostMessageW(window_.controls.main, kFinishedMessage, 0, 0);
}

}  // namespace pellmar
