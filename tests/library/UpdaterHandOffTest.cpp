// The hand-off's command line and updater file, and the notice after a failed elevated start.
// The forced-update question asked before it.

#include "library/UpdaterHandOff.h"

#include <gtest/gtest.h>

#include <optional>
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

// The updater beside the program holds exactly the carried image after every hand-off: an
// absent, empty (a power loss during its first write), older or damaged file is rewritten, an
// identical one is left alone, and a folder that cannot be written is reported.
TEST_F(UpdaterFile, IsRewrittenWheneverItDiffersFromTheCarriedOne) {
    const std::string image("MZ\0\x90 updater image", 19);
    const std::string path = directory_.File("Pellmar.exe");
    struct Case {
        const char* name;
        std::optional<std::string> before;
        UpdaterFileState state;
    } cases[] = {
        {"absent", std::nullopt, UpdaterFileState::kWritten},
        {"empty", "", UpdaterFileState::kWritten},
        {"an older updater", "MZ older updater", UpdaterFileState::kWritten},
        {"cut short", image.substr(0, 10), UpdaterFileState::kWritten},
        {"the same", image, UpdaterFileState::kUnchanged},
    };
    for (const Case& c : cases) {
        RemoveFile(path);
        if (c.before) {
            testing::WriteTestFile(path, *c.before);
        }
        const UpdaterLaunch launch =
            PrepareUpdaterLaunch(" u ", image, "C:\\x\\client-shell.exe", directory_.Path());
        EXPECT_EQ(launch.file, c.state) << c.name;
        EXPECT_EQ(launch.updaterPath, path);
        EXPECT_EQ(launch.parameters, "client-shell u");
        EXPECT_EQ(testing::ReadTestFile(path), image) << c.name;
        EXPECT_FALSE(PathExists(path + ".new")) << c.name;
    }
    EXPECT_EQ(PlaceUpdaterFile(JoinPath(directory_.File("missing"), "Pellmar.exe"), image),
              UpdaterFileState::kFailed);
}

// The settings reach the updater inside its image: the block after the marker is filled and
// everything else stays byte for byte; an image without exactly one block, or settings too
// large for it, give nothing.
TEST(UpdaterSettingsBlock, IsFilledInPlaceAndNowhereElse) {
    const std::string marker(kUpdaterSettingsMarker);
    const std::string block = marker + std::string(kUpdaterSettingsBlockSize - marker.size(), '\0');
    const std::string image = "MZ head" + block + "tail";
    const UpdaterSettings settings{"key", "http://h", "12345", "pw", "测试软件"};
    const std::optional<std::string> patched = WithUpdaterSettings(image, settings);
    ASSERT_TRUE(patched);
    ASSERT_EQ(patched->size(), image.size());
    EXPECT_EQ(patched->substr(0, 7 + marker.size()), "MZ head" + marker);
    EXPECT_EQ(patched->substr(patched->size() - 4), "tail");
    EXPECT_EQ(
        DecodeUpdaterSettings(patched->substr(7 + marker.size(), kUpdaterSettingsBlockSize - marker.size())),
        settings);
    // Filled once more, the new settings replace the old ones whole.
    const std::optional<std::string> again =
        WithUpdaterSettings(*patched, {"", "http://other", "1", "", "a"});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *WithUpdaterSettings(image, {"", "http://other", "1", "", "a"}));

    EXPECT_FALSE(WithUpdaterSettings("MZ no block", settings));
    EXPECT_FALSE(WithUpdaterSettings("MZ" + block + block, settings));
    EXPECT_FALSE(WithUpdaterSettings("MZ" + block.substr(0, 100), settings));
    EXPECT_FALSE(WithUpdaterSettings(image, {std::string(kUpdaterSettingsBlockSize, 'k'), "", "", "", ""}));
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
