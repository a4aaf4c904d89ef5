// The self-closing message box. MessageBoxTimeoutA is undocumented and, under Wine, never
// closes by itself, so the box here is an ordinary message box (MessageBoxW, so that the text
// shows on a machine of any code page) that a thread timer ends.
// A CBT hook on the calling thread catches the box's window when it is created; when the time
// is up the timer ends that dialog with the system's time-out result. Boxes may nest (a box
// opened from a message handled inside another box's loop): each call keeps its own record on
// a per-thread chain.

#include <windows.h>

#include "shared/win/WinHandles.h"
#include "shared/win/WindowSetup.h"
#include "shared/win/WindowTexts.h"

namespace pellmar {
namespace {

// The result MessageBoxTimeoutA gives when the time ran out.
constexpr int kTimeoutResult = 32000;

struct BoxWait {
    HWND box = nullptr;
    UINT_PTR timer = 0;
    bool timedOut = false;
    BoxWait* outer = nullptr;
};

// The innermost box of this thread that is being shown. Per thread and not an argument, because
// the hook and the timer callback that look for it receive no value of the caller's.
thread_local BoxWait* innermostWait = nullptr;

bool IsDialogWindow(HWND window) {
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    return lstrcmpW(className, L"#32770") == 0;
}

LRESULT CALLBACK CatchBoxWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && innermostWait && !innermostWait->box) {
        auto window = reinterpret_cast<HWND>(wParam);
        if (IsDialogWindow(window)) {
            innermostWait->box = window;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK EndBoxOnTimeout(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    for (BoxWait* wait = innermostWait; wait; wait = wait->outer) {
        if (wait->timer == timer) {
            wait->timer = 0;
            if (wait->box && IsWindow(wait->box)) {
                wait->timedOut = true;
                EndDialog(wait->box, kTimeoutResult);
                // Wine's dialog loop notices the end only with its next message; wake it.
                PostMessageW(wait->box, WM_NULL, 0, 0);
            }
            return;
        }
    }
}

}  // namespace

int TimedMessageBox(HWND owner, const std::string& text, const std::optional<std::string>& title, int seconds,
                    UINT style) {
    const std::string caption = title ? *title : std::string(kDefaultBoxTitle);

    BoxWait wait;
    wait.outer = innermostWait;
    innermostWait = &wait;
    win::UniqueHook hook(SetWindowsHookExW(WH_CBT, CatchBoxWindow, nullptr, GetCurrentThreadId()));
    if (seconds > 0) {
        wait.timer = SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000u, EndBoxOnTimeout);
    }

    int pressed = win::MessageBoxGbk(owner, text, caption, style | MB_TOPMOST);

    if (wait.timer) {
        KillTimer(nullptr, wait.timer);
    }
    hook.Reset();
    innermostWait = wait.outer;
    if (wait.timedOut || pressed == kTimeoutResult) {
        return kTimedMessageBoxTimedOut;
    }
    return pressed - 1;
}

}  // namespace pellmar
