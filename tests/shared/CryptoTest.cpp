// Known answers for the cipher's building blocks: MD5 (RFC 1321), RC4, Base64 (RFC 4648) and the
// lenient Base64 decoding.

#include "shared/Crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace pellmar {
namespace {

std::string Md5Hex(std::string_view bytes) {
    Md5Digest digest = Md5Of(bytes);
    return HexText(digest.data(), digest.size());
}

TEST(Md5Test, Rfc1321TestSuite) {
    struct Case {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.digest) << "input \"" << c.input << "\"";
    }
}

// Feeding the bytes in pieces must not change the digest, whatever the piece sizes are
// relative to the 64-byte block and the 56-byte padding boundary.
TEST(Md5Test, PiecewiseUpdatesGiveTheSameDigest) {
    std::string input;
    for (int k = 0; k < 300; ++k) {
        input += static_cast<char>(k * 7 + 3);
    }
    for (std::size_t total : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
        std::string_view bytes = std::string_view(input).substr(0, total);
        for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u}) {
            Md5 md5;
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                md5.Update(bytes.substr(at, piece));
            }
            Md5Digest digest = md5.Final();
            EXPECT_EQ(HexText(digest.data(), digest.size()), Md5Hex(bytes))
                << "total " << total << ", piece " << piece;
        }
    }
}

std::string Rc4Hex(std::string_view key, std::string_view plain) {
    std::string bytes(plain);
    Rc4(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())
        .Apply(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    return HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(Rc4Test, PublishedVectors) {
    EXPECT_EQ(Rc4Hex("Key", "Plaintext"), "bbf316e8d940af0ad3");
    EXPECT_EQ(Rc4Hex("Wiki", "pedia"), "1021bf0420");
    EXPECT_EQ(Rc4Hex("Secret", "Attack at dawn"), "45a01f645fc35b383552544b9bf5");
}

// RFC 6229, key length 256 bits, key 01 02 ... 20: the first 16 keystream bytes.
TEST(Rc4Test, Rfc6229With32ByteKey) {
    std::string key;
    for (int k = 1; k <= 32; ++k) {
        key += static_cast<char>(k);
    }
    EXPECT_EQ(Rc4Hex(key, std::string(16, '\0')), "eaa6bd25880bf93d3f5d1e4ca2611d91");
}

TEST(Rc4Test, ApplyingTwiceRestoresAndPiecesContinueTheKeystream) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    const std::string plain = "The keystream continues across calls.";
    std::string whole = plain;
    Rc4(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())
        .Apply(reinterpret_cast<std::uint8_t*>(whole.data()), whole.size());
    std::string pieces = plain;
    Rc4 rc4(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    rc4.Apply(reinterpret_cast<std::uint8_t*>(pieces.data()), 5);
    rc4.Apply(reinterpret_cast<std::uint8_t*>(pieces.data()) + 5, pieces.size() - 5);
    EXPECT_EQ(pieces, whole);
    Rc4(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())
        .Apply(reinterpret_cast<std::uint8_t*>(whole.data()), whole.size());
    EXPECT_EQ(whole, plain);
}

// OpenSSL's EVP_BytesToKey(MD5, 1 round) for a 32-byte key is D1 || D2 with
// D1 = MD5(password || salt) and D2 = MD5(D1 || password || salt).
TEST(DeriveRc4KeyTest, IsTwoChainedMd5Digests) {
    const std::uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string password = "80706";
    const std::string saltText(reinterpret_cast<const char*>(salt), 8);
    Md5Digest d1 = Md5Of(password + saltText);
    Md5Digest d2 = Md5Of(std::string(reinterpret_cast<const char*>(d1.data()), 16) + password + saltText);
    Rc4Key key = DeriveRc4Key(password, salt);
    EXPECT_EQ(HexText(key.data(), 16), HexText(d1.data(), 16));
    EXPECT_EQ(HexText(key.data() + 16, 16), HexText(d2.data(), 16));
}

TEST(Base64Test, Rfc4648Vectors) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64DecodeLenient(c.text), c.bytes);
    }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
    std::string bytes;
    for (int k = 0; k < 256; ++k) {
        bytes += static_cast<char>(k);
    }
    std::string text = Base64Encode(bytes);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(Base64DecodeLenient(text), bytes);
}

TEST(Base64Test, StrictDecodingTakesExactlyWhatWasEncoded) {
    std::string bytes;
    for (int k = 0; k < 256; ++k) {
        bytes += static_cast<char>(255 - k);
    }
    for (std::size_t size : {0u, 1u, 2u, 3u, 64u, 256u}) {
        const std::string_view piece = std::string_view(bytes).substr(0, size);
        EXPECT_EQ(Base64DecodeStrict(Base64Encode(piece), Base64Form::kStandard), piece) << size;
        EXPECT_EQ(Base64DecodeStrict(Base64Encode(piece, Base64Form::kUrl), Base64Form::kUrl), piece) << size;
    }
    // The URL form: "-" and "_" for "+" and "/", no padding.
    EXPECT_EQ(Base64Encode("\xFB\xFF", Base64Form::kUrl), "-_8");
    EXPECT_EQ(Base64Encode("\xFB\xFF"), "+/8=");

    struct Case {
        const char* text;
        Base64Form form;
    } refused[] = {
        {"Zm9vYg", Base64Form::kStandard},    // padding missing
        {"Zm9vYg=", Base64Form::kStandard},   // padding short
        {"Zm9v=Yg=", Base64Form::kStandard},  // padding inside
        {"Zm9vYh==", Base64Form::kStandard},  // unused bits set: "Zm9vYg==" is the one text of "foob"
        {"Zm 9v", Base64Form::kStandard},     // a blank
        {"-_8=", Base64Form::kStandard},      // the URL alphabet
        {"+/8", Base64Form::kUrl},            // the standard alphabet
        {"Zm9vYg==", Base64Form::kUrl},       // padding in the URL form
        {"Zm9vY", Base64Form::kUrl},          // a last group of one character
        {"Zm9vYh", Base64Form::kUrl},         // unused bits set
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(Base64DecodeStrict(c.text, c.form)) << c.text;
    }
}

// The lenient rule: stop at the first "=", a short last group gives what it can, a character
// outside the alphabet counts as 0 instead of being skipped or rejected. The expected bytes are
// those crypto-js gives for the same texts.
TEST(Base64Test, LenientDecoding) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"Zm9vYg", "foob"},  // missing padding
        {"Zm9vY", "foo"},    // a single last character gives nothing
        {"Zm9vYmF",
         "foob"
         "a"},               // three characters give two bytes
        {"Zm=9vYmFy", "f"},  // everything after the first "=" is ignored
        {"=Zm9v", ""},
        {"Zm 9v", "f`="},  // the space counts as 0 and spoils its neighbours
        {"Zm\n9v", "f`="},
        {"Zm9v\r\nYmFy", std::string("foo\x00\x06\x26\x17", 7)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Base64DecodeLenient(c.text), c.bytes) << "text \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace pellmar
