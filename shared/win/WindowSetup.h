#pragma once
// Window set-up and the self-closing message box of the update server and the updater.
// Call only from the thread that owns the window.

#include <windows.h>

#include <optional>
#include <string>

namespace pellmar {

struct WindowSetupOptions {
    std::string titlePrefix;
    std::string title;
    std::string titleSuffix;
    std::optional<std::string> messageTitle;  // Program().messageTitle unchanged when absent
    bool alwaysOnTop = false;
    bool escClosesWindow = false;
    bool maximizeButton = false;
    int borderStyle = 2;                     // 2: fixed frame with caption bar
    std::optional<COLORREF> background;      // the window's current colour when absent
    std::optional<std::string> iconPicture;  // an empty picture removes the window's icon
};

// Sets the title, the message title and the window's settings, in that order. Each program
// passes its run directory and configuration file to the code that needs them.
void WindowSetup(HWND window, const WindowSetupOptions& options);

// True when `message` is an Esc key press meant for a window whose set-up asked that Esc close
// it; the top-level window has then been sent WM_CLOSE. Call from the message loop before
// TranslateMessage and skip the message when it returns true.
bool HandleEscapeClose(const MSG& message);

// Shows a topmost message box with the style's buttons and icon that closes itself after
// `seconds`. Returns the pressed button's identifier minus 1 (OK 0, Cancel 1), or 31999 when
// the time ran out. Runs a nested message loop while shown.
int TimedMessageBox(HWND owner, const std::string& text,
                    const std::optional<std::string>& title = std::nullopt, int seconds = 2,
                    UINT style = MB_ICONINFORMATION);

inline constexpr int kTimedMessageBoxTimedOut = 31999;

}  // namespace pellmar
