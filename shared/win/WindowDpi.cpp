#include "shared/win/WindowDpi.h"

#include "shared/DpiScaling.h"
#include "shared/win/WinHandles.h"

namespace pellmar::win {
namespace {

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// A function of user32 that older systems lack; nullptr there. user32 is loaded by every
// program with a window, so the module handle stays valid.
template <typename Function>
Function User32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                  : nullptr;
}

// The frame and caption around a client area at `dpi`, as the offsets of the outer edges.
RECT FrameForDpi(DWORD style, DWORD exStyle, int dpi) {
    RECT frame{0, 0, 0, 0};
    static const auto adjustForDpi =
        User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
        // Without the function the system gives the frame at the screen's DPI, the one DPI
        // of every window there; another DPI's frame is scaled from it.
        frame = RECT{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        const int screenDpi = ScreenDpi();
        if (dpi != screenDpi) {
            frame = RECT{MulDiv(frame.left, dpi, screenDpi), MulDiv(frame.top, dpi, screenDpi),
                         MulDiv(frame.right, dpi, screenDpi), MulDiv(frame.bottom, dpi, screenDpi)};
        }
    }
    return frame;
}

}  // namespace

int WindowDpi(HWND window) {
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window); dpi > 0) {
            return static_cast<int>(dpi);
        }
    }
    return ScreenDpi();
}

int ScreenDpi() {
    WindowDC screen(nullptr);
    return screen.Get() ? UsableDpi(GetDeviceCaps(screen.Get(), LOGPIXELSY)) : kBaseDpi;
}

SIZE WindowSizeForDpi(DWORD style, DWORD exStyle, int width, int height, int dpi) {
    dpi = UsableDpi(dpi);
    if (dpi == kBaseDpi) {
        return SIZE{width, height};
    }
    const RECT frameAtBase = FrameForDpi(style, exStyle, kBaseDpi);
    const RECT frame = FrameForDpi(style, exStyle, dpi);
    const int clientWidth = width - (frameAtBase.right - frameAtBase.left);
    const int clientHeight = height - (frameAtBase.bottom - frameAtBase.top);
    return SIZE{ScaleForDpi(clientWidth, dpi) + (frame.right - frame.left),
                ScaleForDpi(clientHeight, dpi) + (frame.bottom - frame.top)};
}

int AcceptDpiChange(HWND window, WPARAM wParam, LPARAM lParam) {
    if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return UsableDpi(HIWORD(wParam));
}

void ShowWindowForDpi(HWND window, DWORD style, DWORD exStyle, int width, int height, int dpi) {
    if (UsableDpi(dpi) != kBaseDpi) {
        const SIZE size = WindowSizeForDpi(style, exStyle, width, height, dpi);
        SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
}

}  // namespace pellmar::win
