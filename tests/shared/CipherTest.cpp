// The payload cipher: known answers, the container's shape, round trips and the failure values.

#include "shared/Cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/Crypto.h"

namespace pellmar {
namespace {

constexpr char kChineseName[] = "测试软件";  // GBK B2 E2 CA D4 C8 ED BC FE

// A cipher text for the given UTF-8 bytes, made from the building blocks with a fixed salt, so
// that a test can put any bytes (invalid UTF-8, a zero byte) behind the container.
std::string SealUtf8(std::string_view utf8, std::string_view password, std::uint8_t saltByte = 0x5A) {
    std::uint8_t salt[kSaltSize];
    std::memset(salt, saltByte, sizeof salt);
    std::string container = "Salted__" + std::string(reinterpret_cast<const char*>(salt), kSaltSize);
    std::string body(utf8);
    Rc4Key key = DeriveRc4Key(password, salt);
    Rc4(key.data(), key.size()).Apply(reinterpret_cast<std::uint8_t*>(body.data()), body.size());
    return Base64Encode(container + body);
}

std::string DecodedSalt(const std::string& cipherText) {
    return Base64DecodeLenient(cipherText).substr(8, 8);
}

TEST(Crc32TextTest, KnownValues) {
    EXPECT_EQ(Crc32Text("abc"), "352441C2");
    EXPECT_EQ(Crc32Text("c"), "6B9DF6F");  // no leading zero
    EXPECT_EQ(Crc32Text(""), "");
    EXPECT_EQ(Crc32Text("123456789"), "CBF43926");  // the CRC-32 check value
    EXPECT_EQ(Crc32Text(std::string(1, '\0')), "D202EF8D");
}

TEST(DefaultCipherKeyTest, IsTheCrcOfTheFixedAddress) {
    const std::string& key = DefaultCipherKey();
    ASSERT_FALSE(key.empty());
    EXPECT_LE(key.size(), 8u);
    EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(key, Crc32Text("https://pellmar.example/update"));
}

// Cipher texts made by crypto-js 4 (CryptoJS.RC4.encrypt(text, password).toString()), which
// reads and writes the same container.
TEST(RunCipherTest, DeciphersTextsOfAnIndependentImplementation) {
    struct Case {
        const char* cipherText;
        const char* password;
        std::string plain;
    } cases[] = {
        {"U2FsdGVkX18l+7YSCFjtLFCXMHArB0PpQYcQuQ==", "80706", kChineseName},
        {"U2FsdGVkX1/dUu6sBUMGHIAk2g6pyBxh3LsWChdBmXTZxfvrAlWwd5enXrSZonREwawZS5hv8yXHRT76pTmTzj4=",
         "测试密码", "测试软件□1.8□1□http://x/a.exe□A\r\nB□"},
        {"U2FsdGVkX19xibTX5EhYyg==", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCipher(c.cipherText, c.password), c.plain) << c.cipherText;
    }
}

TEST(RunCipherTest, ContainerShapeAndLength) {
    struct Case {
        std::string plain;
        std::size_t utf8Size;
    } cases[] = {
        {"", 0},
        {"a", 1},
        {"ab", 2},
        {"abc", 3},
        {kChineseName, 12},  // 8 GBK bytes, 12 bytes of UTF-8
        {std::string(300, 'x'), 300},
    };
    for (const Case& c : cases) {
        std::string cipherText = RunCipher(c.plain, "80706", true);
        EXPECT_EQ(cipherText.size(), 4 * ((16 + c.utf8Size + 2) / 3)) << c.plain;
        EXPECT_EQ(cipherText.rfind("U2FsdGVkX1", 0), 0u) << cipherText;
        EXPECT_EQ(
            cipherText.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
    }
    std::string empty = RunCipher("", "80706", true);
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(empty.substr(22), "==");
    EXPECT_EQ(RunCipher(kChineseName, "80706", true).size(), 40u);
}

TEST(RunCipherTest, RoundTripsWithEveryKindOfKey) {
    const std::vector<std::string> texts = {
        "",
        "abc",
        kChineseName,
        "测试软件□1.8□1□http://example.com/new.exe□第一行\r\n第二行□",
        std::string(300, 'r'),
        "€ and ＡＢＣ　full width",
    };
    const std::vector<std::string> keys = {"", "80706", "测试密码", " spaces inside ", "\xB0\xA1"};
    for (const std::string& text : texts) {
        for (const std::string& key : keys) {
            EXPECT_EQ(RunCipher(RunCipher(text, key, true), key), text) << "key \"" << key << "\"";
        }
        EXPECT_EQ(RunCipher(RunCipher(text, std::nullopt, true)), text);
        EXPECT_EQ(RunCipher(RunCipher(text, DefaultCipherKey(), true), std::nullopt), text);
    }
}

TEST(RunCipherTest, EveryEncryptionDrawsAFreshSalt) {
    std::string first = RunCipher("abc", "80706", true);
    std::string second = RunCipher("abc", "80706", true);
    EXPECT_NE(first, second);
    EXPECT_NE(DecodedSalt(first), DecodedSalt(second));
    EXPECT_EQ(RunCipher(first, "80706"), "abc");
    EXPECT_EQ(RunCipher(second, "80706"), "abc");
}

TEST(RunCipherTest, EncryptFlagFalseDeciphers) {
    std::string cipherText = RunCipher("abc", "k", true);
    EXPECT_EQ(RunCipher(cipherText, "k", false), "abc");
    EXPECT_EQ(RunCipher(cipherText, std::string_view("k")), "abc");
}

TEST(RunCipherTest, UnusableCipherTextsGiveTheEmptyText) {
    const std::string long_text(200, 'z');
    const std::string chinese = "中文的长文本，用来检验错误的密码几乎一定得不到有效的UTF-8数据。";
    std::string sealed = RunCipher(chinese, "right", true);
    EXPECT_EQ(RunCipher("", "80706"), "");
    EXPECT_EQ(RunCipher(sealed, "wrong"), "");
    // A line break inside the cipher text spoils the bytes around it.
    std::string broken = sealed;
    broken.insert(20, "\r\n");
    EXPECT_NE(RunCipher(broken, "right"), chinese);
    // A container cut short inside its salt holds nothing.
    EXPECT_EQ(RunCipher(Base64Encode("Salted__abc"), "right"), "");
    EXPECT_EQ(RunCipher(Base64Encode("Salted__"), "right"), "");
}

// Deciphered bytes must be UTF-8 as JavaScript's decodeURIComponent accepts it.
TEST(RunCipherTest, RejectsMalformedUtf8) {
    const std::string malformed[] = {
        "\x80",                  // continuation byte without a lead
        "\xC0\x80",              // overlong zero
        "\xC1\xBF",              // overlong
        "\xE0\x80\xAF",          // overlong slash
        "\xED\xA0\x80",          // surrogate U+D800
        "\xED\xBF\xBF",          // surrogate U+DFFF
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xF8\x88\x80\x80\x80",  // five-byte form
        "\xE6\xB5",              // cut short
        "ok\xFF",
    };
    for (const std::string& bytes : malformed) {
        EXPECT_EQ(RunCipher(SealUtf8(bytes, "p"), "p"), "") << "bytes of size " << bytes.size();
    }
}

TEST(RunCipherTest, ConvertsDecipheredTextToTheAnsiCodePage) {
    struct Case {
        std::string utf8;
        std::string ansi;
    } cases[] = {
        {"\xE6\xB5\x8B\xE8\xAF\x95", "测试"},
        {"\xE2\x82\xAC", "\x80"},  // the euro sign is 80 in code page 936
        {"a\xED\x95\x9C"
         "b",
         "a?b"},                           // a Hangul syllable, missing from GBK
        {"\xF0\x9F\x98\x80", "??"},        // beyond U+FFFF: two UTF-16 units
        {"\xF4\x8F\xBF\xBF", "??"},        // U+10FFFF is still valid
        {"\xEF\xBF\xBD", "?"},             // U+FFFD
        {std::string("ab\0cd", 5), "ab"},  // the text ends at a zero byte
        {std::string("\0x", 2), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCipher(SealUtf8(c.utf8, "p"), "p"), c.ansi) << c.ansi;
    }
}

TEST(RunCipherTest, ZeroByteEndsTextsAndKeys) {
    std::string cipherText = RunCipher(std::string("abc\0def", 7), std::string("key\0tail", 8), true);
    EXPECT_EQ(cipherText.size(), 4 * ((16 + 3 + 2) / 3));
    EXPECT_EQ(RunCipher(cipherText, "key"), "abc");
}

// A plain text or key that is not text of the code page cannot enter the cipher: the cipher's
// failure value.
TEST(RunCipherTest, UnconvertibleInputGivesMinusOne) {
    EXPECT_EQ(RunCipher("\xFF", "k", true), "-1");
    EXPECT_EQ(RunCipher("abc", std::string_view("\xFF"), true), "-1");
    EXPECT_EQ(RunCipher(RunCipher("abc", "k", true), std::string_view("\xFF")), "-1");
}

// Input without the container is deciphered under a random salt: whatever comes out, it is a
// value, not a crash, and it is never the text that was meant.
TEST(RunCipherTest, InputWithoutContainerNeverFails) {
    for (const char* text : {"abc", "not base64 at all!", "QUJD", "=", "中文", "U2FsdGVk"}) {
        std::string result = RunCipher(text, "k");
        EXPECT_NE(result, "-1") << text;
    }
}

}  // namespace
}  // namespace pellmar
