/*
 * Checks the parts of preparing an update that need no network. These are the message for too few
 * command-line arguments, the file paths built from the application name and directory, and how a
 * URL fragment carrying a sha256 digest is read and stripped from the requested address.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/Files.h"
#include "updater/UpdateJob.h"

namespace pellmar {
namespace {

TEST(UpdateJobTest, MissingArgumentsHaveTheirMessages) {
    EXPECT_EQ(MissingArgumentsMessage(0), "软件更新工具不能单独运行。");
    // The same message as escaped bytes, so the test holds only when the literal above is encoded
    // with exactly these bytes.
    EXPECT_EQ(MissingArgumentsMessage(0),
              "\xC8\xED\xBC\xFE\xB8\xFC\xD0\xC2\xB9\xA4\xBE\xDF\xB2\xBB\xC4\xDC\xB5\xA5\xB6\xC0\xD4\xCB\xD0"
              "\xD0\xA1\xA3");
    EXPECT_EQ(MissingArgumentsMessage(1), "缺少重要更新信息，软件更新失败。");
    // Two or more arguments give an empty message.
    EXPECT_EQ(MissingArgumentsMessage(2), "");
    EXPECT_EQ(MissingArgumentsMessage(3), "");
}

TEST(UpdateJobTest, PathsFollowTheApplicationName) {
    const std::string directory = std::string("base") + kPathSeparator + "dir";
    const UpdateJob job = MakeUpdateJob("测试软件", "http://h/new.exe", directory);
    EXPECT_EQ(job.targetPath, directory + kPathSeparator + "测试软件.exe");
    // The temporary download sits beside the target, named after the target with ".tmp" added.
    EXPECT_EQ(job.tempPath, directory + kPathSeparator + "测试软件.exe.tmp");
    EXPECT_EQ(job.downloadAddress, "http://h/new.exe");
    EXPECT_FALSE(job.digestRequired);
    EXPECT_EQ(UpdatingLabelText("测试软件"),
              "\xB2\xE2\xCA\xD4\xC8\xED\xBC\xFE  \xC8\xED\xBC\xFE\xB8\xFC\xD0\xC2\xD6\xD0...");
}

TEST(UpdateJobTest, TheDigestFragmentIsReadAndNeverSent) {
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    UpdateJob job = MakeUpdateJob("app", "http://h/new.exe?v=2#sha256=" + digest, "d");
    // The query stays in the address; only the fragment is removed.
    EXPECT_EQ(job.downloadAddress, "http://h/new.exe?v=2");
    EXPECT_TRUE(job.digestRequired);
    ASSERT_TRUE(job.expectedDigest);
    EXPECT_EQ(job.expectedDigest, Sha256Of("abc"));

    job = MakeUpdateJob("app", "http://h/new.exe#SHA256=" + digest, "d");
    EXPECT_TRUE(job.expectedDigest);

    // A malformed digest still demands a check, which nothing can pass.
    job = MakeUpdateJob("app", "http://h/new.exe#sha256=" + digest.substr(2), "d");
    // digestRequired follows the presence of a sha256 key, while expectedDigest holds only a
    // digest that parses, so a digest missing two characters leaves it empty.
    EXPECT_TRUE(job.digestRequired);
    EXPECT_FALSE(job.expectedDigest);

    // A signed release's fragment: the digest is read beside the signature.
    job = MakeUpdateJob("app", "http://h/new.exe#sha256=" + digest + "&sig=AAAA", "d");
    EXPECT_EQ(job.downloadAddress, "http://h/new.exe");
    EXPECT_EQ(job.expectedDigest, Sha256Of("abc"));

    // Any other fragment is only left out of the request.
    job = MakeUpdateJob("app", "http://h/new.exe#section", "d");
    EXPECT_EQ(job.downloadAddress, "http://h/new.exe");
    // A fragment without a sha256 key is stripped but requires no check.
    EXPECT_FALSE(job.digestRequired);
}

}  // namespace
}  // namespace pellmar
