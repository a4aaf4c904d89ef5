#pragma once
// The updater's window: the main window with the name label, the status label and the progress
// bar, and the view through which the worker thread reaches them by posted messages.

#include <windows.h>

#include <string>

#include "updater/UpdateWorker.h"

namespace pellmar {

struct UpdaterWindow {
    HWND main = nullptr;
    HWND statusLabel = nullptr;  // 标签_状态: progress text and final status, blue
    HWND nameLabel = nullptr;    // 透明标签软件信息: the application's name, red
    HWND progressBar = nullptr;  // 进度条1: 0 to 10000
};

// Creates the main window (371 x 182, centred on the screen, hidden) with its three controls.
// Call once, on the main thread. Closing the window ends the message loop.
UpdaterWindow CreateUpdaterWindow(HINSTANCE instance);

// The worker thread whose end the main thread awaits before it ends the process, so that no
// thread is cut off in the middle of its work (under Wine that shows as a killed process).
// Call once, from the main thread; the handle stays owned by the caller.
void SetWorkerThread(HANDLE worker);

// Sets a label's text and repaints it. Call only from the main thread.
void SetLabelText(HWND label, const std::string& text);

// The view for the worker thread: every call posts a message to the main window, whose thread
// applies it. Progress reports are coalesced: at most one is waiting at a time and it always
// carries the newest values, so a fast download cannot flood the message queue and the last
// report is always shown. A failure shows the timed box on the main thread and ends the
// process with exit code 0; so does the end of a successful update (NotifyFinished).
class PostingView final : public UpdaterView {
  public:
    explicit PostingView(HWND window) : window_(window) {}
    void ShowProgress(const std::string& text, int barPosition) override;
    void ShowStatus(const std::string& text) override;
    void ShowFailure(const std::string& text) override;
    void NotifyFinished();

  private:
    HWND window_;
};

}  // namespace pellmar
