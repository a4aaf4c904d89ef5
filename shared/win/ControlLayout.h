#pragma once
// A window's child controls described by a table, created from it and laid out again for the
// DPI of the window's screen. Each row is written at 96 DPI (DpiScaling.h). Call only from the
// thread that owns the window.

#include <windows.h>

#include <span>

#include "shared/DpiScaling.h"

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

}  // namespace pellmar::win
