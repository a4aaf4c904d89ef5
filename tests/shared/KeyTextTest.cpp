// The text forms of keys: what OpenSSL writes for a key is read, what is written here is what
// OpenSSL writes, and every other layout is refused.

#include "shared/KeyText.h"

#include <gtest/gtest.h>

#include <string>

namespace pellmar {
namespace {

// The published test key of RFC 6979, A.2.5, as `openssl pkey` writes it: the private key file
// and the public key text (`openssl pkey -pubout -outform DER | base64 -w0`). It protects
// nothing.
constexpr char kOpenSslPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgya+p2EW6dRZrXCFX\n"
    "Z7HWk05Qw9s26JsSe4piKxIPZyGhRANCAARg/tS6JVqdMclh63TGNW1owEm4kjth\n"
    "+mzmaWIuYPKftnkD/hAIuLyZpBrp6VYovGTy8bIMLX6fUXejwpTURiKZ\n"
    "-----END PRIVATE KEY-----\n";
constexpr char kOpenSslPublicKeyText[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEYP7UuiVanTHJYet0xjVtaMBJuJI7Yfps5mliLmDyn7Z5A/"
    "4QCLi8maQa6elWKLxk8vGyDC1+"
    "n1F3o8KU1EYimQ==";

std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

TEST(KeyTextTest, AKeyWrittenByOpenSslReadsAndWritesBackTheSameText) {
    const std::optional<P256KeyPair> key = ParsePrivateKeyPem(kOpenSslPem);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->privateScalar[0], 0xC9);
    EXPECT_EQ(key->privateScalar[31], 0x21);
    EXPECT_EQ(key->publicKey[0], 0x60);
    EXPECT_EQ(key->publicKey[63], 0x99);
    EXPECT_EQ(PrivateKeyPem(*key), kOpenSslPem);
    EXPECT_EQ(PublicKeyText(key->publicKey), kOpenSslPublicKeyText);
    EXPECT_EQ(ParsePublicKeyText(kOpenSslPublicKeyText), key->publicKey);
}

TEST(KeyTextTest, ANewKeyRoundTripsThroughBothTexts) {
    const std::optional<P256KeyPair> key = GenerateP256KeyPair();
    ASSERT_TRUE(key);
    const std::optional<P256KeyPair> read = ParsePrivateKeyPem(PrivateKeyPem(*key));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->privateScalar, key->privateScalar);
    EXPECT_EQ(read->publicKey, key->publicKey);
    EXPECT_EQ(ParsePublicKeyText(PublicKeyText(key->publicKey)), key->publicKey);
}

TEST(KeyTextTest, WindowsLineEndsAndSurroundingBlanksAreAccepted) {
    std::string crlf;
    for (char c : std::string(kOpenSslPem)) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(ParsePrivateKeyPem(crlf));
    EXPECT_TRUE(ParsePublicKeyText(std::string(" ") + kOpenSslPublicKeyText + "\r\n"));
}

TEST(KeyTextTest, OtherLayoutsAreRefused) {
    const std::string text = kOpenSslPublicKeyText;
    const std::string publicCases[] = {
        "",
        text.substr(0, text.size() - 4),                           // cut short
        text + "AAAA",                                             // too long
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQgDQgAE" + text.substr(36),  // another curve (prime256v1 -> ...08)
        "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAD" + text.substr(36),  // not an uncompressed point
        text.substr(0, 40) + "*" + text.substr(41),                // not Base64
        text.substr(0, text.size() - 2),                           // padding missing
    };
    for (const std::string& bad : publicCases) {
        EXPECT_FALSE(ParsePublicKeyText(bad)) << bad;
    }

    const std::string pem = kOpenSslPem;
    const std::string privateCases[] = {
        "",
        pem.substr(0, pem.find("-----END")),                                                  // no end line
        "-----BEGIN EC PRIVATE KEY-----" + pem.substr(27),                                    // another label
        ReplaceFirst(pem, "MIGHAgEAMBMG", "MIGHAgEBMBMG"),                                    // version 1
        ReplaceFirst(pem, "+mzmaWIuYPKftnkD/hAIuLyZpBrp6VYovGTy8bIMLX6fUXejwpTURiKZ\n", ""),  // cut short
    };
    for (const std::string& bad : privateCases) {
        EXPECT_FALSE(ParsePrivateKeyPem(bad)) << bad;
    }
}

}  // namespace
}  // namespace pellmar
