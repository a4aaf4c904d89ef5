#include "server/TipWindow_win.h"

#include "server/ServerControlIds.h"
#include "shared/DpiScaling.h"
#include "shared/win/ControlLayout.h"
#include "shared/win/WinHandles.h"
#include "shared/win/WindowCreation.h"
#include "shared/win/WindowDpi.h"
#include "shared/win/WindowTexts.h"

namespace pellmar {
namespace {

// The tip's size and font at 96 DPI; it is drawn for its owner's DPI.
constexpr int kTipWidth = 240;
constexpr int kTipHeight = 64;
// Bold, 14 pixels high, Chinese character set, the default face.
constexpr win::FontDescription kTipFont{-14, FW_BOLD, GB2312_CHARSET, ""};

struct TipState {
    HWND window = nullptr;
    HWND label = nullptr;
    win::UniqueFont font;
    int fontDpi = 0;  // the DPI `font` is made for
};

// Lives on the UI thread only.
TipState& Tip() {
    static TipState state;
    return state;
}

// The end of one tip's wait: the tip window is closed if it exists, whichever tip it shows, so
// the first wait to end closes it. A wait belongs to the thread, not to the window: it also
// closes a tip window that was loaded anew after the one it was started for had gone.
void CALLBACK EndTipWait(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (Tip().window) {
        DestroyWindow(Tip().window);
    }
}

// Gives the tip's label the tip font made for `dpi`, made anew when the DPI has changed. The old
// font is deleted only once the label uses the new one.
void SetTipFont(int dpi) {
    TipState& tip = Tip();
    if (!tip.font || tip.fontDpi != dpi) {
        if (win::UniqueFont font = win::CreateFontForDpi(kTipFont, dpi)) {
            SendMessageW(tip.label, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
            tip.font = std::move(font);
            tip.fontDpi = dpi;
            return;
        }
    }
    SendMessageW(tip.label, WM_SETFONT, reinterpret_cast<WPARAM>(tip.font.Get()), FALSE);
}

LRESULT CALLBACK TipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CTLCOLORSTATIC: {
            auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 255, 225));
            static HBRUSH background = CreateSolidBrush(RGB(255, 255, 225));
            return reinterpret_cast<LRESULT>(background);
        }
        case WM_DESTROY:
            Tip().window = nullptr;
            Tip().label = nullptr;
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Loads the tip window when it does not exist and gives its label the font for `dpi`; false
// when it cannot be made.
bool LoadTipWindow(HWND owner, int dpi) {
    TipState& tip = Tip();
    if (tip.window) {
        SetTipFont(dpi);
        return true;
    }
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    if (!win::RegisterWindowClass(instance, server_ui::kTipWindowClass, TipProc, COLOR_INFOBK)) {
        return false;
    }
    tip.window =
        win::CreateTopLevelWindow(instance, server_ui::kTipWindowClass, "提示", WS_POPUP | WS_BORDER,
                                  WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, kTipWidth, kTipHeight, owner);
    if (!tip.window) {
        return false;
    }
    tip.label = win::CreateChildControl(tip.window, server_ui::kTipLabel, "STATIC", "软件保存成功", SS_CENTER,
                                        0, 0, 0, kTipWidth, kTipHeight);
    SetTipFont(dpi);
    return true;
}

}  // namespace

void ShowTip(HWND owner, const std::string& text) {
    const int dpi = win::WindowDpi(owner);
    if (!LoadTipWindow(owner, dpi)) {
        return;
    }
    TipState& tip = Tip();
    std::string shown = text;
    LONG_PTR style = GetWindowLongPtrW(tip.label, GWL_STYLE) & ~static_cast<LONG_PTR>(SS_CENTERIMAGE);
    if (text.find("\r\n") != std::string::npos) {
        // Wrapped over several lines, starting one line lower.
        shown = "\r\n" + text;
    } else {
        // One line, centred in the window.
        style |= SS_CENTERIMAGE;
    }
    SetWindowLongPtrW(tip.label, GWL_STYLE, style);

    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    int ownerWidth = ownerRect.right - ownerRect.left;
    int ownerHeight = ownerRect.bottom - ownerRect.top;
    const int width = ScaleForDpi(kTipWidth, dpi);
    const int height = ScaleForDpi(kTipHeight, dpi);
    int left = ownerRect.left + ownerWidth / 2 - width / 2;
    int top = ownerRect.top + ownerHeight / 2;
    SetWindowPos(tip.window, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE);
    SetWindowPos(tip.label, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    win::SetWindowTextGbk(tip.label, shown);
    InvalidateRect(tip.label, nullptr, TRUE);
    ShowWindow(tip.window, SW_SHOWNOACTIVATE);
    SetTimer(nullptr, 0, kTipMilliseconds, EndTipWait);
}

}  // namespace pellmar
