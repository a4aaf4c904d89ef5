/*
 * Wraps the wide-character Windows text calls: each GBK string is turned into a wide string with
 * GbkToWide just before the call, and each text read back is turned into GBK with WideToGbk. The
 * list-view helpers fill an LVCOLUMNW or LVITEMW whose text pointer aims at a local wide buffer,
 * which lives until SendMessageW has returned.
 */
#include "shared/win/WindowTexts.h"

// After windows.h, which it needs.
#include <commctrl.h>

#include "shared/Codepage.h"

namespace pellmar::win {

std::string WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0) {
        return {};
    }
    // One extra character is allocated because GetWindowTextW writes the terminating null within
    // the count it is given.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int copied = GetWindowTextW(window, text.data(), length + 1);
    // The text may have become shorter between the two calls, and 0 means failure; resizing to the
    // copied count drops the null and any unused room.
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return WideToGbk(text);
}

bool SetWindowTextGbk(HWND window, std::string_view text) {
    return SetWindowTextW(window, GbkToWide(text).c_str()) != 0;
}

int MessageBoxGbk(HWND owner, std::string_view text, std::string_view title, UINT style) {
    return MessageBoxW(owner, GbkToWide(text).c_str(), GbkToWide(title).c_str(), style);
}

int DrawTextGbk(HDC dc, std::string_view text, RECT* area, UINT format) {
    std::wstring wide = GbkToWide(text);
    // The length comes from the converted wide string, so DrawTextW does not have to search for a
    // terminator.
    return DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), area, format);
}

bool AppendMenuGbk(HMENU menu, UINT flags, UINT_PTR id, std::string_view text) {
    return AppendMenuW(menu, flags, id, GbkToWide(text).c_str()) != 0;
}

HFONT CreateFontGbk(int height, int weight, BYTE charSet, std::string_view faceName) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = charSet;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // Cut to the field: a face name is never that long.
    const std::wstring face = GbkToWide(faceName);
    lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

bool InsertListColumn(HWND list, int column, std::string_view title, int width) {
    std::wstring text = GbkToWide(title);
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    entry.pszText = text.data();
    entry.cx = width;
    entry.iSubItem = column;
    // LVM_INSERTCOLUMNW answers with the new column's index, or -1 on failure.
    return SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&entry)) >= 0;
}

int InsertListRow(HWND list, int row, std::string_view text) {
    std::wstring wide = GbkToWide(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = wide.data();
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool SetListCellText(HWND list, int row, int column, std::string_view text) {
    std::wstring wide = GbkToWide(text);
    LVITEMW item{};
    // LVM_SETITEMTEXTW takes the row from wParam and reads only iSubItem and pszText from the
    // item.
    item.iSubItem = column;
    item.pszText = wide.data();
    return SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)) != 0;
}

std::string ListCellText(HWND list, int row, int column) {
    // The list reports how many characters it copied; a text that filled the buffer may be
    // longer, so the buffer grows until it does not.
    for (std::size_t size = 256;; size *= 2) {
        std::wstring text(size, L'\0');
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        item.cchTextMax = static_cast<int>(size);
        auto copied = static_cast<std::size_t>(
            SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)));
        // For example, with size 256 a copied count of 40 returns at once, but 255 leaves no spare
        // slot, so the loop retries with 512. At 65536 the loop stops and keeps what was copied,
        // at most size - 1 characters.
        if (copied + 1 < size || size >= 65536) {
            text.resize(copied < size ? copied : size - 1);
            return WideToGbk(text);
        }
    }
}

}  // namespace pellmar::win
