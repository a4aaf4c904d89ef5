#pragma once
// The two steps every window of the programs begins with: registering its class and creating
// its child controls. Call only from the thread that owns the windows.

#include <windows.h>

namespace pellmar::win {

// Registers a window class of the program with the arrow cursor and the background of the
// system colour `backgroundColour` (a COLOR_* index). True when the class is registered, now or
// by an earlier call.
bool RegisterWindowClass(HINSTANCE instance, const char* className, WNDPROC procedure, int backgroundColour);

// Creates a visible child control of `parent` whose control identifier is `id`, at `left`,
// `top` in the parent's client area. WS_CHILD and WS_VISIBLE are added to `style`. nullptr
// when it cannot be created.
HWND CreateChildControl(HWND parent, int id, const char* className, const char* text, DWORD style,
                        DWORD exStyle, int left, int top, int width, int height);

}  // namespace pellmar::win
