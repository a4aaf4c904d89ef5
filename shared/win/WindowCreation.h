#pragma once
// The steps every window of the programs begins with: registering its class, creating the
// window and its child controls. The windows are Unicode windows, so that their texts show the
// same on a machine of any code page; texts are given in GBK (see WindowTexts.h). Call only
// from the thread that owns the windows.

#include <windows.h>

#include <string_view>

namespace pellmar::win {

// Registers a Unicode window class of the program with the arrow cursor and the background of
// the system colour `backgroundColour` (a COLOR_* index); `procedure` must hand unhandled
// messages to DefWindowProcW. `icon`, when given, is the class icon. True when the class is
// registered, now or by an earlier call.
bool RegisterWindowClass(HINSTANCE instance, const char* className, WNDPROC procedure, int backgroundColour,
                         HICON icon = nullptr);

// Creates a top-level window of a class that RegisterWindowClass registered, with the GBK
// title, owned by `owner` when it is given; `createParameter` reaches WM_NCCREATE and
// WM_CREATE in CREATESTRUCTW. nullptr when it cannot be created.
HWND CreateTopLevelWindow(HINSTANCE instance, const char* className, std::string_view title, DWORD style,
                          DWORD exStyle, int left, int top, int width, int height, HWND owner = nullptr,
                          void* createParameter = nullptr);

// For a window procedure that hands its messages to an object: at WM_NCCREATE the
// `createParameter` of CreateTopLevelWindow is kept in the window's user data. Returns what the
// user data holds, nullptr for the few messages before WM_NCCREATE. Windows gives a window
// procedure no context of its own, so the object rides with its window.
void* WindowOwner(HWND window, UINT message, LPARAM lParam);

// Creates a visible child control of `parent` whose control identifier is `id`, at `left`,
// `top` in the parent's client area, with the GBK text. WS_CHILD and WS_VISIBLE are added to
// `style`. nullptr when it cannot be created.
HWND CreateChildControl(HWND parent, int id, const char* className, std::string_view text, DWORD style,
                        DWORD exStyle, int left, int top, int width, int height);

}  // namespace pellmar::win
