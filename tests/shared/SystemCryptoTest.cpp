// SHA-256 and ECDSA P-256 of the system's library (OpenSSL natively, CNG in the Windows build
// under Wine): published answers, so that both back-ends are shown to compute the standard
// functions, and the failures that must stay failures.

#include "shared/SystemCrypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

std::string HexOf(std::optional<Sha256Digest> digest) {
    return digest ? DigestToHex(*digest) : "<failed>";
}

template <std::size_t N>
std::array<std::uint8_t, N> BytesFromHex(std::string_view hex) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    return bytes;
}

TEST(Sha256Test, PublishedVectors) {
    EXPECT_EQ(HexOf(Sha256Of("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HexOf(Sha256Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(HexOf(Sha256Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256Test, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    // One million "a", fed in pieces that straddle the 64-byte blocks.
    Sha256 hash;
    const std::string piece(999, 'a');
    for (int i = 0; i < 1000; ++i) {
        hash.Update(piece);
    }
    hash.Update(std::string(1000, 'a'));
    EXPECT_EQ(HexOf(hash.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Lengths around the padding boundary (55, 56, 63, 64 bytes) split byte by byte.
    for (std::size_t length : {55u, 56u, 63u, 64u, 65u}) {
        const std::string text(length, 'x');
        Sha256 split;
        for (char c : text) {
            split.Update(std::string_view(&c, 1));
        }
        EXPECT_EQ(split.Finish(), Sha256Of(text)) << length;
    }
}

TEST(Sha256Test, FileDigestReadsTheWholeFileAndFailsForAMissingOne) {
    testing::TestDirectory directory;
    const std::string path = directory.File("program.exe");
    const std::string content = testing::SampleBody(200000);  // several of the 64 KiB pieces
    testing::WriteTestFile(path, content);
    EXPECT_EQ(FileDigest(path), Sha256Of(content));
    EXPECT_FALSE(FileDigest(directory.File("missing.exe")));
}

TEST(Sha256Test, HexDigestsReadInEitherCaseAndOnlyWhole) {
    const std::string hex = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    ASSERT_TRUE(DigestFromHex(hex));
    EXPECT_EQ(DigestFromHex(hex), Sha256Of("abc"));
    EXPECT_FALSE(DigestFromHex(hex.substr(1)));
    EXPECT_FALSE(DigestFromHex(hex + "0"));
    EXPECT_FALSE(DigestFromHex("g" + hex.substr(1)));
    EXPECT_FALSE(DigestFromHex(""));
}

// The key and the deterministic signature of RFC 6979, A.2.5 (P-256, SHA-256, message
// "sample"). The key is a published test key and protects nothing.
const P256PublicKey kRfcPublicKey = BytesFromHex<64>(
    "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
const P256Signature kRfcSignature = BytesFromHex<64>(
    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");

TEST(EcdsaP256Test, APublishedSignatureVerifiesAndAnyChangeBreaksIt) {
    const Sha256Digest digest = *Sha256Of("sample");
    EXPECT_TRUE(VerifyP256Digest(kRfcPublicKey, digest, kRfcSignature));

    EXPECT_FALSE(VerifyP256Digest(kRfcPublicKey, *Sha256Of("samplf"), kRfcSignature));
    for (std::size_t byte : {0u, 31u, 32u, 63u}) {
        P256Signature flipped = kRfcSignature;
        flipped[byte] ^= 0x01;
        EXPECT_FALSE(VerifyP256Digest(kRfcPublicKey, digest, flipped)) << "signature byte " << byte;
    }
    P256Signature zero{};
    EXPECT_FALSE(VerifyP256Digest(kRfcPublicKey, digest, zero));
    // A public key off the curve is refused, not used.
    P256PublicKey offCurve = kRfcPublicKey;
    offCurve[63] ^= 0x01;
    EXPECT_FALSE(VerifyP256Digest(offCurve, digest, kRfcSignature));
}

// A failed library call reaches the program's failure log with the function's name and status;
// a signature that merely does not match is an answer and writes nothing. (Which calls fail on
// a key off the curve differs between the libraries, and Wine's import accepts one, so the
// failure is reported here directly.)
TEST(EcdsaP256Test, AFailedLibraryCallLeavesOneLineInTheFailureLog) {
    testing::TestDirectory directory;
    const FailureLog log = FailureLog::ToFile(directory.File("program.log"));
    SendCryptoFailuresTo(log);
    EXPECT_FALSE(VerifyP256Digest(kRfcPublicKey, *Sha256Of("sample"), P256Signature{}));
    EXPECT_FALSE(testing::TestFileExists(log.Path()));
    ReportCryptoFailure("BCryptVerifySignature", 0xC000000DUL);
    SendCryptoFailuresTo(FailureLog::ToStandardError());
    const std::string text = testing::ReadTestFile(log.Path());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(" BCryptVerifySignature: status 0xc000000d\n"), std::string::npos) << text;
}

TEST(EcdsaP256Test, NewKeysSignAndVerifyOnlyTheirOwnDigests) {
    const std::optional<P256KeyPair> first = GenerateP256KeyPair();
    const std::optional<P256KeyPair> second = GenerateP256KeyPair();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->publicKey, second->publicKey);
    EXPECT_NE(first->privateScalar, second->privateScalar);

    const Sha256Digest digest = *Sha256Of("program file");
    const std::optional<P256Signature> signature = SignP256Digest(*first, digest);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(VerifyP256Digest(first->publicKey, digest, *signature));
    EXPECT_FALSE(VerifyP256Digest(second->publicKey, digest, *signature));
    EXPECT_FALSE(VerifyP256Digest(first->publicKey, *Sha256Of("another file"), *signature));
    // Signatures are randomised; each one verifies.
    const std::optional<P256Signature> again = SignP256Digest(*first, digest);
    ASSERT_TRUE(again);
    EXPECT_TRUE(VerifyP256Digest(first->publicKey, digest, *again));
}

TEST(EcdsaP256Test, AKeyOfThePublishedScalarSignsForItsPublicKey) {
    P256KeyPair key;
    key.privateScalar = BytesFromHex<32>("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
    key.publicKey = kRfcPublicKey;
    const Sha256Digest digest = *Sha256Of("sample");
    const std::optional<P256Signature> signature = SignP256Digest(key, digest);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(VerifyP256Digest(kRfcPublicKey, digest, *signature));
}

}  // namespace
}  // namespace pellmar
