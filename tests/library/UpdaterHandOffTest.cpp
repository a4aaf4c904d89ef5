// The hand-off's command line and updater file, and the notice after a failed elevated start.
// The forced-update question asked before it.

#include "library/UpdaterHandOff.h"

#include <gtest/gtest.h>

#include <string>

#include "library/QuestionTexts.h"
#include "shared/Files.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

TEST(UpdaterParameters, QuotesWhatTheUpdaterWouldSplit) {
    struct Case {
        const char* programPath;
        const char* url;
        const char* parameters;
    };
    const Case cases[] = {
        {"C:\\x\\My App.exe", "  http://h/a b.exe　 ", "\"My App\" \"http://h/a b.exe\""},
        // The ideographic space is no separator for the updater: it stays, unquoted.
        {"C:\\x\\测试　软件.exe", "u", "测试　软件 u"},
        {"C:\\x\\demo.setup.exe", "u\t", "demo \"u\t\""},
        // An empty URL stays empty: the updater then reports the missing information.
        {"C:\\x\\client-shell.exe", "   ", "client-shell "},
        {"C:\\x\\a.exe", "http://h/\"x\".exe", "a http://h/%22x%22.exe"},
        {"C:\\x\\a.exe", "http://h/\"x y\".exe", "a \"http://h/%22x y%22.exe\""},
        // A trail byte of 0x20 is part of its character, not a space.
        {"C:\\x\\a\x81\x20.exe", "u", "a\x81\x20 u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programPath);
        EXPECT_EQ(UpdaterParameters(c.programPath, c.url), c.parameters);
    }
}

class UpdaterFile : public ::testing::Test {
  protected:
    testing::TestDirectory directory_;
};

TEST_F(UpdaterFile, IsWrittenWhenAbsentAndNeverReplaced) {
    const std::string image("MZ\0\x90 updater image", 19);
    UpdaterLaunch first = PrepareUpdaterLaunch(" u ", image, "C:\\x\\client-shell.exe", directory_.Path());
    EXPECT_TRUE(first.written);
    EXPECT_EQ(first.updaterPath, directory_.File("Pellmar.exe"));
    EXPECT_EQ(first.parameters, "client-shell u");
    EXPECT_EQ(testing::ReadTestFile(directory_.File("Pellmar.exe")), image);

    UpdaterLaunch second =
        PrepareUpdaterLaunch("u", "another image", "C:\\x\\client-shell.exe", directory_.Path());
    EXPECT_FALSE(second.written);
    EXPECT_EQ(testing::ReadTestFile(directory_.File("Pellmar.exe")), image);
}

TEST_F(UpdaterFile, AnyExistingFileOfThatNameStays) {
    const std::string path = directory_.File("x.bin");
    testing::WriteTestFile(path, "");
    EXPECT_FALSE(WriteFileIfAbsent(path, "new"));
    EXPECT_EQ(testing::ReadTestFile(path), "");
    EXPECT_FALSE(WriteFileIfAbsent(JoinPath(directory_.File("missing"), "x.bin"), "new"));
}

}  // namespace
}  // namespace pellmar

namespace pellmar {
namespace {

// After an elevated start that failed: a declined forced update still ends the program, but
// says why and what to do; one that could not be asked for lets the user go on, so that a user
// without administrator rights is never locked out at every start.
TEST(HandOffFailureNotice, SaysWhyAndEndsOnlyADeclinedForcedUpdate) {
    struct Case {
        bool forced;
        bool refused;
        bool endProgram;
        const char* saysWhatToDo;
    };
    const Case cases[] = {
        {true, true, true, "请在下次启动时同意以管理员身份更新"},
        {true, false, false, "请联系管理员安装新版本，现在继续使用当前版本"},
        {false, true, false, "没有获得管理员权限，软件升级失败。"},
        {false, false, false, "无法以管理员身份运行软件更新工具，软件升级失败。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "forced " << c.forced << ", refused " << c.refused);
        const HandOffFailureNotice notice = HandOffFailureNoticeFor(c.forced, c.refused);
        EXPECT_EQ(notice.endProgram, c.endProgram);
        EXPECT_STREQ(notice.title, "软件更新：");
        EXPECT_EQ(notice.text.rfind("软件安装在受保护的文件夹中，升级需要管理员权限。\r\n", 0), 0u);
        EXPECT_NE(notice.text.find(c.saysWhatToDo), std::string::npos);
    }
}

TEST(ForcedUpdateQuestion, DeciphersToItsWordsWithTheDefaultKey) {
    const QuestionText forced = ForcedUpdateQuestion();
    EXPECT_EQ(forced.title, "软件强制更新");
    EXPECT_EQ(forced.text, "发现软件的新版本，必须安装新版本后才能继续使用。\r\n是否现在更新？");
}

}  // namespace
}  // namespace pellmar
