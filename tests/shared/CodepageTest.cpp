// Conversions between the ANSI code page (GBK) and UTF-8. The same tests run natively (iconv)
// and in the Windows build under Wine with code page 936 (MultiByteToWideChar and
// WideCharToMultiByte), so they prove that both paths give the same bytes.

#include "shared/Codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "shared/Cipher.h"

namespace pellmar {
namespace {

// Measured with Windows code page 936 (under Wine); the POSIX conversion must give the same.
// The double-byte characters include the 2149 codes that 936 maps to the private use area.
constexpr int kGbkDoubleByteCharacters = 23940;
constexpr char kWholeCodePageToUtf8Digest[] = "2C77A1B7";
constexpr char kWholeBmpToCodePageDigest[] = "8585FEE0";

std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(CodepageTest, GbkToUtf8) {
    struct Case {
        std::string ansi;
        std::optional<std::string> utf8;
    } cases[] = {
        {"", ""},
        {"plain ASCII\r\n", "plain ASCII\r\n"},
        {"测试软件", "\xE6\xB5\x8B\xE8\xAF\x95\xE8\xBD\xAF\xE4\xBB\xB6"},
        {"□※", "\xE2\x96\xA1\xE2\x80\xBB"},
        {"\x80", "\xE2\x82\xAC"},      // the euro sign of code page 936
        {"\xA1\xA1", "\xE3\x80\x80"},  // ideographic space
        {"\xFF", std::nullopt},
        {"a\xB0", std::nullopt},       // a lead byte without its trail byte
        {"\x81\x7F", std::nullopt},    // 7F is no trail byte
        {"\xAA\xA1", "\xEE\x80\x80"},  // user-defined area: U+E000
        {"\xFE\xFE", "\xEE\x93\x85"},  // U+E4C5
        {"\xA1\x40", "\xEE\x93\x86"},  // U+E4C6
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GbkToUtf8(c.ansi), c.utf8) << c.ansi;
    }
}

TEST(CodepageTest, Utf8ToGbk) {
    struct Case {
        std::string utf8;
        std::optional<std::string> ansi;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xE6\xB5\x8B\xE8\xAF\x95", "测试"},
        {"\xE2\x82\xAC", "\x80"},
        {"\xED\x95\x9C", "?"},         // Hangul, missing from GBK
        {"\xF0\x9F\x98\x80", "??"},    // beyond U+FFFF
        {"\xC3\x9F", "?"},             // ß is missing from GBK as well
        {"\xC2\xB7", "\xA1\xA4"},      // middle dot
        {"\xE2\x80\x94", "\xA1\xAA"},  // em dash
        {"\xEE\x80\x80", "\xAA\xA1"},  // U+E000, user-defined area
        {"\xEF\xA3\xB5", "\xFF"},      // U+F8F5 is the single byte FF
        {"\xEF\xA3\xB6", "?"},         // U+F8F6 has no code
        {"\xED\xA0\x80", std::nullopt},
        {"\xC0\x80", std::nullopt},
        {"\xE6\xB5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.ansi) << c.utf8;
    }
}

TEST(CodepageTest, IsValidUtf8FollowsDecodeUriComponent) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {std::string("\0", 1), true},
        {"\x7F", true},
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},  // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", true},  // U+E000, just above
        {"\xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\x80", false},
        {"\xBF", false},
        {"\xC0\xAF", false},  // overlong
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},      // overlong
        {"\xED\xA0\x80", false},      // U+D800
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xF0\x8F\xBF\xBF", false},  // overlong
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xFE", false},
        {"\xC2", false},
        {"\xE2\x82", false},
        {"\xC2\x41", false},
        {"\xF0\x9F\x98", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << "size " << c.bytes.size();
        // Utf8ToGbk checks as it converts; it must accept exactly the same texts, also in the
        // middle of a text and at its end.
        const std::string chinese = "\xE6\xB5\x8B";  // U+6D4B
        EXPECT_EQ(Utf8ToGbk(chinese + c.bytes + "x").has_value(), c.valid) << "size " << c.bytes.size();
        EXPECT_EQ(Utf8ToGbk(chinese + c.bytes).has_value(), c.valid) << "size " << c.bytes.size();
    }
}

TEST(CodepageTest, LossyDecodingOfResponseBodies) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xE6\xB5\x8B\xE8\xAF\x95", "测试"},
        {"\xFF", "?"},
        {"a\xE6\xB5"
         "b",
         "a?b"},  // a cut-short sequence is one replacement
        {"\xE6\xB5\x8B\xFF\xFF\xE8\xAF\x95", "测??试"},
        {"\xED\xA0\x80", "???"},       // a surrogate: three ill-formed bytes
        {"\xB2\xE2\xCA\xD4", "????"},  // GBK bytes are no UTF-8
        {"\xF0\x9F\x98\x80", "??"},
        // The ill-formed part ends before the first byte that does not fit, or at the end.
        {"\xF0\x9F\x98"
         "a",
         "?a"},
        {"\xF0\x9F", "?"},
        {"\xC2", "?"},
        {"\xE0\x80\x80", "???"},  // overlong: E0 wants A0 to BF next
        {"\xF4\x90\x80\x80", "????"},
        {"\xE6\xB5\xE6\xB5\x8B", "?测"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToCodePage936Lossy(c.bytes), c.text) << c.text;
    }
}

