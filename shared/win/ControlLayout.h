#pragma once
// A window's child controls described by a table, created from it and laid out again for the
// DPI of the window's screen. Each row is written at 96 DPI (DpiScaling.h). Call only from the
// thread that owns the window.

#include <windows.h>

#include <span>

#include "shared/DpiScaling.h"
#include "shared/win/WinHandles.h"

namespace pellmar::win {

// One child control: its identifier, window class, GBK text, styles and place in the parent's
// client area at 96 DPI. WS_CHILD and WS_VISIBLE are added to `style`.
struct ControlLayout {
    int id;
    const char* className;
    const char* text;
    DWORD style;
    DWORD exStyle;
    LayoutRect rect;
};

// Creates the controls of `layout` in its order (which is also the tab order) as children of
// `parent`, placed for `dpi`, and gives each `font` when it is not null. False as soon as one
// cannot be created; the ones made are children of `parent` and go with it.
bool CreateControls(HWND parent, std::span<const ControlLayout> layout, int dpi, HFONT font = nullptr);

// Moves and sizes the existing controls of `layout` for `dpi`, e.g. when the window has moved
// to a screen of another DPI. A control that does not exist is skipped.
void LayOutControls(HWND parent, std::span<const ControlLayout> layout, int dpi);

// Gives each existing control of `layout` the font and redraws it. The caller keeps the font
// alive as long as the controls use it.
void SetControlsFont(HWND parent, std::span<const ControlLayout> layout, HFONT font);

// A font described at 96 DPI: the height (negative: the character height in pixels), weight,
// character set and GBK face name (empty: the system's choice).
struct FontDescription {
    int height;
    int weight;
    BYTE charSet;
    const char* faceName;
};

// The font `font` describes, made for `dpi`; empty when it cannot be made.
UniqueFont CreateFontForDpi(const FontDescription& font, int dpi);

// The system's default GUI font (the stock font, which is made for the screen's DPI) made for
// `dpi`; at the screen's DPI it is the same as the stock font. Empty when it cannot be made.
UniqueFont CreateDefaultGuiFontForDpi(int dpi);

// For a window that moved to a screen of `dpi`: lays out the controls of `layout` again and,
// when `newFont` is not empty, gives it to them and only then deletes the font they used,
// which `font` holds and then holds `newFont`. An empty `newFont` leaves the old font in use.
void ApplyDpiToControls(HWND parent, std::span<const ControlLayout> layout, int dpi, UniqueFont newFont,
                        UniqueFont& font);

}  // namespace pellmar::win
