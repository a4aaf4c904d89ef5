// The text rules: double-byte aware search, replace, split, trim and space removal, numbers
// from text, the symbol table and TextBetween.

#include "shared/Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace pellmar {
namespace {

// 啊 is B0 A1: its trail byte A1 followed by the lead byte F5 of the next character looks like
// "□" (A1 F5) to a byte-wise search.
constexpr char kTrapBeforeSeparator[] = "\xB0\xA1\xF5\xA1";
// A GBK character whose trail byte is 0x5C, the backslash.
constexpr char kTrailBackslash[] = "\x81\x5C";

TEST(TextTest, EncodingOfLiteralsIsGbk) {
    // Every test below relies on Chinese literals arriving as GBK bytes.
    EXPECT_EQ(std::string("测试软件"), "\xB2\xE2\xCA\xD4\xC8\xED\xBC\xFE");
    EXPECT_EQ(std::string("□"), "\xA1\xF5");
    EXPECT_EQ(std::string("　"), "\xA1\xA1");
}

TEST(TextTest, LeadBytes) {
    EXPECT_FALSE(IsLeadByte(0x00));
    EXPECT_FALSE(IsLeadByte('A'));
    EXPECT_FALSE(IsLeadByte(0x80));
    EXPECT_TRUE(IsLeadByte(0x81));
    EXPECT_TRUE(IsLeadByte(0xA1));
    EXPECT_TRUE(IsLeadByte(0xFE));
    EXPECT_FALSE(IsLeadByte(0xFF));
    EXPECT_EQ(CharLengthAt("\xB0\xA1", 0), 2u);
    EXPECT_EQ(CharLengthAt("\xB0", 0), 1u);  // a lead byte at the end stands alone
    EXPECT_EQ(CharLengthAt("a\xB0\xA1", 0), 1u);
}

TEST(TextTest, FindText) {
    struct Case {
        std::string text;
        std::string what;
        std::size_t from;
        bool ignoreCase;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"abc", "b", 0, false, 1},
        {"abc", "d", 0, false, std::nullopt},
        {"abc", "abcd", 0, false, std::nullopt},
        {"abcabc", "abc", 1, false, 3},
        {"abc", "", 0, false, 0},
        {"abc", "", 2, false, 2},
        {"abc", "", 3, false, std::nullopt},
        {"", "", 0, false, std::nullopt},
        {"", "a", 0, false, std::nullopt},
        {"Hello World", "WORLD", 0, false, std::nullopt},
        {"Hello World", "WORLD", 0, true, 6},
        {"测试软件", "软件", 0, false, 4},
        {"测试软件", "软件", 5, false, std::nullopt},
        {kTrapBeforeSeparator, "□", 0, false, std::nullopt},
        {std::string(kTrapBeforeSeparator) + "□", "□", 0, false, 4},
        {std::string(kTrailBackslash) + "\\", "\\", 0, false, 2},
        {"\x81\x61", "A", 0, true, std::nullopt},  // trail byte 'a' is no letter
        {"\x81\x41", "a", 0, true, std::nullopt},
        {"\xB0\xA1x", "x", 1, false, 2},               // a start inside a character moves to the next one
        {"a\xB0", "\xB0", 0, false, 1},                // a lone lead byte at the end is a character
        {"\xB0\xA1", "\xB0", 0, false, std::nullopt},  // a match may not end inside a character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindText(c.text, c.what, c.from, c.ignoreCase), c.expected)
            << "text \"" << c.text << "\", what \"" << c.what << "\", from " << c.from;
    }
}