// Every one- and two-byte sequence of the code page, converted to UTF-8: the digest of all
// results is the same natively and under Windows code page 936.
TEST(CodepageTest, WholeCodePageToUtf8) {
    std::string all;
    auto add = [&](const std::string& ansi) {
        std::optional<std::string> utf8 = GbkToUtf8(ansi);
        all += utf8 ? *utf8 : std::string("!");
        all += '\n';
    };
    for (int b = 0x80; b <= 0xFF; ++b) {
        add(std::string(1, static_cast<char>(b)));
    }
    int converted = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            std::string ansi{static_cast<char>(lead), static_cast<char>(trail)};
            converted += GbkToUtf8(ansi).has_value() ? 1 : 0;
            add(ansi);
        }
    }
    EXPECT_EQ(converted, kGbkDoubleByteCharacters);
    EXPECT_EQ(Crc32Text(all), kWholeCodePageToUtf8Digest);
}

// Every character of the Basic Multilingual Plane (without the surrogates), converted to the
// code page: the digest of all results is the same natively and under Windows code page 936.
TEST(CodepageTest, WholeBmpToCodePage) {
    std::string all;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        std::optional<std::string> ansi = Utf8ToGbk(Utf8Of(c));
        all += ansi ? *ansi : std::string("!");
        all += '\n';
    }
    EXPECT_EQ(Crc32Text(all), kWholeBmpToCodePageDigest);
}

#ifdef _WIN32
// The conversions for the W functions name code page 936 themselves. CTest runs these tests a
// second time on a machine of code page 1252 (PELLMAR_EXPECTED_CODE_PAGE tells which one the
// run is meant for), where the system's own conversions would give other bytes.
TEST(CodepageTest, RunsUnderTheExpectedMachineCodePage) {
    const char* expected = std::getenv("PELLMAR_EXPECTED_CODE_PAGE");
    if (!expected) {
        GTEST_SKIP() << "PELLMAR_EXPECTED_CODE_PAGE is not set";
    }
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

// Every character of GBK, one and two bytes, becomes one UTF-16 unit and comes back as the same
// bytes, and agrees with the UTF-8 conversion of the cipher.
TEST(CodepageTest, EveryGbkCharacterRoundTripsThroughUtf16) {
    int characters = 0;
    auto check = [&](const std::string& gbk) {
        std::optional<std::string> utf8 = GbkToUtf8(gbk);
        if (!utf8) {
            return;
        }
        ++characters;
        std::wstring wide = GbkToWide(gbk);
        ASSERT_EQ(wide.size(), 1u) << std::hex << static_cast<unsigned>(static_cast<unsigned char>(gbk[0]));
        EXPECT_EQ(WideToGbk(wide), gbk);
        EXPECT_TRUE(IsWholeGbk(wide));
        EXPECT_EQ(Utf8ToGbk(*utf8), gbk);
    };
    for (int b = 0x01; b <= 0x80; ++b) {
        check(std::string(1, static_cast<char>(b)));
    }
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            check(std::string{static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    EXPECT_EQ(characters, 0x80 + kGbkDoubleByteCharacters);
    EXPECT_EQ(GbkToWide("测试软件.exe"), L"\u6D4B\u8BD5\u8F6F\u4EF6.exe");
}

// Texts from the system with characters that GBK lacks: each becomes "?", a surrogate pair
// "??", as in the cipher's direction; the rest of the text is kept.
TEST(CodepageTest, CharactersOutsideGbkBecomeQuestionMarks) {
    struct Case {
        std::wstring wide;
        std::string gbk;
        bool whole;
    } cases[] = {
        {L"", "", true},
        {L"abc", "abc", true},
        {L"\u6D4B\u8BD5", "测试", true},
        {L"?", "?", true},                               // a question mark of its own is no loss
        {L"\uD55C", "?", false},                         // Hangul
        {L"a\u00DFb", "a?b", false},                     // sharp s
        {L"\u6D4B\xD83D\xDE00\u8BD5", "测??试", false},  // beyond U+FFFF
        {L"\u00C0", "?", false},                         // no best-fit look-alike ("A")
        {L"x\xDC00", "x?", false},                       // a lone surrogate
        {L"\u20AC", "\x80", true},                       // the euro sign of code page 936
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToGbk(c.wide), c.gbk) << c.gbk;
        EXPECT_EQ(IsWholeGbk(c.wide), c.whole) << c.gbk;
    }
}
#endif

}  // namespace
}  // namespace pellmar
