// The updater's command line: the split of a raw line into its arguments, and the arguments a
// program writes coming back as exactly the texts it meant.

#include "shared/UpdaterCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellmar {
namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> arguments;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheArguments) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().arguments) << GetParam().line;
}

// "\xB2\xE2" is 测 in GBK; "\x81\x22" and "\x81\x20" are double-byte characters whose second
// byte equals a double quote or a space.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{"Pellmar.exe", {}}, SplitCase{"\"C:\\my dir\\Pellmar.exe\"", {}},
        SplitCase{"Pellmar.exe myapp", {"myapp"}},
        SplitCase{"Pellmar.exe myapp http://host/a.exe", {"myapp", "http://host/a.exe"}},
        // Further arguments are kept; the caller uses the first two.
        SplitCase{"Pellmar.exe myapp http://h/a.exe extra", {"myapp", "http://h/a.exe", "extra"}},
        // A URL with a space arrives cut at it.
        SplitCase{"Pellmar.exe myapp http://h/my file.exe", {"myapp", "http://h/my", "file.exe"}},
        // An empty address after the separating space is no argument at all.
        SplitCase{"Pellmar.exe myapp ", {"myapp"}},
        // The quoted program name is skipped with the one space after it.
        SplitCase{"\"C:\\my dir\\Pellmar.exe\" myapp url", {"myapp", "url"}},
        SplitCase{"\"C:\\Pellmar.exe\"myapp url", {"myapp", "url"}},
        // The program name is read byte by byte: it ends at the first quote or space even right
        // after a byte of 128 or above.
        SplitCase{"\"C:\\\x81\" app url", {"app", "url"}}, SplitCase{"C:\\\x81 app url", {"app", "url"}},
        // Quoted arguments keep their spaces; two quotes are an empty argument.
        SplitCase{"P.exe \"a b\" c", {"a b", "c"}}, SplitCase{"P.exe \"\" url", {"", "url"}},
        SplitCase{"P.exe \"unterminated arg", {"unterminated arg"}},
        // A quote ends a plain argument and starts a quoted one at once.
        SplitCase{"P.exe ab\"c d\"e", {"ab", "c d", "e"}},
        // Tabs and control characters separate like spaces.
        SplitCase{"P.exe\tnot-skipped-name-part a\t\tb", {"a", "b"}},
        SplitCase{"P.exe   a \x01 b", {"a", "b"}},
        // Double-byte characters are whole units, even with a quote or space as second byte.
        SplitCase{"P.exe \xB2\xE2\xB2\xE2 url", {"\xB2\xE2\xB2\xE2", "url"}},
        SplitCase{"P.exe a\x81\x22z url", {"a\x81\x22z", "url"}},
        SplitCase{"P.exe a\x81\x20z url", {"a\x81\x20z", "url"}},
        SplitCase{"P.exe \"q\x81\x22 r\" url", {"q\x81\x22 r", "url"}},
        // GBK's lead bytes are 0x81 to 0xFE: "€" (0x80) and 0xFF are single bytes, so the quote
        // or space after them still ends the argument.
        SplitCase{"P.exe \"My App\x80\" url", {"My App\x80", "url"}},
        SplitCase{"P.exe a\xFF\"b c\"", {"a\xFF", "b c"}}, SplitCase{"P.exe a\x80 url", {"a\x80", "url"}},
        // A lead byte at the very end stands alone.
        SplitCase{"P.exe app \x81", {"app", "\x81"}}));

// What the hand-off writes is what the updater reads, whatever the names hold: spaces, tabs,
// GBK characters whose second byte is a space or a backslash, the ideographic space (no
// separator), and the program's path before them quoted as the shell writes it.
TEST(JoinCommandLineArguments, ComesBackWholeThroughTheSplit) {
    struct Case {
        std::string name;
        std::string url;
        const char* written;
    };
    const Case cases[] = {
        {"myapp", "http://h/a.exe", "myapp http://h/a.exe"},
        {"My App", "http://h/a b.exe", "\"My App\" \"http://h/a b.exe\""},
        {"测试　软件", "u", "测试　软件 u"},
        {"demo", "u\t", "demo \"u\t\""},
        {"a\x81\x20", "u", "a\x81\x20 u"},
        {"\x81\x5c", "http://h/\x81\x20.exe", "\x81\x5c http://h/\x81\x20.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string written = JoinCommandLineArguments({c.name, c.url});
        EXPECT_EQ(written, c.written);
        const std::vector<std::string> expected{c.name, c.url};
        EXPECT_EQ(SplitCommandLine("Pellmar.exe " + written), expected);
        EXPECT_EQ(SplitCommandLine("\"C:\\my dir\\Pellmar.exe\" " + written), expected);
    }
    // An empty text is no argument: the updater counts one argument and reports the missing
    // information, whichever of the two was empty.
    EXPECT_EQ(SplitCommandLine("Pellmar.exe " + JoinCommandLineArguments({"app", ""})),
              std::vector<std::string>{"app"});
    EXPECT_EQ(SplitCommandLine("Pellmar.exe " + JoinCommandLineArguments({"", "u"})),
              std::vector<std::string>{"u"});
}

}  // namespace
}  // namespace pellmar