// The case helpers fold only single-byte ASCII letters: a trail byte in the range of the
// letters (81 61 is a character, not "a") stays as it is and compares exactly.
TEST(TextTest, AsciiCase) {
    EXPECT_EQ(LowerAscii('Q'), 'q');
    EXPECT_EQ(LowerAscii('['), '[');  // the byte after Z
    EXPECT_EQ(UpperAscii('q'), 'Q');
    EXPECT_EQ(UpperAscii('`'), '`');  // the byte before a
    EXPECT_EQ(LowerAscii('\xC1'), '\xC1');

    EXPECT_EQ(LowerAsciiText("Content-TYPE 测试"), "content-type 测试");
    EXPECT_EQ(LowerAsciiText("\x81\x41Z"), "\x81\x41z");
    EXPECT_EQ(UpperAsciiText("con\x81\x61"), "CON\x81\x61");
    EXPECT_EQ(UpperAsciiText("\xB0"), "\xB0");  // a lone lead byte at the end

    struct Case {
        std::string a;
        std::string b;
        bool equal;
        bool aStartsWithB;
    } cases[] = {
        {"", "", true, true},
        {"Content-Length", "content-length", true, true},
        {"HTTPS://host", "https://", false, true},
        {"http", "https", false, false},
        {"a\x81\x61", "A\x81\x41", false, false},  // trail bytes are no letters
        {"\x81\x61", "\x81\x61", true, true},
        {"\xB0\xA1x", "\xB0", false, false},  // a prefix may not end inside a character
        {"测试Name", "测试NAME", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
        EXPECT_EQ(StartsWithIgnoringAsciiCase(c.a, c.b), c.aStartsWithB) << c.a << " / " << c.b;
    }
}

TEST(TextTest, ReplaceText) {
    struct Case {
        std::string text, what, with, expected;
    } cases[] = {
        {"a□b□c", "□", "※", "a※b※c"},
        {"A\r\nB\r\n", "\r\n", "※", "A※B※"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"abc", "b", "", "ac"},
        {"", "a", "b", ""},
        {kTrapBeforeSeparator, "□", "※", kTrapBeforeSeparator},
        {std::string(kTrailBackslash) + "\\", "\\", "/", std::string(kTrailBackslash) + "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceText(c.text, c.what, c.with), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(TextTest, SplittingRule) {
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        Pieces expected;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a□b", {"a", "b"}},
        {"a□b□", {"a", "b"}},  // the empty rest after the last separator does not count
        {"□a", {"", "a"}},     // an empty piece before a leading separator counts
        {"a□□b", {"a", "", "b"}},
        {"□", {""}},
        {"□□", {"", ""}},
        {"n□1.8□1□U□□", {"n", "1.8", "1", "U", ""}},
        {"□□□□□", {"", "", "", "", ""}},
        {kTrapBeforeSeparator, {kTrapBeforeSeparator}},
        {std::string(kTrapBeforeSeparator) + "□x", {kTrapBeforeSeparator, "x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitText(c.text, "□"), c.expected) << "text \"" << c.text << "\"";
    }
    EXPECT_EQ(SplitText("a, b,", ", "), (Pieces{"a", "b,"}));
    EXPECT_EQ(SplitText("abc", ""), (Pieces{"abc"}));
}

TEST(TextTest, TrimAndRemoveSpaces) {
    struct Case {
        std::string text, trimmed, removed;
    } cases[] = {
        {"  a b  ", "a b", "ab"},
        {"　名称　", "名称", "名称"},
        {" 　a　 b　 ", "a　 b", "ab"},
        {"\ta\r\n", "\ta\r\n", "\ta\r\n"},  // only the two spaces count
        {"", "", ""},
        {"   ", "", ""},
        {"　　", "", ""},
        // 摹 (C4 A1) followed by a lone A1: the last two bytes look like the ideographic space.
        {"\xC4\xA1\xA1", "\xC4\xA1\xA1", "\xC4\xA1\xA1"},
        // 摹 then 啊 (B0 A1): bytes 2 and 3 are A1 A1 without being a character.
        {"\xC4\xA1\xA1\xB0", "\xC4\xA1\xA1\xB0", "\xC4\xA1\xA1\xB0"},
        {"\xB0\xA1\xA1\xA1", "\xB0\xA1", "\xB0\xA1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimSpaces(c.text), c.trimmed) << "text \"" << c.text << "\"";
        EXPECT_EQ(RemoveSpaces(c.text), c.removed) << "text \"" << c.text << "\"";
    }
}

// Each caller's rule of blanks is kept exactly: the profile's includes ^Z, VT and FF, the key
// text's does not.
TEST(TextTest, TrimWhereFollowsTheGivenRule) {
    const BlankRule profileBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a'; };
    const BlankRule lineBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    struct Case {
        std::string text;
        BlankRule rule;
        std::string trimmed;
        std::string leadingTrimmed;
    };
    const Case cases[] = {
        {" \t a b \r\n", lineBlank, "a b", "a b \r\n"},
        {"\x1a\v\fkey\x1a", profileBlank, "key", "key\x1a"},
        {"\x1a\v\fkey\x1a", lineBlank, "\x1a\v\fkey\x1a", "\x1a\v\fkey\x1a"},
        {" \r\n\t", lineBlank, "", ""},
        {"", profileBlank, "", ""},
        // A double-byte character at either end stays whole.
        {" \xB0\xA1 \xB0\xA1 ", profileBlank, "\xB0\xA1 \xB0\xA1", "\xB0\xA1 \xB0\xA1 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimWhere(c.text, c.rule), c.trimmed) << "text \"" << c.text << "\"";
        EXPECT_EQ(TrimLeadingWhere(c.text, c.rule), c.leadingTrimmed) << "text \"" << c.text << "\"";
    }
}

TEST(TextTest, CutAtZero) {
    EXPECT_EQ(CutAtZero(std::string_view("ab\0cd", 5)), "ab");
    EXPECT_EQ(CutAtZero("abc"), "abc");
    EXPECT_EQ(CutAtZero(std::string_view("\0", 1)), "");
}

TEST(TextTest, FullWidthToAscii) {
    EXPECT_EQ(FullWidthToAscii("１．８"), "1.8");
    EXPECT_EQ(FullWidthToAscii("ａＢｃ　１２３"), "aBc 123");
    EXPECT_EQ(FullWidthToAscii("\xA3\xA1\xA3\xFE"), "!~");  // the row's first and last
    EXPECT_EQ(FullWidthToAscii("测试"), "测试");
    EXPECT_EQ(FullWidthToAscii("\xB0\xA3\xA3\xB1"),
              "\xB0\xA3"
              "1");  // A3 as a trail byte
}

TEST(TextTest, ReadNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        double expected;
    } cases[] = {
        {"1.8", 1.8},     {"1.10", 1.1},  {"2.0.1", 2.0},  {"  3", 3.0},   {"１．８", 1.8},
        {"　５", 5.0},    {"－３", -3.0}, {"abc", 0.0},    {"", 0.0},      {"-2.5e3x", -2500.0},
        {".5", 0.5},      {"5.", 5.0},    {"1e", 1.0},     {"1e+", 1.0},   {"+7", 7.0},
        {"\t\r\n4", 4.0}, {"0x1A", 0.0},  {"inf", 0.0},    {"nan", 0.0},   {"-", 0.0},
        {".", 0.0},       {"1e999", inf}, {"1e-999", 0.0}, {"1.8□1", 1.8}, {"１．８０００００１", 1.8000001},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(TextTest, ReadInteger) {
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    struct Case {
        std::string text;
        long long expected;
    } cases[] = {
        {"12345", 12345},
        {"　１２３４５", 12345},
        {" -42abc", -42},
        {"+0012", 12},
        {"8080.5", 8080},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"9223372036854775807", kMax},
        {"99999999999999999999", kMax},
        {"-9223372036854775808", kMin},
        {"-99999999999999999999", kMin},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadInteger(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(TextTest, SymbolTable) {
    const std::string symbols = "□■◇◆☆★▲▼△▽→←↑↓↖↗↘↙《》「」『』〖〗【】√╳卍卐♀♂※";
    ASSERT_EQ(SymbolTable().size(), 70u);
    EXPECT_EQ(SymbolTable(), symbols);
    for (int n = 1; n <= 35; ++n) {
        EXPECT_EQ(SymbolAt(n), symbols.substr(2 * (n - 1), 2)) << "entry " << n;
    }
    EXPECT_EQ(SymbolAt(), "□");
    EXPECT_EQ(SymbolAt(1), "\xA1\xF5");
    EXPECT_EQ(SymbolAt(35), "※");
    EXPECT_EQ(SymbolAt(8), "\xA8\x8B");
    EXPECT_EQ(SymbolAt(31), "\x85\x64");
    EXPECT_EQ(SymbolAt(0), "");
    EXPECT_EQ(SymbolAt(36), "");
    EXPECT_EQ(SymbolAt(-1), "");
    EXPECT_EQ(FieldSeparator(), "□");
    EXPECT_EQ(LineBreakSubstitute(), "※");
}

TEST(TextTest, TextBetween) {
    struct Case {
        std::string text, start, end;
        std::size_t from;
        bool ignoreCase;
        std::string expected;
    } cases[] = {
        {"x>y<abc>z", "<", ">", 0, false, "abc"},
        {"<abc><def>", "<", ">", 0, false, "abc"},
        {"<>", "<", ">", 0, false, ""},
        {"abc", "<", ">", 0, false, ""},
        {"<abc", "<", ">", 0, false, ""},
        {"abc>", "<", ">", 0, false, ""},
        {"", "<", ">", 0, false, ""},
        {"key=\"value\" x", "#引号", "#引号", 0, false, "value"},
        {"key=\"value\" x", "=#引号", "#引号", 0, false, "value"},
        {"<a><b>", "<", ">", 1, false, "b"},
        {"<a><b>", "<", ">", 3, false, "b"},
        {"<a><b>", "<", ">", 4, false, ""},
        {"<TAG>v</tag>", "<tag>", "</TAG>", 0, true, "v"},
        {"<TAG>v</tag>", "<tag>", "</TAG>", 0, false, ""},
        {"名称=测试软件；", "名称=", "；", 0, false, "测试软件"},
        {"<" + std::string(kTrapBeforeSeparator) + "□>", "<", "□", 0, false, kTrapBeforeSeparator},
        {std::string(kTrailBackslash) + "\\a\\", "\\", "\\", 0, false, "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.from, c.ignoreCase), c.expected)
            << "text \"" << c.text << "\", markers \"" << c.start << "\" \"" << c.end << "\"";
    }
}

}  // namespace
}  // namespace pellmar
