#pragma once
// Paints the rows of an owner-drawn report list view (LVS_OWNERDRAWFIXED): selected rows in
// colours of its own, also while the list does not have the focus, and every row at a set
// height. The parent window passes its messages to HandleMessage first. UI thread only.

#include <windows.h>

namespace pellmar {

class ListRowPainter {
  public:
    // Starts painting `list`, a child of `parent`, with the default selected-row colours (text
    // white, background red 0, green 136, blue 255), and redraws it.
    void Attach(HWND parent, HWND list);
    void SetSelectedColours(COLORREF text, COLORREF background);
    // Stores the row height, given at 96 DPI, and the DPI the list is drawn for, and makes the
    // list measure its rows again.
    void SetRowHeight(int pixels, int dpi);

    // Answers WM_MEASUREITEM and WM_DRAWITEM of the list; false for every other message, which
    // the parent then handles itself.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  private:
    void DrawRow(const DRAWITEMSTRUCT& item) const;

    HWND parent_ = nullptr;
    HWND list_ = nullptr;
    UINT listId_ = 0;
    int rowHeight_ = 24;  // in pixels of dpi_
    int dpi_ = 96;
    COLORREF selectedText_ = RGB(255, 255, 255);
    COLORREF selectedBackground_ = RGB(0, 136, 255);
};

}  // namespace pellmar
