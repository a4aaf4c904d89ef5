#include "shared/win/ControlLayout.h"

#include "shared/win/WindowCreation.h"

namespace pellmar::win {

bool CreateControls(HWND parent, std::span<const ControlLayout> layout, int dpi, HFONT font) {
    for (const ControlLayout& row : layout) {
        const LayoutRect rect = ScaleForDpi(row.rect, dpi);
        HWND control = CreateChildControl(parent, row.id, row.className, row.text, row.style, row.exStyle,
                                          rect.left, rect.top, rect.width, rect.height);
        if (!control) {
            return false;
        }
        if (font) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }
    return true;
}

void LayOutControls(HWND parent, std::span<const ControlLayout> layout, int dpi) {
    for (const ControlLayout& row : layout) {
        HWND control = GetDlgItem(parent, row.id);
        if (!control) {
            continue;
        }
        const LayoutRect rect = ScaleForDpi(row.rect, dpi);
        SetWindowPos(control, nullptr, rect.left, rect.top, rect.width, rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void SetControlsFont(HWND parent, std::span<const ControlLayout> layout, HFONT font) {
    for (const ControlLayout& row : layout) {
        if (HWND control = GetDlgItem(parent, row.id)) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        }
    }
}

}  // namespace pellmar::win
