#pragma once
// The texts of windows, controls, list views, message boxes, menus and font faces, handed to
// the Unicode ("W") functions. The programs keep their texts in GBK on every machine; these
// wrappers convert at the call with code page 936, so that a window shows the same characters
// whatever the machine's own code page is. Windows whose texts pass through here must be
// Unicode windows (created with CreateWindowExW, or by RegisterWindowClass and
// CreateChildControl). Call only from the thread that owns the windows.

#include <windows.h>

#include <string>
#include <string_view>

namespace pellmar::win {

// The text of a window or control, as GBK; characters that GBK lacks become "?".
std::string WindowText(HWND window);
// Sets the text of a window or control; false when the system refused it.
bool SetWindowTextGbk(HWND window, std::string_view text);

// MessageBoxW with GBK text and title.
int MessageBoxGbk(HWND owner, std::string_view text, std::string_view title, UINT style);

// DrawTextW of a GBK text; the height of the text as DrawText reports it.
int DrawTextGbk(HDC dc, std::string_view text, RECT* area, UINT format);

// Appends a text item to a menu.
bool AppendMenuGbk(HMENU menu, UINT flags, UINT_PTR id, std::string_view text);

// A font of `height` (negative: character height in pixels), weight and character set whose
// face name is GBK text (empty: the system's choice). nullptr when it cannot be made.
HFONT CreateFontGbk(int height, int weight, BYTE charSet, std::string_view faceName);

// Report-view list texts; rows and columns count from 0.
bool InsertListColumn(HWND list, int column, std::string_view title, int width);
// Inserts a row whose first column holds `text`; the row's index, or -1.
int InsertListRow(HWND list, int row, std::string_view text);
bool SetListCellText(HWND list, int row, int column, std::string_view text);
std::string ListCellText(HWND list, int row, int column);

}  // namespace pellmar::win
