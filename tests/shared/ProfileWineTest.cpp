// The portable profile file against the system's own profile functions: the same operations go
// through GetPrivateProfileStringA / WritePrivateProfileStringA on one file and through
// ReadProfileValue / WriteProfileValue on another, and the values read and the file bytes
// must agree. Windows only (under Wine in the cross build).

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// Reads through GetPrivateProfileStringA with "" as the default, so a missing key and an empty
// value both come back as "".
std::string SystemRead(const std::string& file, const char* section, const char* key) {
    // Forget the system's cached copy, so that it reads what is on disk now.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    // The system copies at most one character less than the buffer holds, which leaves room for
    // the terminating zero. That caps a value at 10239 bytes.
    std::string buffer(10240, '\0');
    DWORD length = GetPrivateProfileStringA(section, key, "", buffer.data(),
                                            static_cast<DWORD>(buffer.size()), file.c_str());
    // The returned length does not count the terminating zero, so the string is cut to exactly the
    // value.
    buffer.resize(length);
    return buffer;
}

// Flushes the system's cached copy both before and after the write. The write then starts from
// what is on disk and has reached the disk before the test compares file bytes.
bool SystemWrite(const std::string& file, const char* section, const char* key, const std::string& value) {
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    BOOL written = WritePrivateProfileStringA(section, key, value.c_str(), file.c_str());
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    return written != FALSE;
}

// The file with the blanks before each line end removed. The system keeps the trailing blanks
// of a value it has just written, but drops them when it rewrites the file from its parsed copy
// for the next write; both read the value without them.
std::string WithoutBlanksBeforeLineEnds(std::optional<std::string> bytes) {
    std::string result;
    // A missing file becomes the text "<missing>", so a difference still shows in the comparison.
    for (char c : bytes.value_or("<missing>")) {
        // At each line end, the spaces and tabs already collected before it are dropped, and then
        // the line end itself is kept.
        if (c == '\r' || c == '\n') {
            while (!result.empty() && (result.back() == ' ' || result.back() == '\t')) {
                result.pop_back();
            }
        }
        result += c;
    }
    return result;
}

// One write, applied in turn to the system's file and to the portable one.
struct Write {
    const char* section;
    const char* key;
    std::string value;
};

// One lookup, asked of both files and of both readers.
struct Read {
    const char* section;
    const char* key;
};

// The lookups cover a case-changed section and key, a missing key, a missing section, and names
// with surrounding blanks, which both readers trim.
const Read kReads[] = {
    {"配置", "端口号"},     {"配置", "网络传输密码"}, {"配置", "软件列表"}, {"配置", "测试软件"},
    {"配置", "abc"},        {"配置", "ABC"},          {"配置", "padded"},   {"配置", "quoted"},
    {"配置", "empty"},      {"配置", "missing"},      {"other", "k"},       {"OTHER", "K"},
    {" 配置 ", " 端口号 "}, {"missing", "端口号"},
};

// The same sequence of writes goes to two files, and after each write the files must match byte
// for byte, apart from blanks before line ends. The writes overwrite a key, write "ABC" over
// "abc", store leading and trailing blanks and quotes, empty a value, and store a value longer
// than the read limit. Then ReadProfileValue on either file must give what the system reads from
// its own file.
TEST(ProfileAgainstTheSystem, SameOperationsGiveTheSameBytesAndValues) {
    testing::TestDirectory directory;
    const std::string systemFile = directory.File("system.ini");
    const std::string portableFile = directory.File("portable.ini");
    const Write writes[] = {
        {"配置", "端口号", "12345"},
        {"配置", "网络传输密码", "80706"},
        {"配置", "软件列表", "A□B□测试软件□"},
        {"配置", "测试软件", "测试软件□1.8□1□http://h/a.exe□A※B□"},
        {"配置", "端口号", "8080"},
        {"配置", "abc", "lower"},
        {"配置", "ABC", "upper replaces lower"},
        {"配置", "padded", "  spaces around  "},
        {"配置", "quoted", "\"in quotes\""},
        {"other", "k", "v"},
        {"配置", "empty", ""},
        {"配置", "网络传输密码", ""},
        {"配置", "long", std::string(10300, 'x')},
    };
    for (const Write& write : writes) {
        ASSERT_TRUE(SystemWrite(systemFile, write.section, write.key, write.value)) << write.key;
        ASSERT_TRUE(WriteProfileValue(portableFile, write.section, write.key, write.value)) << write.key;
        // ASSERT stops at the first write after which the files differ and names its key, since
        // every later comparison would differ too.
        ASSERT_EQ(WithoutBlanksBeforeLineEnds(ReadWholeFile(portableFile)),
                  WithoutBlanksBeforeLineEnds(ReadWholeFile(systemFile)))
            << "after writing " << write.key;
    }
    for (const Read& read : kReads) {
        const std::string expected = SystemRead(systemFile, read.section, read.key);
        // The portable reader is checked on the system's own file as well as on its own.
        EXPECT_EQ(ReadProfileValue(systemFile, read.section, read.key), expected) << read.section << read.key;
        EXPECT_EQ(ReadProfileValue(portableFile, read.section, read.key), expected)
            << read.section << read.key;
    }
    EXPECT_EQ(ReadProfileValue(portableFile, "配置", "long"), SystemRead(systemFile, "配置", "long"));
    // The 10300-byte value is read back cut to kProfileReadLimit by both readers.
    EXPECT_EQ(ReadProfileValue(portableFile, "配置", "long").size(), kProfileReadLimit);
}

