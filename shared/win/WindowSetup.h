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
    bool alwaysOnTop = false;
    bool escClosesWindow = false;
    bool maximizeButton = false;
    int borderStyle = 2;                     // 2: fixed frame with caption bar
    std::optional<COLORREF> background;      // the window's current colour when absent
    std::optional<std::string> iconPicture;  // an empty picture removes the window's icon
};

// Sets the title and the window's settings, in that order. Each program
// passes its run directory and configuration file to the code that needs them.
void WindowSetup(HWND window, const WindowSetupOptions& options);

// True when `message` is an Esc key press meant for a window whose set-up asked that Esc close
// it; the top-level window has then been sent WM_CLOSE. Call from the message loop before
// TranslateMessage and skip the message when it returns true.
bool HandleEscapeClose(const MSG& message);

// The title of a TimedMessageBox given none.
inline constexpr char kDefaultBoxTitle[] = "提示信息：";
// How long a notice box stays when nobody answers it, in seconds.
inline constexpr int kNoticeBoxSeconds = 2;
// A notice: an information icon and an OK button.
inline constexpr UINT kNoticeBoxStyle = MB_ICONINFORMATION;
// A question: a question icon with OK and Cancel.
inline constexpr UINT kQuestionBoxStyle = MB_OKCANCEL | MB_ICONQUESTION;

// What TimedMessageBox returns: the pressed button's identifier minus 1, or the time-out.
inline constexpr int kTimedMessageBoxOk = IDOK - 1;
inline constexpr int kTimedMessageBoxCancel = IDCANCEL - 1;
inline constexpr int kTimedMessageBoxTimedOut = 31999;

// Shows a topmost message box with the style's buttons and icon that closes itself after
// `seconds`. Returns kTimedMessageBoxOk, kTimedMessageBoxCancel (any other button: its
// identifier minus 1) or kTimedMessageBoxTimedOut. Runs a nested message loop while shown.
int TimedMessageBox(HWND owner, const std::string& text,
                    const std::optional<std::string>& title = std::nullopt, int seconds = kNoticeBoxSeconds,
                    UINT style = kNoticeBoxStyle);

}  // namespace pellmar
