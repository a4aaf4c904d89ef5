// The copy's client id: made once, kept in the user's folder, the same at every start, and a
// damaged or missing file never stops a check.

#include "shared/ClientIdentity.h"

#include <gtest/gtest.h>

#include "shared/Files.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

TEST(ClientIdentityTest, AnIdIsMadeOnceAndKeptPerApplication) {
    testing::TestDirectory directory;
    const std::string folder = directory.File("Pellmar");
    const std::string id = ClientIdIn(folder, "测试软件");
    ASSERT_TRUE(IsClientId(id)) << id;
    EXPECT_EQ(ClientIdIn(folder, "测试软件"), id);
    EXPECT_EQ(ReadWholeFile(JoinPath(folder, FileSystemName("测试软件.client-id"))), id + "\r\n");
    const std::string other = ClientIdIn(folder, "other");
    EXPECT_TRUE(IsClientId(other));
    EXPECT_NE(other, id);
}

TEST(ClientIdentityTest, NamesThatAreNoPlainFileNameAreKeptUnderTheirDigest) {
    testing::TestDirectory directory;
    for (const char* name : {"a/b", "c:\\d", "", " padded ", "trailing.", "what?"}) {
        const std::string id = ClientIdIn(directory.Path(), name);
        ASSERT_TRUE(IsClientId(id)) << name;
        EXPECT_EQ(ClientIdIn(directory.Path(), name), id) << name;
    }
    // Nothing was written outside the folder, and no file carries a name with those characters.
    EXPECT_FALSE(PathExists(directory.File("a")));
    EXPECT_FALSE(PathExists(directory.File("what?.client-id")));
}

TEST(ClientIdentityTest, ADamagedFileIsReplacedAndAFolderThatCannotBeMadeGivesNoId) {
    testing::TestDirectory directory;
    testing::WriteTestFile(directory.File("app.client-id"), "not an id");
    const std::string id = ClientIdIn(directory.Path(), "app");
    ASSERT_TRUE(IsClientId(id));
    EXPECT_EQ(ClientIdIn(directory.Path(), "app"), id);
    // A file where the folder should be.
    testing::WriteTestFile(directory.File("blocked"), "");
    EXPECT_EQ(ClientIdIn(directory.File("blocked"), "app"), "");
}

}  // namespace
}  // namespace pellmar
