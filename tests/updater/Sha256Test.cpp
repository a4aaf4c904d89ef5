/*
 * Checks the SHA-256 helpers: one-shot digests against known vectors, incremental hashing that
 * must give the same digest however the input is split, and parsing of hex digests.
 */
#include <gtest/gtest.h>

#include <string>

#include "updater/Sha256.h"

namespace pellmar {
namespace {

TEST(Sha256Test, PublishedVectors) {
    EXPECT_EQ(DigestToHex(Sha256Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(DigestToHex(Sha256Of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(DigestToHex(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// 999 is not a multiple of 64, so piece boundaries fall at changing offsets inside the blocks;
// 1000 pieces of 999 plus one of 1000 make exactly one million bytes.
TEST(Sha256Test, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    // One million "a", fed in pieces that straddle the 64-byte blocks.
    Sha256 hash;
    const std::string piece(999, 'a');
    for (int i = 0; i < 1000; ++i) {
        hash.Update(piece);
    }
    hash.Update(std::string(1000, 'a'));
    EXPECT_EQ(DigestToHex(hash.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Lengths around the padding boundary (55, 56, 63, 64 bytes) split byte by byte.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u}) {
        // 55 bytes leave just enough room in one block for the padding byte and the 8-byte length,
        // while 56 need a second block; 64 and 65 fill or pass a whole block.
        const std::string text(length, 'x');
        Sha256 split;
        for (char c : text) {
            split.Update(std::string_view(&c, 1));
        }
        EXPECT_EQ(split.Finish(), Sha256Of(text)) << length;
    }
}

// Upper-case hex is accepted, while a string one character short, one with an extra character, one
// with a non-hex character or an empty string each give no digest.
TEST(Sha256Test, HexDigestsReadInEitherCaseAndOnlyWhole) {
    const std::string hex = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    ASSERT_TRUE(DigestFromHex(hex));
    EXPECT_EQ(*DigestFromHex(hex), Sha256Of("abc"));
    EXPECT_FALSE(DigestFromHex(hex.substr(1)));
    EXPECT_FALSE(DigestFromHex(hex + "0"));
    EXPECT_FALSE(DigestFromHex("g" + hex.substr(1)));
    EXPECT_FALSE(DigestFromHex(""));
}

}  // namespace
}  // namespace pellmar
