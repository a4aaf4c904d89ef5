#pragma once
// What client-shell's main window does with the record PellmarStartup filled: the record lines
// it shows and the decision of its manual-update button, both from the PellmarRecord alone.

#include <string>

#include "include/pellmar.h"

namespace pellmar {

// The text of 标签2: when the reply was exactly the record's five fields (hasFiveFields), each
// caption followed by its field and two line breaks; the empty text otherwise.
std::string RecordLinesText(const PellmarRecord& record);

enum class ManualUpdateStep {
    kAlreadyLatest,  // show "当前软件已经是最新版。": the record names no newer version
    kNoRecord,  // show "无法连接更新服务器，请稍后再试。": no record came (no version field)
    kNothing,   // newer, but the forced flag or the URL is empty: do nothing
    kAsk,       // ask the manual-update question; on OK PellmarStartUpdate hands over
    kNotVerified,  // newer, but not signed by the author: show PellmarErrorText(PELLMAR_ERROR_NOT_VERIFIED)
};

// Works on the fields the reply held, whatever their number: a reply cut short after the URL is
// offered like a whole record. Needs the record's fields of the third release.
ManualUpdateStep DecideManualUpdate(const PellmarRecord& record);

struct QuestionText {
    std::string title;
    std::string text;
};

// The manual-update question of the main window's button (OK: update now). Its words are kept
// enciphered with the default key in the program and deciphered just before the box shows them.
QuestionText ManualUpdateQuestion();

inline constexpr char kAlreadyLatestText[] = "当前软件已经是最新版。";
inline constexpr char kNoRecordText[] = "无法连接更新服务器，请稍后再试。";
inline constexpr char kManualUpdateTitle[] = "软件更新：";

}  // namespace pellmar
