// With the author's public key, the client offers only updates signed for its own name, the
// record's version and the URL's digest; without one, it offers what it always did.

#include "client/UpdateTrust.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/KeyText.h"
#include "shared/UpdateSignature.h"

namespace pellmar {
namespace {

// Fixture with two freshly generated key pairs and one digest. The trust it builds holds only the
// first key's public text and the application name used by every case.
class UpdateTrustTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Key generation can fail, so this assertion stops the test before the bodies dereference
        // key_ and otherKey_.
        ASSERT_TRUE(key_ && otherKey_);
        trust_ = {PublicKeyText(key_->publicKey), "测试软件"};
    }

    // The URL of a release signed with `key` for this name and version.
    std::string SignedUrl(const P256KeyPair& key, const std::string& name, const std::string& version) const {
        const std::optional<P256Signature> signature = SignUpdate(key, name, version, digest_);
        // If signing fails, the URL has no fragment, so any case built from it expects nothing to
        // be offered instead of crashing.
        return signature ? "http://h/app.exe" + UpdateFragmentText(digest_, *signature) : "<not signed>";
    }

    // The record "测试软件□VERSION□FLAG□URL□info□".
    static std::string Record(const std::string& version, const std::string& flag, const std::string& url) {
        return "测试软件□" + version + "□" + flag + "□" + url + "□info□";
    }

    const std::optional<P256KeyPair> key_ = GenerateP256KeyPair();
    const std::optional<P256KeyPair> otherKey_ = GenerateP256KeyPair();
    // Dereferenced directly: the fixture relies on hashing a fixed string to succeed.
    const Sha256Digest digest_ = *Sha256Of("version 1.6 of the program");
    UpdateTrust trust_;
};

TEST_F(UpdateTrustTest, OnlyARecordSignedForThisNameVersionAndFileIsOffered) {
    const std::string signedUrl = SignedUrl(*key_, "测试软件", "1.6");
    std::string otherDigestUrl = signedUrl;
    // find returns the index of '#', and adding 8 skips the eight characters of "#sha256=" to land
    // on the first digest digit. Flipping its low bit keeps the fragment well formed but no longer
    // matching the signature.
    otherDigestUrl[otherDigestUrl.find("#sha256=") + 8] ^= 1;  // one hexadecimal digit changed
    struct Case {
        const char* what;
        std::string version;
        std::string url;
        bool offered;
    } cases[] = {
        {"signed", "1.6", signedUrl, true},
        {"version changed", "1.7", signedUrl, false},
        {"digest changed", "1.6", otherDigestUrl, false},
        {"signature cut short", "1.6", signedUrl.substr(0, signedUrl.size() - 1), false},
        {"signed by another key", "1.6", SignedUrl(*otherKey_, "测试软件", "1.6"), false},
        {"signed for another application", "1.6", SignedUrl(*key_, "其它软件", "1.6"), false},
        {"digest without signature", "1.6", signedUrl.substr(0, signedUrl.find("&sig=")), false},
        {"unsigned", "1.6", "http://h/app.exe", false},
    };
    // Each case is checked three ways: the direct check, the forced start-up update (flag "1") and
    // the manual button (flag "0"). The installed version 1.5 is older than both 1.6 and 1.7, so
    // only trust decides the outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MayOfferUpdate(trust_, c.version, c.url), c.offered);

        // Forced at start-up: offered, or the main window opens instead.
        const StartupCheckResult forced =
            WithTrustedForcedUpdate(DecideStartupUpdate(Record(c.version, "1", c.url), "1.5"), trust_);
        EXPECT_EQ(forced.forcedUpdateUrl.has_value(), c.offered);
        // The record text must reach the display whether or not the forced update is withheld.
        EXPECT_NE(forced.recordDisplayText, "");

        // By the manual button: the question, or the message that it could not be verified.
        const std::vector<std::string> fields =
            SplitDisplayFields(DecideStartupUpdate(Record(c.version, "0", c.url), "1.5").recordDisplayText);
        EXPECT_EQ(DecideTrustedManualUpdate(fields, "1.5", trust_),
                  c.offered ? ManualUpdateStep::kAsk : ManualUpdateStep::kNotVerified);
    }
}

TEST_F(UpdateTrustTest, TheOtherAnswersOfTheButtonStay) {
    const std::string unsignedUrl = "http://h/app.exe";
    auto manual = [&](const std::string& record) {
        return DecideTrustedManualUpdate(
            SplitDisplayFields(DecideStartupUpdate(record, "1.5").recordDisplayText), "1.5", trust_);
    };
    // All three records carry an unsigned URL, so these answers show that trust does not turn them
    // into kNotVerified: same version, empty flag, empty record.
    EXPECT_EQ(manual(Record("1.5", "0", unsignedUrl)), ManualUpdateStep::kAlreadyLatest);
    EXPECT_EQ(manual(Record("1.6", "", unsignedUrl)), ManualUpdateStep::kNothing);
    EXPECT_EQ(manual(""), ManualUpdateStep::kNoRecord);
}

TEST_F(UpdateTrustTest, WithoutAKeyEveryUpdateIsOfferedAsBefore) {
    // A default-constructed UpdateTrust has no key, so every check passes, even the bare URL "u"
    // in the manual case.
    const UpdateTrust none;
    EXPECT_TRUE(MayOfferUpdate(none, "1.6", "http://h/app.exe"));
    EXPECT_TRUE(
        WithTrustedForcedUpdate(DecideStartupUpdate(Record("1.6", "1", "http://h/app.exe"), "1.5"), none)
            .forcedUpdateUrl);
    EXPECT_EQ(DecideTrustedManualUpdate(
                  SplitDisplayFields(DecideStartupUpdate(Record("1.6", "0", "u"), "1.5").recordDisplayText),
                  "1.5", none),
              ManualUpdateStep::kAsk);
}

TEST_F(UpdateTrustTest, AKeyTextThatIsNotAKeyOffersNothing) {
    // A key text that does not parse rejects even a correctly signed URL, rather than offering
    // everything as the keyless trust does.
    const UpdateTrust broken{"not a key", "测试软件"};
    EXPECT_FALSE(MayOfferUpdate(broken, "1.6", SignedUrl(*key_, "测试软件", "1.6")));
}

}  // namespace
}  // namespace pellmar
