// The software record's text form and how readers take it apart.

#include "shared/SoftwareRecord.h"

#include <gtest/gtest.h>

namespace pellmar {
namespace {

// RecordText follows each of the five fields with "□", including the last, so an empty record is
// five separators.
TEST(SoftwareRecordTest, TextFormEndsEveryFieldWithTheSeparator) {
    SoftwareRecord record{"测试软件", "1.8", "1", "U", "A\r\nB"};
    EXPECT_EQ(RecordText(record), "测试软件□1.8□1□U□A\r\nB□");
    EXPECT_EQ(RecordText(SoftwareRecord{}), "□□□□□");
}

// Every field survives RecordText followed by ParseRecord, including a URL with Chinese characters
// and a line break in otherInformation.
TEST(SoftwareRecordTest, ParseReadsTheFieldsBack) {
    SoftwareRecord record{"测试软件", "1.8", "1", "http://example.com/新版.exe", "A\r\nB"};
    std::optional<SoftwareRecord> parsed = ParseRecord(RecordText(record));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, record.name);
    EXPECT_EQ(parsed->version, record.version);
    EXPECT_EQ(parsed->forcedFlag, record.forcedFlag);
    EXPECT_EQ(parsed->updateUrl, record.updateUrl);
    EXPECT_EQ(parsed->otherInformation, record.otherInformation);
}

TEST(SoftwareRecordTest, EmptyFieldsStillGiveFivePieces) {
    // The empty rest after the final separator is not a piece, so "名□2.0□0□U□□" splits into
    // exactly five pieces, the last one empty.
    std::optional<SoftwareRecord> parsed = ParseRecord("名□2.0□0□U□□");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->version, "2.0");
    EXPECT_EQ(parsed->otherInformation, "");
    ASSERT_TRUE(ParseRecord("□□□□□").has_value());
}

TEST(SoftwareRecordTest, SeparatorInsideOtherInformationCutsIt) {
    // RecordText gives "n□1.8□1□U□前□后□", which splits into six pieces. ParseRecord keeps the first
    // five, so otherInformation is cut to "前".
    std::optional<SoftwareRecord> parsed = ParseRecord(RecordText({"n", "1.8", "1", "U", "前□后"}));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->version, "1.8");
    EXPECT_EQ(parsed->forcedFlag, "1");
    EXPECT_EQ(parsed->updateUrl, "U");
    EXPECT_EQ(parsed->otherInformation, "前");
}

TEST(SoftwareRecordTest, FewerThanFivePiecesIsNoRecord) {
    // "n□1.8□1□" gives only four pieces: the empty rest after its last separator does not count.
    for (const char* text : {"", "n□1.8□1□U", "n□1.8□1□", "-1", "just text"}) {
        EXPECT_FALSE(ParseRecord(text).has_value()) << text;
    }
    // Five pieces without the final separator still make a record.
    EXPECT_TRUE(ParseRecord("n□1.8□1□U□info").has_value());
}

TEST(SoftwareRecordTest, SeparatorIsNotFoundInsideDoubleByteCharacters) {
    // 啊 (B0 A1) then the character F5 A1: the bytes A1 F5 ("□") span the two characters.
    std::string name = "\xB0\xA1\xF5\xA1";
    // The byte pair that looks like "□" across the two name characters is not taken as a
    // separator, so the name keeps all four bytes and "1" is read as the version.
    std::optional<SoftwareRecord> parsed = ParseRecord(name + "□1□0□U□I□");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, name);
    EXPECT_EQ(parsed->version, "1");
}

// IsForcedFlag reads the flag as a number, accepting full-width digits. "1" and "0.000001" count
// as forced. "0", "", "0.0000001", "-1" and text that is not a number do not.
TEST(SoftwareRecordTest, ForcedFlag) {
    EXPECT_TRUE(IsForcedFlag("1"));
    EXPECT_TRUE(IsForcedFlag("１"));
    EXPECT_TRUE(IsForcedFlag("0.000001"));
    EXPECT_FALSE(IsForcedFlag("0"));
    EXPECT_FALSE(IsForcedFlag(""));
    EXPECT_FALSE(IsForcedFlag("0.0000001"));
    EXPECT_FALSE(IsForcedFlag("-1"));
    EXPECT_FALSE(IsForcedFlag("yes"));
}

// Publishing demands exactly "0" or "1": blanks, a leading zero, full-width digits or any other
// number are refused, even where IsForcedFlag would accept them.
TEST(SoftwareRecordTest, OnlyZeroAndOneArePublishableForcedFlags) {
    for (const char* flag : {"0", "1"}) {
        EXPECT_TRUE(IsWellFormedForcedFlag(flag)) << flag;
    }
    for (const char* flag : {"", "2", "01", " 1", "1 ", "１", "yes", "0.5", "-1"}) {
        EXPECT_FALSE(IsWellFormedForcedFlag(flag)) << flag;
    }
}

}  // namespace
}  // namespace pellmar
