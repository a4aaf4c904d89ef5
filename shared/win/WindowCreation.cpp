/*
 * Wraps window class registration and window creation, converting GBK names and texts to UTF-16
 * for the W functions. It also lets a window procedure find its object: the pointer passed at
 * creation is stored in the window's user data at WM_NCCREATE and read back on every message.
 */
#include "shared/win/WindowCreation.h"

#include "shared/Codepage.h"

namespace pellmar::win {

bool RegisterWindowClass(HINSTANCE instance, const char* className, WNDPROC procedure, int backgroundColour,
                         HICON icon) {
    const std::wstring name = GbkToWide(className);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // The class brush takes a COLOR_* index plus one, e.g. COLOR_WINDOW + 1, so that index 0 is
    // not read as a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(backgroundColour + 1));
    windowClass.lpszClassName = name.c_str();
    // A repeated registration of the same name counts as success, so each window may register its
    // class before it is created.
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateTopLevelWindow(HINSTANCE instance, const char* className, std::string_view title, DWORD style,
                          DWORD exStyle, int left, int top, int width, int height, HWND owner,
                          void* createParameter) {
    return CreateWindowExW(exStyle, GbkToWide(className).c_str(), GbkToWide(title).c_str(), style, left, top,
                           width, height, owner, nullptr, instance, createParameter);
}

HWND CreateChildControl(HWND parent, int id, const char* className, std::string_view text, DWORD style,
                        DWORD exStyle, int left, int top, int width, int height) {
    return CreateWindowExW(exStyle, GbkToWide(className).c_str(), GbkToWide(text).c_str(),
                           WS_CHILD | WS_VISIBLE | style, left, top, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
}

void* WindowOwner(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // For messages before WM_NCCREATE the user data is still zero, which gives nullptr.
    return reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace pellmar::win
