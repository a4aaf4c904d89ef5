#pragma once
// The DPI a window is drawn for, and a window's outer size for it. The programs declare
// per-monitor DPI awareness in their manifest: each window draws itself for the DPI of the
// screen it is on, and Windows tells it of a new one with WM_DPICHANGED. The functions of
// Windows 10 that this needs are looked up at run time; without them (older systems) the
// screen's DPI is used, which is then the same for every screen. Call only from the thread
// that owns the window.

#include <windows.h>

// Sent to a top-level window whose screen's DPI changed; older headers lack it.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace pellmar::win {

// The DPI of the screen `window` is on; 96 when nothing answers.
int WindowDpi(HWND window);

// The DPI of the screen as a whole (the system's DPI, which system-wide resources such as the
// stock fonts are made for); 96 when nothing answers.
int ScreenDpi();

// The outer size at `dpi` of a window of `style` and `exStyle` whose outer size at 96 DPI is
// `width` x `height`: its client area is scaled and the frame and caption of `dpi` are put
// around it. At 96 DPI it is `width` x `height` exactly.
SIZE WindowSizeForDpi(DWORD style, DWORD exStyle, int width, int height, int dpi);

// Gives a window that was created at its outer size for 96 DPI, `width` x `height`, its size
// for `dpi` (WindowSizeForDpi), then shows it as a normal window and paints it at once.
void ShowWindowForDpi(HWND window, DWORD style, DWORD exStyle, int width, int height, int dpi);

// The DPI that a WM_DPICHANGED message carries in its wParam. The window is moved to the
// rectangle that the message suggests (lParam), so that it keeps its place under the mouse
// when it is dragged across screens.
int AcceptDpiChange(HWND window, WPARAM wParam, LPARAM lParam);

}  // namespace pellmar::win
