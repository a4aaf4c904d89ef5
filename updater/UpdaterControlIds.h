#pragma once
// Control identifiers of the updater's window, for the window code and the end-to-end tests.

namespace pellmar {

inline constexpr char kUpdaterWindowClass[] = "PellmarUpdater";
inline constexpr int kUpdaterStatusLabelId = 1001;  // 标签_状态
inline constexpr int kUpdaterNameLabelId = 1002;    // 透明标签软件信息
inline constexpr int kUpdaterProgressBarId = 1003;  // 进度条1

}  // namespace pellmar
