#pragma once
// Control identifiers and window class of client-shell's main window. Stable: the end-to-end
// tests find the controls by these numbers.

namespace pellmar::client_ui {

inline constexpr char kClientWindowClass[] = "PellmarClientShellWindow";

enum ControlId : int {
    kIntroLabel = 1001,          // "标签1": the program's own text
    kRecordLabel = 1002,         // "标签2": the record received at start-up
    kManualUpdateButton = 1003,  // "按钮1": the manual update
};

}  // namespace pellmar::client_ui
