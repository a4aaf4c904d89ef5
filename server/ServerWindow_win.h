#pragma once
// update-server's main window: the port and password boxes, the catalogue list (a mirror of the
// engine's Catalogue), the record boxes with their buttons, the help panel and the list's
// pop-up menu. It owns the engine and the listener. Call only from the UI thread.

#include <windows.h>

#include <memory>
#include <string>

#include "server/Catalogue.h"
#include "server/ListRowPainter_win.h"
#include "server/Listener.h"
#include "server/ServerEngine.h"
#include "shared/DpiScaling.h"
#include "shared/win/WinHandles.h"
#include "shared/win/WindowTexts.h"

namespace pellmar {

class ServerWindow : public CatalogueObserver {
  public:
    // Creates and shows the main window; false when it cannot be made.
    bool Create(HINSTANCE instance, std::unique_ptr<Listener> listener);
    HWND Handle() const { return window_; }

    // CatalogueObserver: the list mirrors the catalogue's rows.
    void RowAppended(int row, const std::string& name) override;
    void RowDeleted(int row) override;
    void RowsReloaded() override;

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // False when a control could not be created: the window then refuses its creation, and
    // nothing has been read or written yet.
    bool CreateControls();
    void WindowCreated();
    void OnCommand(int id, int code, HWND control);
    LRESULT OnNotify(const NMHDR& header);
    // The window has moved to a screen of `dpi`, and to the size Windows suggested for it: the
    // controls, their font and the list's columns and rows follow.
    void OnDpiChanged(int dpi);

    void ApplyPortText();
    void ApplyPasswordText();
    // After the port changed: while the listener cannot listen, a tip says why and the listener
    // tries again every few seconds (ListenRetryTimer); once it listens, the retries stop.
    void WatchListening();
    void RetryListening();
    bool ConfirmExit();
    void ShowSelectedRecord();
    // Fills the record boxes and the rollout box with the record of `name` on the channel the
    // channel box names.
    void ShowRecordBoxes(const std::string& name);
    void SaveRecord();
    void AddApplication();
    void DeleteApplication();
    void OpenLoginRecords();
    void ShowPopupMenu();
    void ShowOutcome(EditOutcome outcome);

    // The current row of the list, from 1, or 0 when none.
    int CurrentRow() const;
    void SetListRow(int row, const std::string& name);
    void RenumberFrom(int row);
    HWND Control(int id) const { return GetDlgItem(window_, id); }
    std::string ControlText(int id) const { return win::WindowText(Control(id)); }
    void SetControlText(int id, const std::string& text) { win::SetWindowTextGbk(Control(id), text); }

    HWND window_ = nullptr;
    HWND list_ = nullptr;
    std::unique_ptr<Listener> listener_;
    std::unique_ptr<ServerEngine> engine_;
    // update-server.log beside the configuration: the engine's failed writes and the port that
    // could not be listened on.
    FailureLog failureLog_;
    ListRowPainter painter_;
    // The DPI the window is drawn for (WindowDpi.h), and the controls' font made for it.
    int dpi_ = kBaseDpi;
    win::UniqueFont font_;
    win::UniqueMenu popupMenu_;
    // True while this window changes the list itself: the list's selection notifications are
    // then not the author's doing and must not refill the record boxes.
    bool mirroring_ = false;
};

// The program: start-up, the message loop until the window has closed. Returns the exit code.
int ServerStartup(HINSTANCE instance);

}  // namespace pellmar
