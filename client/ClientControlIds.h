#pragma once
// Identifiers and class name of client-shell's main window and its controls, shared with the
// end-to-end tests that find them.

namespace pellmar {

inline constexpr char kClientWindowClass[] = "PellmarClientShellWindow";

inline constexpr int kClientLabel1Id = 1001;   // 标签1
inline constexpr int kClientLabel2Id = 1002;   // 标签2
inline constexpr int kClientButton1Id = 1003;  // 按钮1

}  // namespace pellmar
