// The record a caller receives: the reply's fields by position, the five-field display rule,
// and texts that are refused, never cut, when they do not fit. The sample program's manual
// update decides on RecordFields exactly as it decided on the reply split for display.

#include "library/RecordFill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/ClientRecord.h"
#include "client/StartupCheck.h"

namespace pellmar::library {
namespace {

RecordContext Context(bool laterRecordFields = true) {
    RecordContext context;
    context.currentVersion = "1.5";
    context.trust = {"", "测试软件"};
    context.laterRecordFields = laterRecordFields;
    return context;
}

struct ReplyCase {
    const char* plainReply;
    int fieldCount;
    bool hasRecord;
    bool hasFiveFields;
    ManualUpdateStep step;
};

TEST(RecordFillTest, TheFieldsAndTheManualUpdateFollowTheReply) {
    const ReplyCase cases[] = {
        {"测试软件□1.6□1□http://h/a.exe□info□", 5, true, true, ManualUpdateStep::kAsk},
        {"测试软件□1.6□0□http://h/a.exe□□", 5, true, true, ManualUpdateStep::kAsk},
        {"测试软件□1.6□□http://h/a.exe□info□", 5, true, true, ManualUpdateStep::kNothing},
        {"测试软件□1.5□1□http://h/a.exe□info□", 5, true, true, ManualUpdateStep::kAlreadyLatest},
        // Other information holding "||" or "□": not shown, yet still offered.
        {"测试软件□1.6□0□http://h/a.exe□a||b□", 5, true, false, ManualUpdateStep::kAsk},
        {"测试软件□1.6□1□http://h/a.exe□a□b□", 6, true, false, ManualUpdateStep::kAsk},
        // Replies cut short are no record, but the window decides on what they hold.
        {"测试软件□1.6□1□http://h/a.exe", 4, false, false, ManualUpdateStep::kAsk},
        {"测试软件□1.6□1□", 3, false, false, ManualUpdateStep::kNothing},
        {"测试软件□1.4□", 2, false, false, ManualUpdateStep::kAlreadyLatest},
        {"garbage", 1, false, false, ManualUpdateStep::kNoRecord},
        {"", 0, false, false, ManualUpdateStep::kNoRecord},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.plainReply);
        PellmarRecord record;
        std::memset(&record, 0x55, sizeof record);
        ASSERT_EQ(FillRecord({true, c.plainReply}, Context(), record), PELLMAR_OK);
        EXPECT_EQ(record.answered, 1);
        EXPECT_EQ(record.fieldCount, c.fieldCount);
        EXPECT_EQ(record.hasRecord, c.hasRecord ? 1 : 0);
        EXPECT_EQ(record.hasFiveFields, c.hasFiveFields ? 1 : 0);
        EXPECT_EQ(DecideManualUpdate(RecordFields(record), "1.5"), c.step);
        // The same decision as on the reply split for display.
        EXPECT_EQ(DecideManualUpdate(
                      SplitDisplayFields(DecideStartupUpdate(c.plainReply, "1.5").recordDisplayText), "1.5"),
                  c.step);
        if (c.hasFiveFields) {
            EXPECT_EQ(RecordFields(record),
                      SplitDisplayFields(DecideStartupUpdate(c.plainReply, "1.5").recordDisplayText));
        }
    }
}

TEST(RecordFillTest, AWholeRecordSetsTheFlags) {
    PellmarRecord record;
    ASSERT_EQ(FillRecord({true, "测试软件□1.6□1□http://h/a.exe□info□"}, Context(), record), PELLMAR_OK);
    EXPECT_EQ(record.isNewer, 1);
    EXPECT_EQ(record.isForced, 1);
    EXPECT_EQ(record.isVerified, 1);
    EXPECT_STREQ(record.name, "测试软件");
    EXPECT_STREQ(record.updateUrl, "http://h/a.exe");
    EXPECT_STREQ(record.otherInformation, "info");
    // A reply cut short sets no flag, though its fields are there.
    ASSERT_EQ(FillRecord({true, "测试软件□1.6□1□http://h/a.exe"}, Context(), record), PELLMAR_OK);
    EXPECT_EQ(record.isNewer + record.isForced + record.isVerified, 0);
    EXPECT_STREQ(record.version, "1.6");
}

// The longest text that fits, one byte more, and a double-byte character across the end:
// the URL is never a shorter URL.
TEST(RecordFillTest, ATextLongerThanItsBufferIsRefusedNotCut) {
    const std::size_t urlRoom = sizeof(PellmarRecord::updateUrl) - 1;
    const std::size_t nameRoom = sizeof(PellmarRecord::name) - 1;
    struct LengthCase {
        std::string name;
        std::string url;
        int result;
    };
    const LengthCase cases[] = {
        {"测试软件", "http://h/" + std::string(urlRoom - 9, 'a'), PELLMAR_OK},
        {"测试软件", "http://h/" + std::string(urlRoom - 8, 'a'), PELLMAR_ERROR_TEXT_TOO_LONG},
        {"测试软件", "http://h/" + std::string(urlRoom - 10, 'a') + "软", PELLMAR_ERROR_TEXT_TOO_LONG},
        {std::string(nameRoom, 'n'), "http://h/a.exe", PELLMAR_OK},
        {std::string(nameRoom + 1, 'n'), "http://h/a.exe", PELLMAR_ERROR_TEXT_TOO_LONG},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name.size() + c.url.size());
        const std::string reply = c.name + "□1.6□1□" + c.url + "□info□";
        PellmarRecord record;
        std::memset(&record, 0x55, sizeof record);
        ASSERT_EQ(FillRecord({true, reply}, Context(), record), c.result);
        EXPECT_EQ(record.answered, 1);
        EXPECT_EQ(record.fieldCount, 5);
        if (c.result == PELLMAR_OK) {
            EXPECT_EQ(record.updateUrl, c.url);
            EXPECT_EQ(record.name, c.name);
        } else {
            EXPECT_STREQ(record.updateUrl, "");
            EXPECT_STREQ(record.name, "");
            EXPECT_STREQ(record.version, "");
            EXPECT_EQ(record.hasRecord + record.isNewer + record.isForced + record.isVerified, 0);
            EXPECT_TRUE(RecordFields(record) == std::vector<std::string>(5));
        }
    }
}

// A caller built with the first header: its record ends at otherInformation, so a long name
// neither fails nor is written, and nothing past that end changes.
TEST(RecordFillTest, AnEarlierCallersRecordEndsAtOtherInformation) {
    PellmarRecord record;
    std::memset(&record, 0x55, sizeof record);
    const std::string reply = std::string(1000, 'n') + "□1.6□1□http://h/a.exe□info□";
    ASSERT_EQ(FillRecord({true, reply}, Context(false), record), PELLMAR_OK);
    EXPECT_STREQ(record.updateUrl, "http://h/a.exe");
    EXPECT_EQ(record.hasRecord, 1);
    const auto* after = reinterpret_cast<const unsigned char*>(&record) + offsetof(PellmarRecord, name);
    for (std::size_t i = 0; i < sizeof record - offsetof(PellmarRecord, name); ++i) {
        ASSERT_EQ(after[i], 0x55) << i;
    }
}

}  // namespace
}  // namespace pellmar::library
