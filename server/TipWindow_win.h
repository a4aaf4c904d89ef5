#pragma once
// The tip window: a small borderless window that shows a short confirmation near the main
// window and closes itself 800 ms later. Call only from the UI thread.

#include <windows.h>

#include <string>

namespace pellmar {

// Shows `text` in the tip window, centred across `owner` and hanging from its middle, and
// returns at once. One tip window serves every tip: a tip shown while another is visible
// replaces its text, and the first wait to end closes the window. A text with a line break
// (CR LF) is wrapped and starts one line lower.
void ShowTip(HWND owner, const std::string& text);

// Milliseconds a tip stays visible.
inline constexpr UINT kTipMilliseconds = 800;

}  // namespace pellmar
