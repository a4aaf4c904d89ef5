// The record a caller receives: the reply's fields by position, the five-field display rule,
// the flags of whole and cut-short replies, and texts that are refused, never cut, when they do
// not fit. Records of callers built with earlier headers are never written past their end.

#include "library/RecordFill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pellmar::library {
namespace {

RecordContext Context(std::size_t recordSize = sizeof(PellmarRecord)) {
    RecordContext context;
    context.currentVersion = "1.5";
    context.trust = {"", "测试软件"};
    context.recordSize = recordSize;
    return context;
}

struct ReplyCase {
    const char* plainReply;
    int fieldCount;
    bool hasRecord;
    bool hasFiveFields;
    bool versionIsNewer;
    bool urlIsVerified;
};

TEST(RecordFillTest, TheFieldsAndFlagsFollowTheReply) {
    const ReplyCase cases[] = {
        {"测试软件□1.6□1□http://h/a.exe□info□", 5, true, true, true, true},
        {"测试软件□1.6□□http://h/a.exe□info□", 5, true, true, true, true},
        {"测试软件□1.5□1□http://h/a.exe□info□", 5, true, true, false, true},
        // Other information holding "||" or "□": not shown, yet still a record.
        {"测试软件□1.6□0□http://h/a.exe□a||b□", 5, true, false, true, true},
        {"测试软件□1.6□1□http://h/a.exe□a□b□", 6, true, false, true, true},
        // Replies cut short are no record, but the flags judge the fields they hold.
        {"测试软件□1.6□1□http://h/a.exe", 4, false, false, true, true},
        {"测试软件□1.6□1□", 3, false, false, true, false},
        {"测试软件□1.4□", 2, false, false, false, false},
        {"测试软件□□0□u□i□", 5, true, true, false, true},  // an empty version is never newer
        {"garbage", 1, false, false, false, false},
        {"", 0, false, false, false, false},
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
        EXPECT_EQ(record.versionIsNewer, c.versionIsNewer ? 1 : 0);
        EXPECT_EQ(record.urlIsVerified, c.urlIsVerified ? 1 : 0);
        EXPECT_EQ(record.isNewer, c.hasRecord && c.versionIsNewer ? 1 : 0);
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
            EXPECT_EQ(record.versionIsNewer + record.urlIsVerified, 0);
        }
    }
}

// A caller built with an earlier header: its record ends at otherInformation (the first) or at
// hasFiveFields (the second), so a field it lacks neither fails nor is written, and nothing past
// that end changes.
TEST(RecordFillTest, AnEarlierCallersRecordEndsWhereItsHeaderEndedIt) {
    for (const std::size_t size : {kFirstReleaseRecordSize, kSecondReleaseRecordSize}) {
        SCOPED_TRACE(size);
        PellmarRecord record;
        std::memset(&record, 0x55, sizeof record);
        const std::string name = size == kFirstReleaseRecordSize ? std::string(1000, 'n') : "测试软件";
        ASSERT_EQ(FillRecord({true, name + "□1.6□1□http://h/a.exe□info□"}, Context(size), record),
                  PELLMAR_OK);
        EXPECT_STREQ(record.updateUrl, "http://h/a.exe");
        EXPECT_EQ(record.hasRecord, 1);
        if (size == kSecondReleaseRecordSize) {
            EXPECT_EQ(record.fieldCount, 5);
            EXPECT_STREQ(record.name, "测试软件");
        }
        const auto* after = reinterpret_cast<const unsigned char*>(&record) + size;
        for (std::size_t i = 0; i < sizeof record - size; ++i) {
            ASSERT_EQ(after[i], 0x55) << i;
        }
    }
}

}  // namespace
}  // namespace pellmar::library
