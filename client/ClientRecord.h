#pragma once
// What the client's main window does with the received record.

#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// RecordDisplayText split at "||" by the splitting rule.
std::vector<std::string> SplitDisplayFields(std::string_view recordDisplayText);

// The text of 标签2: with exactly five fields, each caption followed by its field and two line
// breaks; the empty text otherwise.
std::string RecordLinesText(const std::vector<std::string>& fields);

enum class ManualUpdateStep {
    kAlreadyLatest,  // show "当前软件已经是最新版。": the record names no newer version
    kNoRecord,  // show "无法连接更新服务器，请稍后再试。": no record came (no version field)
    kNothing,   // newer, but the forced flag or the URL is empty: do nothing
    kAsk,       // ask the manual-update question; on OK hand over with fields[3]
    kNotVerified,  // newer, but not signed by the author: show kUnverifiedUpdateText (UpdateTrust.h)
};

ManualUpdateStep DecideManualUpdate(const std::vector<std::string>& fields, std::string_view currentVersion);

inline constexpr char kAlreadyLatestText[] = "当前软件已经是最新版。";
inline constexpr char kNoRecordText[] = "无法连接更新服务器，请稍后再试。";
inline constexpr char kManualUpdateTitle[] = "软件更新：";

}  // namespace pellmar
