#pragma once
// The updater's window: the main window with the name label, the status label and the progress
// bar, and the view through which the worker thread reaches them by posted messages.

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "shared/win/WinHandles.h"
#include "updater/UpdateWorker.h"

namespace pellmar {

struct UpdaterWindow {
    HWND main = nullptr;
    HWND statusLabel = nullptr;  // 标签_状态: progress text and final status, blue
    HWND nameLabel = nullptr;    // 透明标签软件信息: the application's name, red
    HWND progressBar = nullptr;  // 进度条1: 0 to 10000
};

// The newest progress report, handed from the worker to the main thread.
struct ProgressMailbox {
    std::mutex mutex;
    std::string text;
    int position = 0;
    // True while a progress message is posted and not yet taken.
    std::atomic<bool> posted{false};
};

// What the window's procedure, its owner and the worker's view share. The window reaches it
// through its user data. It must outlive every message posted to the window, so WinMain keeps
// it until the process ends (every way out is ExitProcess).
struct UpdaterWindowState {
    UpdaterWindow controls;
    ProgressMailbox mailbox;
    // The fonts the labels are drawn with, made for the window's DPI.
    win::UniqueFont nameFont;
    win::UniqueFont statusFont;
    // True once SpanProgressBar has stretched the progress bar.
    bool progressBarSpanned = false;
    // The worker thread whose end the main thread awaits before it ends the process, so that
    // no thread is cut off in the middle of its work (under Wine that shows as a killed
    // process). Set once by the main thread; the handle stays owned by the caller.
    HANDLE workerThread = nullptr;
};

// Creates the main window (371 x 182, centred on the screen, hidden) with its three controls.
// Call once, on the main thread. Closing the window ends the message loop.
std::unique_ptr<UpdaterWindowState> CreateUpdaterWindow(HINSTANCE instance);

// Stretches the progress bar across the window: from the left edge to five pixels (at 96 DPI)
// short of the outer width. It stays so when the window moves to a screen of another DPI. Call
// once, on the main thread.
void SpanProgressBar(UpdaterWindowState& state);

// Sets a label's text and repaints it. Call only from the main thread.
void SetLabelText(HWND label, const std::string& text);

// The view for the worker thread: every call posts a message to the main window, whose thread
// applies it; progress goes through the window's mailbox. Progress reports are coalesced: at most one is
// waiting at a time and it always carries the newest values, so a fast download cannot flood the message
// queue and the last report is always shown. A failure shows the timed box on the main thread and ends the
// process with exit code 0; so does the end of a successful update (NotifyFinished).
class PostingView final : public UpdaterView {
  public:
    explicit PostingView(UpdaterWindowState& window) : window_(window) {}
    void ShowProgress(const std::string& text, int barPosition) override;
    void ShowStatus(const std::string& text) override;
    void ShowFailure(const std::string& text) override;
    void NotifyFinished();

  private:
    UpdaterWindowState& window_;
};

}  // namespace pellmar
