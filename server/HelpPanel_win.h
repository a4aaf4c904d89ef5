#pragma once
// The fold-out help panel of the main window: the label "标签软件说明" beside the window's
// right edge, brought into view by widening the window. UI thread only.

#include <windows.h>

namespace pellmar {

// The help text shown in the panel.
const char* HelpText();

// The help button's texts while the panel is folded in and out.
inline constexpr char kHelpButtonFoldedIn[] = "查看软件说明 →";
inline constexpr char kHelpButtonFoldedOut[] = "查看软件说明 ←";
// How much wider the window gets when the panel is out, at 96 DPI.
inline constexpr int kHelpPanelWidth = 402;

// Folds the panel out when the button reads kHelpButtonFoldedIn, otherwise in. The decision
// rests on the button's text alone; the window's width changes by kHelpPanelWidth, scaled to
// `dpi`, the DPI the window is drawn for, from whatever it is.
void ToggleHelpPanel(HWND window, HWND button, int dpi);

}  // namespace pellmar
