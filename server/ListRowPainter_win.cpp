/*
 * Owner-draws the rows of one report list view for its parent window. Attach records the list and
 * its control ID, and SetRowHeight and SetSelectedColours store what drawing uses. HandleMessage
 * answers the parent's WM_MEASUREITEM with the stored height and WM_DRAWITEM by painting the row
 * cell by cell. Each paint reads the list's selection state, column widths and cell texts afresh,
 * so the painter keeps no copy of the rows.
 */
#include "server/ListRowPainter_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>

#include "shared/DpiScaling.h"
#include "shared/win/WindowTexts.h"

namespace pellmar {

void ListRowPainter::Attach(HWND parent, HWND list) {
    parent_ = parent;
    list_ = list;
    // WM_MEASUREITEM names its control only by CtlID, not by handle, so the ID is kept to match
    // it.
    listId_ = static_cast<UINT>(GetDlgCtrlID(list));
    // Attach resets both colours to the defaults, undoing any earlier SetSelectedColours.
    selectedText_ = RGB(255, 255, 255);
    selectedBackground_ = RGB(0, 136, 255);
    InvalidateRect(list_, nullptr, TRUE);
}

void ListRowPainter::SetSelectedColours(COLORREF text, COLORREF background) {
    selectedText_ = text;
    selectedBackground_ = background;
    if (list_) {
        InvalidateRect(list_, nullptr, TRUE);
    }
}

void ListRowPainter::SetRowHeight(int pixels, int dpi) {
    // The height is kept in pixels of the list's DPI; dpi_ lets the cell padding in DrawRow scale
    // the same way.
    rowHeight_ = ScaleForDpi(pixels, dpi);
    dpi_ = UsableDpi(dpi);
    if (!list_) {
        return;
    }
    // A list view asks for its row height again when its size changes: grow it by one pixel
    // and back.
    RECT rect{};
    GetWindowRect(list_, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(list_, nullptr, 0, 0, width, height + 1, flags);
    SetWindowPos(list_, nullptr, 0, 0, width, height, flags);
    InvalidateRect(list_, nullptr, TRUE);
}

bool ListRowPainter::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Before Attach, any list view's measure request is answered, so a request that comes
        // before the list is known can still get the height.
        if (measure->CtlType == ODT_LISTVIEW && (!list_ || measure->CtlID == listId_)) {
            measure->itemHeight = static_cast<UINT>(rowHeight_);
            *result = TRUE;
            return true;
        }
    } else if (message == WM_DRAWITEM && list_) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Drawing is matched by handle, which DRAWITEMSTRUCT carries.
        if (item->CtlType == ODT_LISTVIEW && item->hwndItem == list_) {
            DrawRow(*item);
            *result = TRUE;
            return true;
        }
    }
    return false;
}

void ListRowPainter::DrawRow(const DRAWITEMSTRUCT& item) const {
    int row = static_cast<int>(item.itemID);
    // The list's own selection state, not the focus-dependent draw state: a selected row keeps
    // its colours when another control has the focus.
    bool selected = (SendMessageW(list_, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    COLORREF text = selected ? selectedText_ : GetSysColor(COLOR_WINDOWTEXT);
    COLORREF background = selected ? selectedBackground_ : GetSysColor(COLOR_WINDOW);

    HDC dc = item.hDC;
    // The brush is deleted right after the fill, so none is created and kept per paint.
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &item.rcItem, brush);
    DeleteObject(brush);

    int previousMode = SetBkMode(dc, TRANSPARENT);
    COLORREF previousColour = SetTextColor(dc, text);
    auto header = reinterpret_cast<HWND>(SendMessageW(list_, LVM_GETHEADER, 0, 0));
    // Without a header, only the first column is drawn.
    int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    int left = item.rcItem.left;
    for (int column = 0; column < columns; ++column) {
        int width = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, column, 0));
        // Each text area runs from 6 scaled pixels after the column's left edge to 2 before its
        // right. With columns 100 and 200 wide and the row starting at 0, the second cell spans
        // 100 to 300 before this padding.
        RECT area{left + ScaleForDpi(6, dpi_), item.rcItem.top, left + width - ScaleForDpi(2, dpi_),
                  item.rcItem.bottom};
        win::DrawTextGbk(dc, win::ListCellText(list_, row, column), &area,
                         DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        left += width;
    }
    // The DC belongs to the list, so its text colour and background mode are restored.
    SetTextColor(dc, previousColour);
    SetBkMode(dc, previousMode);
}

}  // namespace pellmar
