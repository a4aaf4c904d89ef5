// With the author's public key, the library offers only updates signed for the program's own
// name, the record's version and the URL's digest; without one, it offers what it always did.

#include "library/UpdateTrust.h"

#include <gtest/gtest.h>

#include <string>

#include "library/RecordFill.h"
#include "shared/KeyText.h"
#include "shared/UpdateSignature.h"

namespace pellmar {
namespace {

class UpdateTrustTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(key_ && otherKey_);
        trust_ = {PublicKeyText(key_->publicKey), "测试软件"};
    }

    // The URL of a release signed with `key` for this name and version.
    std::string SignedUrl(const P256KeyPair& key, const std::string& name, const std::string& version) const {
        const std::optional<P256Signature> signature = SignUpdate(key, name, version, digest_);
        return signature ? "http://h/app.exe" + UpdateFragmentText(digest_, *signature) : "<not signed>";
    }

    // The record "测试软件□VERSION□FLAG□URL□info□".
    static std::string Record(const std::string& version, const std::string& flag, const std::string& url) {
        return "测试软件□" + version + "□" + flag + "□" + url + "□info□";
    }

    const std::optional<P256KeyPair> key_ = GenerateP256KeyPair();
    const std::optional<P256KeyPair> otherKey_ = GenerateP256KeyPair();
    const Sha256Digest digest_ = *Sha256Of("version 1.6 of the program");
    UpdateTrust trust_;
};

// The record the caller receives for a reply, judged with `trust`.
PellmarRecord FilledRecord(const std::string& reply, const UpdateTrust& trust) {
    library::RecordContext context;
    context.currentVersion = "1.5";
    context.trust = trust;
    PellmarRecord record;
    EXPECT_EQ(library::FillRecord({true, reply}, context, record), PELLMAR_OK);
    return record;
}

TEST_F(UpdateTrustTest, OnlyARecordSignedForThisNameVersionAndFileIsOffered) {
    const std::string signedUrl = SignedUrl(*key_, "测试软件", "1.6");
    std::string otherDigestUrl = signedUrl;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MayOfferUpdate(trust_, c.version, c.url), c.offered);

        // Forced at start-up: offered, or the main window opens instead.
        const StartupCheckResult forced =
            WithTrustedForcedUpdate(DecideStartupUpdate(Record(c.version, "1", c.url), "1.5"), trust_);
        EXPECT_EQ(forced.forcedUpdateUrl.has_value(), c.offered);

        // To the caller, who offers it by a button: the record says whether it may be offered,
        // whole or cut short after the URL.
        const PellmarRecord whole = FilledRecord(Record(c.version, "0", c.url), trust_);
        EXPECT_EQ(whole.isVerified, c.offered ? 1 : 0);
        EXPECT_EQ(whole.urlIsVerified, c.offered ? 1 : 0);
        const PellmarRecord cutShort = FilledRecord("测试软件□" + c.version + "□0□" + c.url, trust_);
        EXPECT_EQ(cutShort.isVerified, 0);
        EXPECT_EQ(cutShort.urlIsVerified, c.offered ? 1 : 0);
    }
}

TEST_F(UpdateTrustTest, WithoutAKeyEveryUpdateIsOfferedAsBefore) {
    const UpdateTrust none;
    EXPECT_TRUE(MayOfferUpdate(none, "1.6", "http://h/app.exe"));
    EXPECT_TRUE(
        WithTrustedForcedUpdate(DecideStartupUpdate(Record("1.6", "1", "http://h/app.exe"), "1.5"), none)
            .forcedUpdateUrl);
    EXPECT_EQ(FilledRecord(Record("1.6", "0", "u"), none).urlIsVerified, 1);
}

TEST_F(UpdateTrustTest, AKeyTextThatIsNotAKeyOffersNothing) {
    const UpdateTrust broken{"not a key", "测试软件"};
    EXPECT_FALSE(MayOfferUpdate(broken, "1.6", SignedUrl(*key_, "测试软件", "1.6")));
}

}  // namespace
}  // namespace pellmar
