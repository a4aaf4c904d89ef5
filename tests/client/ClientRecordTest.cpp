// The main window's record lines, the manual update's decision and the stored question texts.

#include "client/ClientRecord.h"

#include <gtest/gtest.h>

#include "client/QuestionTexts.h"
#include "client/StartupCheck.h"

namespace pellmar {
namespace {

std::vector<std::string> FieldsOf(std::string_view record) {
    return SplitDisplayFields(DecideStartupUpdate(record, "1.5").recordDisplayText);
}

TEST(RecordLinesText, ShowsFiveCaptionedLinesForExactlyFiveFields) {
    EXPECT_EQ(RecordLinesText(FieldsOf("测试软件□1.6□0□http://h/a.exe□□")),
              "软件名称：测试软件\r\n\r\n软件更新版本：1.6\r\n\r\n软件强制更新：0\r\n\r\n"
              "软件更新地址：http://h/a.exe\r\n\r\n软件其它信息：\r\n\r\n");
    EXPECT_EQ(RecordLinesText(FieldsOf("测试软件□1.6□0□u□a□b□")), "");  // "□" inside the information
    EXPECT_EQ(RecordLinesText(FieldsOf("测试软件□1.6□0□u□a||b□")), "");
    EXPECT_EQ(RecordLinesText(FieldsOf("")), "");
}

TEST(DecideManualUpdate, FollowsVersionFlagAndUrl) {
    struct Case {
        const char* record;
        ManualUpdateStep step;
    };
    const Case cases[] = {
        {"测试软件□1.6□0□http://h/a.exe□i□", ManualUpdateStep::kAsk},
        {"测试软件□1.6□1□http://h/a.exe□i□", ManualUpdateStep::kAsk},
        {"测试软件□1.5□0□http://h/a.exe□i□", ManualUpdateStep::kAlreadyLatest},
        {"测试软件□1.6□□http://h/a.exe□i□", ManualUpdateStep::kNothing},
        {"测试软件□1.6□0□□i□", ManualUpdateStep::kNothing},
        {"测试软件□1.6□0□u□a□b□", ManualUpdateStep::kAsk},       // works beyond five fields
        {"测试软件□1.6□", ManualUpdateStep::kNothing},           // cut short: no flag, no URL
        {"测试软件", ManualUpdateStep::kNoRecord},               // no version
        {"", ManualUpdateStep::kNoRecord},                       // no record received
        {"测试软件□□0□u□i□", ManualUpdateStep::kAlreadyLatest},  // an empty version is a record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(DecideManualUpdate(FieldsOf(c.record), "1.5"), c.step);
    }
}

TEST(QuestionTexts, DecipherToTheirWordsWithTheDefaultKey) {
    QuestionText forced = ForcedUpdateQuestion();
    EXPECT_EQ(forced.title, "软件强制更新");
    EXPECT_EQ(forced.text, "发现软件的新版本，必须安装新版本后才能继续使用。\r\n是否现在更新？");
    QuestionText manual = ManualUpdateQuestion();
    EXPECT_EQ(manual.title, "软件手动更新");
    EXPECT_EQ(manual.text, "发现软件的新版本，是否现在下载并安装？");
}

}  // namespace
}  // namespace pellmar