// A file written by hand holds a comment, an entry before any section, a key of the same name in
// another section, blanks and tabs around names and values, single and double quotes, two keys
// differing only in case, an entry without "=", an unbalanced quote, an LF-only section, and a
// second "[配置]" section. Both readers must agree on every lookup.
TEST(ProfileAgainstTheSystem, HandWrittenFilesReadTheSame) {
    testing::TestDirectory directory;
    const std::string file = directory.File("hand.ini");
    const std::string content =
        "; written by hand\r\n"
        "top=before any section\r\n"
        "\r\n"
        "[其他]\r\n"
        "端口号=not this one\r\n"
        "[配置]\r\n"
        "  端口号   =   4321   \r\n"
        "\r\n"
        "网络传输密码='single'\r\n"
        "软件列表=\"A□B□\"\r\n"
        "Abc=first\r\n"
        "abc=second\r\n"
        "测试软件\r\n"
        "padded=\t tabbed \t\r\n"
        "quoted=\"unbalanced\r\n"
        "[Other]\n"
        "k=lf only\n"
        "[配置]\r\n"
        "missing=in the second section of the name\r\n";
    ASSERT_TRUE(ReplaceFileContent(file, content));
    for (const Read& read : kReads) {
        EXPECT_EQ(ReadProfileValue(file, read.section, read.key), SystemRead(file, read.section, read.key))
            << read.section << read.key;
    }
    // Three more lookups reach the unnamed section, the key in the other section, and the value
    // with an unbalanced quote.
    for (const Read& read : {Read{"", "top"}, Read{"其他", "端口号"}, Read{"配置", "quoted"}}) {
        EXPECT_EQ(ReadProfileValue(file, read.section, read.key), SystemRead(file, read.section, read.key))
            << read.section << read.key;
    }
}

// Each side writes into its own copy of the same hand-written file. Then the system reads the
// portable file and ReadProfileValue reads the system's file, so each is checked against what the
// other wrote.
TEST(ProfileAgainstTheSystem, EachReadsWhatTheOtherWroteIntoAHandWrittenFile) {
    testing::TestDirectory directory;
    const std::string systemFile = directory.File("system.ini");
    const std::string portableFile = directory.File("portable.ini");
    const std::string content = "; comment\r\n[配置]\r\n  端口号 = 1 \r\n\r\nabc=x\r\n\r\n[next]\r\nk=v\r\n";
    ASSERT_TRUE(ReplaceFileContent(systemFile, content));
    ASSERT_TRUE(ReplaceFileContent(portableFile, content));
    const Write writes[] = {{"配置", "端口号", "2"},
                            {"配置", "ABC", "y"},
                            {"配置", "new", "z"},
                            {"NEXT", "k", "w"},
                            {"third", "a", "b"}};
    for (const Write& write : writes) {
        ASSERT_TRUE(SystemWrite(systemFile, write.section, write.key, write.value));
        ASSERT_TRUE(WriteProfileValue(portableFile, write.section, write.key, write.value));
    }
    const Read reads[] = {
        {"配置", "端口号"}, {"配置", "abc"}, {"配置", "new"}, {"next", "k"}, {"third", "a"}};
    for (const Read& read : reads) {
        const std::string expected = SystemRead(systemFile, read.section, read.key);
        EXPECT_EQ(ReadProfileValue(systemFile, read.section, read.key), expected) << read.key;
        // The system reading the portable file must find what it wrote into its own copy.
        EXPECT_EQ(SystemRead(portableFile, read.section, read.key), expected) << read.key;
    }
}

}  // namespace
}  // namespace pellmar
