// Signed updates: the message layout is fixed, a signature verifies only for its own name,
// version, digest and key, and the fragment is read strictly.

#include "shared/UpdateSignature.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/KeyText.h"

namespace pellmar {
namespace {

// Sha256Of returns an optional that is dereferenced here, so this digest of "abc" is computed once
// when the program starts and shared by every test below.
const Sha256Digest kAbcDigest = *Sha256Of("abc");
// The 64 lowercase hex digits of kAbcDigest; the fragment test reads them back into exactly that
// digest.
constexpr char kAbcHex[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The published test key of RFC 6979, A.2.5 (it protects nothing), and a signature made with
// `openssl dgst -sha256 -sign` over the message of the name "测试软件" (GBK), the version
// "1.6" and the digest of "abc", written as r || s in the Base64 URL form.
constexpr char kTestPublicKeyText[] =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEYP7UuiVanTHJYet0xjVtaMBJuJI7Yfps5mliLmDyn7Z5A/"
    "4QCLi8maQa6elWKLxk8vGyDC1+"
    "n1F3o8KU1EYimQ==";
// 86 characters: the 64 bytes of r || s come to 512 bits, and 512 / 6 rounds up to 86 Base64 URL
// characters with no padding.
constexpr char kOpenSslSignature[] =
    "xHyBgjPPeoffiQq0f2F-PzFBDbaasBrap5XzaKMgvFRfHqIicGYOnxK5fJACl9N1EaDk3YdGV42ZGUWwsECJVA";

// The message is a header line, the name as GBK bytes, the version and the lowercase hex digest,
// each joined by a line feed, with no line feed at the end.
TEST(UpdateSignatureTest, TheMessageLayoutIsFixed) {
    const std::optional<std::string> message = SignedUpdateMessage("测试软件", "1.6", kAbcDigest);
    ASSERT_TRUE(message);
    // Four characters of name become eight bytes, two per character, between the header and the
    // version.
    EXPECT_EQ(*message,
              std::string("Pellmar signed update 1\n\xB2\xE2\xCA\xD4\xC8\xED\xBC\xFE\n1.6\n") + kAbcHex);
    // Pins the SHA-256 of the whole message, the value that `openssl dgst -sha256` hashed before
    // signing, so kOpenSslSignature stays bound to this exact layout.
    EXPECT_EQ(DigestToHex(*Sha256Of(*message)),
              "f0c66e86541d29b7fadb6a2402ac674057aa8e422152743c02f99af383a27876");
    // The version text counts byte for byte: "1.60" is another message than "1.6".
    EXPECT_NE(SignedUpdateMessage("测试软件", "1.60", kAbcDigest), message);
    // A line feed would let ("a\nb", "c") and ("a", "b\nc") share one message.
    EXPECT_FALSE(SignedUpdateMessage("a\nb", "c", kAbcDigest));
    // SignedUpdateMessage returns no value when the name or the version holds a line feed, rather
    // than building an ambiguous message.
    EXPECT_FALSE(SignedUpdateMessage("a", "b\nc", kAbcDigest));
}

TEST(UpdateSignatureTest, ASignatureMadeByOpenSslVerifies) {
    const std::string url = std::string("http://h/app.exe#sha256=") + kAbcHex + "&sig=" + kOpenSslSignature;
    // A signature from an outside tool is accepted only if the message bytes, the hashing and the
    // r || s decoding all match what OpenSSL did.
    EXPECT_EQ(VerifyUpdate(kTestPublicKeyText, "测试软件", "1.6", url), UpdateVerdict::kAccepted);
}

TEST(UpdateSignatureTest, OnlyTheSignedNameVersionDigestAndKeyAreAccepted) {
    // Fresh keys on each run, so no row depends on fixed signature bytes; the OpenSSL test covers
    // a fixed signature.
    const std::optional<P256KeyPair> key = GenerateP256KeyPair();
    const std::optional<P256KeyPair> otherKey = GenerateP256KeyPair();
    ASSERT_TRUE(key && otherKey);
    const std::string publicKey = PublicKeyText(key->publicKey);
    const std::optional<P256Signature> signature = SignUpdate(*key, "测试软件", "1.6", kAbcDigest);
    ASSERT_TRUE(signature);
    const std::string fragment = UpdateFragmentText(kAbcDigest, *signature);
    // 1 for "#", 7 for "sha256=", 64 hex digits, 5 for "&sig=" and 86 signature characters: 163 in
    // all.
    ASSERT_EQ(fragment.size(), 1 + 7 + 64 + 5 + 86u);
    const std::string url = "http://h/app.exe" + fragment;
    // find gives the index of "&" in "&sig="; adding 5 skips the parameter name and leaves only
    // the 86 signature characters.
    const std::string signatureText = fragment.substr(fragment.find("&sig=") + 5);
    // A well-formed digest of other content, so the "another digest" and "two digests" rows differ
    // in value only, not in form.
    const std::string otherDigestHex = DigestToHex(*Sha256Of("abd"));

    // Each row pairs one set of inputs with the verdict they must give; `what` names the row when
    // it fails.
    struct Case {
        const char* what;
        std::string publicKey;
        std::string name;
        std::string version;
        std::string url;
        UpdateVerdict verdict;
    } cases[] = {
        {"as signed", publicKey, "测试软件", "1.6", url, UpdateVerdict::kAccepted},
        {"parameter names in capitals", publicKey, "测试软件", "1.6",
         "http://h/app.exe#SHA256=" + std::string(kAbcHex) + "&SIG=" + signatureText,
         UpdateVerdict::kAccepted},
        {"other parameters around", publicKey, "测试软件", "1.6",
         "http://h/app.exe#x=1&" + fragment.substr(1) + "&y", UpdateVerdict::kAccepted},
        {"another name", publicKey, "测试软件2", "1.6", url, UpdateVerdict::kSignatureMismatch},
        {"another version", publicKey, "测试软件", "1.7", url, UpdateVerdict::kSignatureMismatch},
        {"the same version written otherwise", publicKey, "测试软件", "1.60", url,
         UpdateVerdict::kSignatureMismatch},
        {"another digest", publicKey, "测试软件", "1.6",
         "http://h/app.exe#sha256=" + otherDigestHex + "&sig=" + signatureText,
         UpdateVerdict::kSignatureMismatch},
        {"another key", PublicKeyText(otherKey->publicKey), "测试软件", "1.6", url,
         UpdateVerdict::kSignatureMismatch},
        {"a signature cut short", publicKey, "测试软件", "1.6", url.substr(0, url.size() - 2),
         UpdateVerdict::kInvalidSignature},
        {"a signature one character longer", publicKey, "测试软件", "1.6", url + "A",
         UpdateVerdict::kInvalidSignature},
        {"a signature in standard Base64", publicKey, "测试软件", "1.6",
         "http://h/app.exe#sha256=" + std::string(kAbcHex) + "&sig=" + std::string(86, '+'),
         UpdateVerdict::kInvalidSignature},
        {"a signature that is not Base64", publicKey, "测试软件", "1.6",
         "http://h/app.exe#sha256=" + std::string(kAbcHex) + "&sig=" + std::string(86, '%'),
         UpdateVerdict::kInvalidSignature},
        {"an empty signature", publicKey, "测试软件", "1.6",
         "http://h/app.exe#sha256=" + std::string(kAbcHex) + "&sig=", UpdateVerdict::kInvalidSignature},
        {"two signatures", publicKey, "测试软件", "1.6", url + "&sig=" + signatureText,
         UpdateVerdict::kInvalidSignature},
        {"no signature", publicKey, "测试软件", "1.6", "http://h/app.exe#sha256=" + std::string(kAbcHex),
         UpdateVerdict::kNoSignature},
        {"no fragment", publicKey, "测试软件", "1.6", "http://h/app.exe", UpdateVerdict::kNoDigest},
        {"the digest's name changed", publicKey, "测试软件", "1.6",
         "http://h/app.exe#xha256=" + fragment.substr(8), UpdateVerdict::kNoDigest},
        {"a digest cut short", publicKey, "测试软件", "1.6",
         "http://h/app.exe#sha256=" + std::string(kAbcHex).substr(1) + "&sig=" + signatureText,
         UpdateVerdict::kInvalidDigest},
        {"two digests", publicKey, "测试软件", "1.6", url + "&sha256=" + otherDigestHex,
         UpdateVerdict::kInvalidDigest},
        {"a version with a line feed", publicKey, "测试软件", "1.6\n", url, UpdateVerdict::kUnsignableText},
        {"no key", "", "测试软件", "1.6", url, UpdateVerdict::kInvalidPublicKey},
        {"a key cut short", publicKey.substr(0, 100), "测试软件", "1.6", url,
         UpdateVerdict::kInvalidPublicKey},
    };
    // Cutting two characters leaves 84 and adding "A" makes 87, and both give kInvalidSignature
    // rather than a mismatch, so the signature text must be exactly 86 URL-alphabet characters;
    // "+" and "%" rows fail on the alphabet alone.
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyUpdate(c.publicKey, c.name, c.version, c.url), c.verdict) << c.what;
    }
    // SignUpdate refuses the same line-feed version that VerifyUpdate reports as kUnsignableText.
    EXPECT_FALSE(SignUpdate(*key, "测试软件", "1.6\n", kAbcDigest));
}

// hasDigest tells whether a "sha256" parameter is named at all, while digest has a value only when
// its text is exactly 64 hex digits in either case.
TEST(UpdateSignatureTest, TheFragmentGivesTheDigestThatTheDownloadMustMatch) {
    struct Case {
        const char* url;
        bool hasDigest;
        bool digestRead;
        // The raw text of "sig", with no Base64 check: the "xyz" row gets "xyz" back unchanged.
        std::optional<std::string> signature;
    } cases[] = {
        {"http://h/a.exe", false, false, std::nullopt},
        {"http://h/a.exe#section", false, false, std::nullopt},
        {"http://h/a.exe#sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true, true,
         std::nullopt},
        {"http://h/a.exe#sig=xyz&sha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
         true, true, "xyz"},
        {"http://h/a.exe#sha256=ba7816bf", true, false, std::nullopt},
        {"http://h/a.exe#sha256", true, false, std::nullopt},
        {"http://h/a.exe#sha2567=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false,
         false, std::nullopt},
        // Only the first "#" starts the fragment; the second belongs to the digest's value.
        {"http://h/a.exe#x#sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false,
         false, std::nullopt},
    };
    // Parameter names must match whole ("sha2567" is not "sha256"), parameters may come in any
    // order, and "#section" alone names no digest.
    for (const Case& c : cases) {
        const UpdateFragment fragment = ParseUpdateFragment(c.url);
        EXPECT_EQ(fragment.hasDigest, c.hasDigest) << c.url;
        EXPECT_EQ(fragment.digest.has_value(), c.digestRead) << c.url;
        if (c.digestRead) {
            // The uppercase hex row decodes to the same digest as the lowercase one.
            EXPECT_EQ(fragment.digest, kAbcDigest) << c.url;
        }
        EXPECT_EQ(fragment.signature, c.signature) << c.url;
    }
}

// The name and version that the signature covers travel in the fragment for the updater: they
// are added where missing, never twice, and come back byte for byte (GBK, "&", "#", spaces);
// the digest and signature stay as today's clients read them.
TEST(UpdateSignatureTest, TheSignedNameAndVersionTravelInTheFragment) {
    // Built on the OpenSSL signature so that the last check can verify against the fixed test key.
    const std::string signedFragment = std::string("#sha256=") + kAbcHex + "&sig=" + kOpenSslSignature;
    struct Case {
        std::string url;
        std::string name, version;
        std::string result;
    } cases[] = {
        {"http://h/a.exe", "app", "1.6", "http://h/a.exe#name=app&version=1.6"},
        {"http://h/a.exe#", "app", "1.6", "http://h/a.exe#name=app&version=1.6"},
        {"http://h/a.exe" + signedFragment, "测试软件", "1.6",
         "http://h/a.exe" + signedFragment + "&name=%B2%E2%CA%D4%C8%ED%BC%FE&version=1.6"},
        {"http://h/a.exe#sig=x&", "a&b #c", "2 beta",
         "http://h/a.exe#sig=x&name=a%26b%20%23c&version=2%20beta"},
        // What the fragment already names stays as it is.
        {"http://h/a.exe#version=1.7", "app", "1.6", "http://h/a.exe#version=1.7&name=app"},
        {"http://h/a.exe#name=x&version=1.7", "app", "1.6", "http://h/a.exe#name=x&version=1.7"},
    };
    // Name and version are appended after existing parameters with "&", a bare "#" or trailing "&"
    // is not doubled, and GBK bytes, "&", "#" and spaces become "%" with two uppercase hex digits.
    for (const Case& c : cases) {
        const std::string url = WithSignedNameAndVersion(c.url, c.name, c.version);
        EXPECT_EQ(url, c.result) << c.url;
        const UpdateFragment fragment = ParseUpdateFragment(url);
        // Adding name and version must leave the signature and digest that the input URL gave
        // unchanged.
        EXPECT_EQ(fragment.signature, ParseUpdateFragment(c.url).signature) << c.url;
        EXPECT_EQ(fragment.digest, ParseUpdateFragment(c.url).digest) << c.url;
    }
    // cases[3] is the row whose name holds "&", " " and "#"; parsing undoes the percent escaping
    // byte for byte.
    const UpdateFragment read = ParseUpdateFragment(cases[3].result);
    EXPECT_EQ(read.name, "a&b #c");
    EXPECT_EQ(read.version, "2 beta");
    // Given twice, neither counts; a "%" without two digits stays.
    EXPECT_EQ(ParseUpdateFragment("http://h/a.exe#version=1&version=2").version, "");
    // "%" followed by fewer than two more characters is kept as a literal "%".
    EXPECT_EQ(ParseUpdateFragment("http://h/a.exe#name=100%&version=%4").name, "100%");
    // The URL the updater is given verifies as the bare signed URL does.
    const std::string url = WithSignedNameAndVersion("http://h/a.exe" + signedFragment, "测试软件", "1.6");
    // The version is taken from the fragment itself, and the added name and version parameters do
    // not disturb verification, just as other unrelated parameters do not.
    EXPECT_EQ(VerifyUpdate(kTestPublicKeyText, "测试软件", *ParseUpdateFragment(url).version, url),
              UpdateVerdict::kAccepted);
}

}  // namespace
}  // namespace pellmar
