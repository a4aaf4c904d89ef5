/*
 * Checks that ReadManifest turns package manifest text into deletions or an installer to run. The
 * tests cover which lines it accepts, how paths and values come out, and which encodings it reads.
 * Anything it does not wholly understand must give no manifest and a stated problem.
 */
#include "updater/PackageManifest.h"

#include <gtest/gtest.h>

namespace pellmar {
namespace {

// Comment lines starting with ";" or "#", blank lines, CRLF endings, spaces around key and value,
// and upper-case keys are all accepted. The deletions keep the order in which they were listed.
TEST(PackageManifestTest, ReadsDeletionsAndAnInstaller) {
    const ManifestReading files = ReadManifest(
        "; what 2.0 no longer ships\r\n"
        "delete=help\\old.chm\r\n"
        "\r\n"
        "  DELETE = obsolete.dll  \r\n"
        "# done\n");
    ASSERT_TRUE(files.manifest) << files.problem;
    EXPECT_EQ(files.manifest->deletions, (std::vector<std::string>{"help\\old.chm", "obsolete.dll"}));
    EXPECT_FALSE(files.manifest->IsInstaller());

    const ManifestReading installer =
        ReadManifest("run=setup/setup.exe\narguments=/S /D=\"C:\\x y\"\nstart=1\n");
    ASSERT_TRUE(installer.manifest) << installer.problem;
    // A forward slash in the program path comes out as a backslash, while the arguments keep their
    // quotes and backslashes exactly as written.
    EXPECT_EQ(installer.manifest->runProgram, "setup\\setup.exe");
    EXPECT_EQ(installer.manifest->runArguments, "/S /D=\"C:\\x y\"");
    EXPECT_TRUE(installer.manifest->startAfterwards);

    // Without a start line, startAfterwards is false, and even empty text still gives a manifest.
    EXPECT_FALSE(ReadManifest("run=setup.exe").manifest->startAfterwards);
    ASSERT_TRUE(ReadManifest("").manifest);
}

TEST(PackageManifestTest, UnderstandsGbkAndUtf8WithItsMark) {
    const ManifestReading gbk = ReadManifest("delete=旧说明.txt\n");
    ASSERT_TRUE(gbk.manifest);
    EXPECT_EQ(gbk.manifest->deletions[0], "旧说明.txt");
    // "旧说明.txt" in UTF-8 after the byte order mark.
    const ManifestReading utf8 = ReadManifest(
        "\xEF\xBB\xBF"
        "delete=\xE6\x97\xA7\xE8\xAF\xB4\xE6\x98\x8E.txt\n");
    ASSERT_TRUE(utf8.manifest) << utf8.problem;
    // UTF-8 that follows the byte order mark comes out in the same form as the unmarked text
    // above, so both encodings compare equal to the one literal.
    EXPECT_EQ(utf8.manifest->deletions[0], "旧说明.txt");
}

// Each of these is refused: a repeated key, "start=yes", arguments or start without run, and run
// together with delete.
TEST(PackageManifestTest, RefusesWhatItDoesNotWhollyUnderstand) {
    const char* refused[] = {
        "delete=..\\..\\Windows\\win.ini",
        "delete=C:\\Windows\\win.ini",
        "run=\\\\server\\share\\setup.exe",
        "run=NUL",
        "delete=a.txt:stream",
        "remove=a.txt",  // an unknown key
        "just a line",
        "run=a.exe\nrun=b.exe",
        "run=a.exe\nstart=yes",
        "run=a.exe\nstart=1\nstart=0",
        "arguments=/S",  // arguments without a program
        "start=1",
        "run=setup.exe\ndelete=a.txt",  // an installer does its own deleting
        "\xEF\xBB\xBF"
        "delete=\xFF.txt",  // not UTF-8
    };
    for (const char* text : refused) {
        const ManifestReading reading = ReadManifest(text);
        // A refusal is both an absent manifest and a non-empty problem; an empty problem text
        // would leave the user with no reason.
        EXPECT_FALSE(reading.manifest) << text;
        EXPECT_FALSE(reading.problem.empty()) << text;
    }
}

}  // namespace
}  // namespace pellmar
