/*
 * Creates a window's child controls from a layout table, and later moves, resizes and refonts them
 * by finding each control through its row's id. Each row's id should therefore be unique among the
 * parent's children and stay the same after creation. Fonts are built for a given DPI, and
 * ApplyDpiToControls hands the new one over so that the old font outlives its last use.
 */
#include "shared/win/ControlLayout.h"

#include "shared/win/WindowCreation.h"
#include "shared/win/WindowDpi.h"
#include "shared/win/WindowTexts.h"

namespace pellmar::win {

bool CreateControls(HWND parent, std::span<const ControlLayout> layout, int dpi, HFONT font) {
    for (const ControlLayout& row : layout) {
        const LayoutRect rect = ScaleForDpi(row.rect, dpi);
        HWND control = CreateChildControl(parent, row.id, row.className, row.text, row.style, row.exStyle,
                                          rect.left, rect.top, rect.width, rect.height);
        // Stops at the first failure and keeps the controls already made; the caller does not
        // learn which row failed.
        if (!control) {
            return false;
        }
        if (font) {
            // The font is set without a redraw; the new control draws with it when it is first
            // painted.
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

UniqueFont CreateFontForDpi(const FontDescription& font, int dpi) {
    return UniqueFont(
        CreateFontGbk(ScaleFontHeightForDpi(font.height, dpi), font.weight, font.charSet, font.faceName));
}

UniqueFont CreateDefaultGuiFontForDpi(int dpi) {
    // E.g. a stock height of -12 on a 96-DPI screen becomes -12 × 144 / 96 = -18 at dpi 144, when
    // UsableDpi keeps 144.
    LOGFONTW description{};
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof description, &description) !=
        sizeof description) {
        return UniqueFont();
    }
    // Rounded toward zero, as ScaleFontHeightForDpi rounds.
    description.lfHeight =
        static_cast<LONG>(static_cast<long long>(description.lfHeight) * UsableDpi(dpi) / ScreenDpi());
    return UniqueFont(CreateFontIndirectW(&description));
}

void ApplyDpiToControls(HWND parent, std::span<const ControlLayout> layout, int dpi, UniqueFont newFont,
                        UniqueFont& font) {
    LayOutControls(parent, layout, dpi);
    if (newFont) {
        // The controls take the new font before the assignment deletes the old one, so no control
        // is left drawing with a deleted font.
        SetControlsFont(parent, layout, newFont.Get());
        font = std::move(newFont);
    }
}

}  // namespace pellmar::win
