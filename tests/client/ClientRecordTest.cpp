// The main window's record lines, the manual update's decision on the library's record, and the
// stored question text.

#include "client/ClientRecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pellmar {
namespace {

// A record as PellmarStartup fills it: the given texts, fieldCount, and the flags.
struct RecordCase {
    int fieldCount;
    const char* forcedFlag;
    const char* updateUrl;
    bool versionIsNewer;
    bool urlIsVerified;
};

PellmarRecord RecordOf(const RecordCase& c) {
    PellmarRecord record{};
    record.fieldCount = c.fieldCount;
    std::strcpy(record.version, "1.6");
    std::strcpy(record.forcedFlag, c.forcedFlag);
    std::strcpy(record.updateUrl, c.updateUrl);
    record.versionIsNewer = c.versionIsNewer ? 1 : 0;
    record.urlIsVerified = c.urlIsVerified ? 1 : 0;
    return record;
}

TEST(RecordLinesText, ShowsFiveCaptionedLinesOnlyForExactlyFiveFields) {
    PellmarRecord record{};
    std::strcpy(record.name, "测试软件");
    std::strcpy(record.version, "1.6");
    std::strcpy(record.forcedFlag, "0");
    std::strcpy(record.updateUrl, "http://h/a.exe");
    record.fieldCount = 5;
    record.hasFiveFields = 1;
    EXPECT_EQ(RecordLinesText(record),
              "软件名称：测试软件\r\n\r\n软件更新版本：1.6\r\n\r\n软件强制更新：0\r\n\r\n"
              "软件更新地址：http://h/a.exe\r\n\r\n软件其它信息：\r\n\r\n");
    // Six fields, or five of which one holds "||": the library says they are not five.
    record.hasFiveFields = 0;
    EXPECT_EQ(RecordLinesText(record), "");
}

TEST(DecideManualUpdate, FollowsVersionFlagUrlAndSignature) {
    struct Case {
        RecordCase record;
        ManualUpdateStep step;
    };
    const Case cases[] = {
        {{5, "0", "http://h/a.exe", true, true}, ManualUpdateStep::kAsk},
        {{6, "1", "http://h/a.exe", true, true}, ManualUpdateStep::kAsk},  // works beyond five fields
        {{4, "1", "http://h/a.exe", true, true}, ManualUpdateStep::kAsk},  // cut short after the URL
        {{5, "0", "http://h/a.exe", true, false}, ManualUpdateStep::kNotVerified},
        {{5, "0", "http://h/a.exe", false, true}, ManualUpdateStep::kAlreadyLatest},
        {{5, "0", "http://h/a.exe", false, false}, ManualUpdateStep::kAlreadyLatest},
        {{5, "", "http://h/a.exe", true, true}, ManualUpdateStep::kNothing},
        {{5, "0", "", true, true}, ManualUpdateStep::kNothing},
        {{3, "1", "", true, false}, ManualUpdateStep::kNothing},  // cut short: no URL
        {{2, "", "", false, false}, ManualUpdateStep::kAlreadyLatest},
        {{1, "", "", false, false}, ManualUpdateStep::kNoRecord},  // no version
        {{0, "", "", false, false}, ManualUpdateStep::kNoRecord},  // no record received
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.record.fieldCount << " fields, flag " << c.record.forcedFlag << ", URL "
                     << c.record.updateUrl << ", newer " << c.record.versionIsNewer << ", verified "
                     << c.record.urlIsVerified);
        EXPECT_EQ(DecideManualUpdate(RecordOf(c.record)), c.step);
    }
}

TEST(ManualUpdateQuestion, DeciphersToItsWordsWithTheDefaultKey) {
    const QuestionText manual = ManualUpdateQuestion();
    EXPECT_EQ(manual.title, "软件手动更新");
    EXPECT_EQ(manual.text, "发现软件的新版本，是否现在下载并安装？");
}

}  // namespace
}  // namespace pellmar
