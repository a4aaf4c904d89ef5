/*
 * Checks CheckPackagePath against a table of accepted and refused package paths, and checks how
 * SamePackagePath compares two paths.
 */
#include "updater/PackagePath.h"

#include <gtest/gtest.h>

namespace pellmar {
namespace {

// Accepted paths come back joined with backslashes, whichever separator they used. Only a whole
// part of "." or ".." is refused, so ".config" and "a..b.txt" pass. An empty part, as in
// "data\\\\x" or a trailing separator, gives kEmpty. Device names are refused with or without an
// extension, in any letter case, and even before a space as in "nul .txt". A trailing dot or space
// is refused in any part, not only the last.
TEST(PackagePathTest, AcceptsOnlyPathsBelowTheProgramFolder) {
    using P = PackagePathProblem;
    // The name ending ".pellmar" is refused only as the top part and in any letter case. A lead
    // byte with no trail byte, as in "cut\x88", gives kBrokenCharacter.
    struct Case {
        const char* path;
        PackagePathProblem problem;
        const char* text;  // the joined form when accepted
    } cases[] = {
        {"hello.exe", P::kNone, "hello.exe"},
        {"data/help/readme.txt", P::kNone, "data\\help\\readme.txt"},
        {"data\\help\\readme.txt", P::kNone, "data\\help\\readme.txt"},
        {"帮助\\说明.txt", P::kNone, "帮助\\说明.txt"},
        {".config", P::kNone, ".config"},
        {"a..b.txt", P::kNone, "a..b.txt"},
        {"CONFIG.SYS", P::kNone, "CONFIG.SYS"},  // CON only as the whole base name
        {"COM10.txt", P::kNone, "COM10.txt"},
        {"nul-sound.wav", P::kNone, "nul-sound.wav"},
        {"data\\x.pellmar", P::kNone, "data\\x.pellmar"},  // reserved only at the top
        // GBK characters whose trail byte is 0x5C ("\\") or 0x7C ("|") stay one character.
        {"\x88\x5C.dll", P::kNone, "\x88\x5C.dll"},
        {"dir\x95\x5C\\a.txt", P::kNone, "dir\x95\x5C\\a.txt"},
        {"\x81\x7C.txt", P::kNone, "\x81\x7C.txt"},
        // Trap rows.
        {"", P::kEmpty, ""},
        {"\\Windows\\system32\\evil.dll", P::kAbsolute, ""},
        {"/etc/passwd", P::kAbsolute, ""},
        {"\\\\server\\share\\x", P::kAbsolute, ""},
        {"C:\\evil.dll", P::kColon, ""},
        {"C:evil.dll", P::kColon, ""},
        {"readme.txt:hidden", P::kColon, ""},
        {"readme.txt::$DATA", P::kColon, ""},
        {"..\\evil.dll", P::kDotPart, ""},
        {"../evil.dll", P::kDotPart, ""},
        {"data\\..\\..\\evil.dll", P::kDotPart, ""},
        {".\\hello.exe", P::kDotPart, ""},
        {"data\\..", P::kDotPart, ""},
        {"data\\\\x", P::kEmpty, ""},
        {"data\\", P::kEmpty, ""},
        {"CON", P::kDeviceName, ""},
        {"con.txt", P::kDeviceName, ""},
        {"data\\NUL", P::kDeviceName, ""},
        {"nul .txt", P::kDeviceName, ""},
        {"AUX.tar.gz", P::kDeviceName, ""},
        {"prn", P::kDeviceName, ""},
        {"COM1", P::kDeviceName, ""},
        {"lpt9.log", P::kDeviceName, ""},
        {"COM0", P::kDeviceName, ""},
        {"CONIN$", P::kDeviceName, ""},
        {"conout$.txt", P::kDeviceName, ""},
        {"hello.exe.", P::kTrailingDotOrSpace, ""},
        {"hello.exe ", P::kTrailingDotOrSpace, ""},
        {"data. \\x", P::kTrailingDotOrSpace, ""},
        {"a<b", P::kForbiddenCharacter, ""},
        {"a*", P::kForbiddenCharacter, ""},
        {"what?", P::kForbiddenCharacter, ""},
        {"a|b", P::kForbiddenCharacter, ""},
        {"a\"b", P::kForbiddenCharacter, ""},
        {"tab\there", P::kForbiddenCharacter, ""},
        {"a\x7F", P::kForbiddenCharacter, ""},
        {"cut\x88", P::kBrokenCharacter, ""},
        {"Hello.Pellmar\\new\\x.dll", P::kReserved, ""},
        {"hello.pellmar", P::kReserved, ""},
    };
    // Every refused row expects an empty text, so a refused path is never also handed back in
    // joined form.
    for (const Case& c : cases) {
        const PackagePath path = CheckPackagePath(c.path);
        // PackagePathProblemText names the problem in the failure message, so a wrong row shows
        // what the checker found.
        EXPECT_EQ(path.problem, c.problem)
            << "\"" << c.path << "\": " << PackagePathProblemText(path.problem);
        EXPECT_EQ(path.text, c.text) << c.path;
    }
}

// Letter case is ignored, but one double-byte character is never folded into another: "说明.txt" and
// "帮助.txt" stay different, and a name never matches a longer name that begins with it.
TEST(PackagePathTest, SamePathIgnoresLetterCaseAndKeepsDoubleByteCharacters) {
    EXPECT_TRUE(SamePackagePath("Data\\Readme.TXT", "data\\readme.txt"));
    EXPECT_FALSE(SamePackagePath("data\\readme.txt", "data\\readme.txt2"));
    EXPECT_FALSE(SamePackagePath("说明.txt", "帮助.txt"));
}

}  // namespace
}  // namespace pellmar
