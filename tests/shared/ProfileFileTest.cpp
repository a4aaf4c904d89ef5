// The profile file: matching rules of the Windows profile functions, the layout of the
// configuration file and the configuration item routines.

#include "shared/ProfileFile.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shared/Files.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// One lookup case: the file text, the section and key asked for, and what FindProfileValue must
// return. A nullopt means the key was not found, which is not the same as the empty string of a
// key found with no value.
struct FindCase {
    const char* content;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// The table pins the reading rules one case at a time. Only the first section of a name is
// searched: after "[s] a=1 [t] [s] b=2", key "b" is not found. Within that section the first
// matching key wins. Entries before any header belong to the section named "". A header keeps its
// inner blanks, so "[ s ]" does not match "s". Letters are matched without regard to ASCII case
// only in single bytes, so the trail byte 0x41 of a double-byte character does not match 0x61.
TEST(ProfileFile, FindsValuesByTheProfileRules) {
    const FindCase cases[] = {
        {"[配置]\r\n端口号=12345\r\n", "配置", "端口号", "12345"},
        {"[Conf]\r\nKey=v\r\n", "CONF", "kEY", "v"},                      // ASCII case ignored
        {"[s]\r\n  key  =   v a l  \r\n", "s", "key", "v a l"},           // blanks dropped
        {"[s]\r\nkey=v\r\n", " s ", "\tkey ", "v"},                       // blanks around names
        {"[s]\r\nk=\"quoted\"\r\n", "s", "k", "quoted"},                  // surrounding quotes
        {"[s]\r\nk='single'\r\n", "s", "k", "single"},                    //
        {"[s]\r\nk=\"mixed'\r\n", "s", "k", "\"mixed'"},                  // unequal quotes stay
        {"[s]\r\nk=\"\r\n", "s", "k", "\""},                              // a lone quote stays
        {"[s]\r\nk=a\"b\"\r\n", "s", "k", "a\"b\""},                      // inner quotes stay
        {"[s]\r\nk=1\r\nk=2\r\n", "s", "k", "1"},                         // first key wins
        {"[s]\r\na=1\r\n[t]\r\n[s]\r\nb=2\r\n", "s", "b", std::nullopt},  // first section only
        {"[s]\r\nflag\r\n", "s", "flag", ""},                             // entry without "="
        {"[s]\r\nk=\r\n", "s", "k", ""},                                  //
        {"[s]\r\nk=1\r\n", "s", "other", std::nullopt},                   //
        {"[t]\r\nk=1\r\n", "s", "k", std::nullopt},                       //
        {"k=1\r\n[s]\r\n", "s", "k", std::nullopt},                       // entries before any section
        {"k=1\r\n[s]\r\n", "", "k",
         "1"},  // belong to the unnamed one                       // entries before any section
        {"[ s ]\r\nk=1\r\n", "s", "k", std::nullopt},                  // the header keeps its blanks
        {"[s]x\r\nk=1\r\n", "s", "k", "1"},                            // text after "]" ignored
        {"[s\r\nk=1\r\n", "s", "k", std::nullopt},                     // no "]": not a header
        {"[s]\nk=lf only\n", "s", "k", "lf only"},                     // LF line ends
        {"[s]\r\nk=a=b\r\n", "s", "k", "a=b"},                         // the first "=" splits
        {"[s]\r\n\x81\x41=upper\r\n", "s", "\x81\x61", std::nullopt},  // trail bytes are not letters
        {"[s]\r\n\x81\x41=upper\r\n", "s", "\x81\x41", "upper"},       //
    };
    // The cases have no names, so a failure prints the content, section and key that produced it.
    for (const FindCase& c : cases) {
        EXPECT_EQ(FindProfileValue(c.content, c.section, c.key), c.expected)
            << "content: " << c.content << " section: " << c.section << " key: " << c.key;
    }
}

// A value longer than kProfileReadLimit is cut to that many bytes, but never in the middle of a
// double-byte character.
TEST(ProfileFile, CutsValuesAtTheReadLimitWithoutSplittingACharacter) {
    // 10300 single-byte characters are more than the limit, so exactly kProfileReadLimit of them
    // come back.
    std::string ascii(10300, 'a');
    EXPECT_EQ(FindProfileValue("[s]\r\nk=" + ascii + "\r\n", "s", "k"), std::string(kProfileReadLimit, 'a'));

    std::string chinese;
    // 5200 two-byte characters make 10400 bytes, also past the limit.
    for (int i = 0; i < 5200; ++i) {
        chinese += "中";
    }
    std::optional<std::string> cut = FindProfileValue("[s]\r\nk=" + chinese + "\r\n", "s", "k");
    ASSERT_TRUE(cut);
    // Two-byte characters fill only an even count. With the limit at 10239 bytes, 5119 characters
    // take 10238 bytes, and a 5120th would end at 10240, past the limit. So the cut stops one byte
    // short instead of keeping half a character.
    EXPECT_EQ(cut->size(), kProfileReadLimit - 1);  // 5119 whole characters
    EXPECT_EQ(*cut, chinese.substr(0, kProfileReadLimit - 1));
}

// One write case: the file before, the section, key and value given to SetProfileValue, and the
// whole file text expected after it.
struct SetCase {
    const char* content;
    const char* section;
    const char* key;
    const char* value;
    const char* expected;
};

// The writing rules, one case each. An existing key keeps its own spelling ("Key") while its value
// is replaced, and the blanks around "=" go. A value loses its leading blanks but keeps its
// trailing ones. A new key goes after the last entry of its section, before the blank line that
// precedes the next header. Comment lines stay where they are. A file without a final line end
// gets one before anything is appended. An LF-only file keeps LF on the line it rewrites.
TEST(ProfileFile, WritesLikeTheSystem) {
    const SetCase cases[] = {
        {"", "配置", "端口号", "12345", "[配置]\r\n端口号=12345\r\n"},
        {"[配置]\r\n端口号=12345\r\n", "配置", "网络传输密码", "80706",
         "[配置]\r\n端口号=12345\r\n网络传输密码=80706\r\n"},
        {"[s]\r\nKey = old\r\n", "S", "key", "new", "[s]\r\nKey=new\r\n"},    // key keeps its spelling
        {"[s]\r\nk=1\r\n", "s", "k", "  padded  ", "[s]\r\nk=padded  \r\n"},  // leading blanks dropped
        {"[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", "s", "c", "3", "[s]\r\na=1\r\nc=3\r\n\r\n[t]\r\nb=2\r\n"},
        {"; note\r\n[s]\r\n; inside\r\na=1\r\n", "s", "a", "2", "; note\r\n[s]\r\n; inside\r\na=2\r\n"},
        {"[s]\r\na=1", "t", "b", "2", "[s]\r\na=1\r\n[t]\r\nb=2\r\n"},  // missing line end added
        {"[s]\r\na=1", "s", "b", "2", "[s]\r\na=1\r\nb=2\r\n"},         //
        {"[s]\na=1\n", "s", "a", "9", "[s]\na=9\n"},                    // the line end is kept
        {"[s]\r\n", "s", " new", "v", "[s]\r\nnew=v\r\n"},              // leading blanks of names
        {"", " s \t", "k", "v", "[s]\r\nk=v\r\n"},  // a new header's name trimmed: it is read as written
        {"[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},  // empty value keeps the key
    };
    // A case that cannot be written at all stops the loop here, because comparing its text would
    // mean nothing.
    for (const SetCase& c : cases) {
        std::optional<std::string> written = SetProfileValue(c.content, c.section, c.key, c.value);
        ASSERT_TRUE(written) << c.content;
        EXPECT_EQ(*written, c.expected) << "content: " << c.content << " key: " << c.key;
    }
    // A section or key made only of blanks trims to nothing, and the write is refused with nullopt
    // instead of producing an empty header or key.
    EXPECT_FALSE(SetProfileValue("", "  ", "k", "v"));
    EXPECT_FALSE(SetProfileValue("", "s", "\t", "v"));
}

// WriteConfigItem stores each "\r\n" as "※" so that the record fits on one profile line, and
// ReadConfigItem turns every "※" back into "\r\n".
TEST(ConfigItem, StoresLineBreaksAsTheSubstituteAndReadsThemBack) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    const std::string record = "测试软件□1.8□1□U□A\r\nB□";
    ASSERT_TRUE(WriteConfigItem("测试软件", record, file));
    // The file did not exist before the write. It is created with the "[配置]" section, and the
    // record's line break is stored as "※".
    EXPECT_EQ(ReadWholeFile(file), "[配置]\r\n测试软件=测试软件□1.8□1□U□A※B□\r\n");
    EXPECT_EQ(ReadConfigItem("测试软件", file), record);

    // A "※" typed by the author comes back as a line break too.
    ASSERT_TRUE(WriteConfigItem("x", "a※b", file));
    // The substitution is not reversible: a "※" that was in the value itself is read back as a
    // line break.
    EXPECT_EQ(ReadConfigItem("x", file), "a\r\nb");
}

// A default given to ReadConfigItem replaces both a missing key and a key whose value is empty.
// The default comes back exactly as given. Without a default, the result is "".
TEST(ConfigItem, DefaultsApplyToMissingAndEmptyValuesUnchanged) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    EXPECT_EQ(ReadConfigItem("端口号", file, kConfigSection, "12345"), "12345");  // no file at all
    EXPECT_EQ(ReadConfigItem("端口号", file), "");
    // An empty value still writes the key. The next read shows that an empty stored value falls
    // back to the default just as a missing key does.
    ASSERT_TRUE(WriteConfigItem("端口号", "", file));
    EXPECT_EQ(ReadConfigItem("端口号", file, kConfigSection, "12345"), "12345");
    // Only text read from the file is translated, so the "※" in a default stays a "※".
    EXPECT_EQ(ReadConfigItem("端口号", file, kConfigSection, "a※b"), "a※b");  // no substitution in defaults
    ASSERT_TRUE(WriteConfigItem("端口号", "8080", file));
    EXPECT_EQ(ReadConfigItem("端口号", file, kConfigSection, "12345"), "8080");
}

// On writing, a name holding text between "框" and "_" is stored under that text: "编辑框端口号_1"
// becomes the key "端口号". Reading uses the name as given.
TEST(ConfigItem, RewritesControlNamesToTheirKey) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    ASSERT_TRUE(WriteConfigItem("编辑框端口号_1", "8080", file));
    EXPECT_EQ(ReadConfigItem("端口号", file), "8080");
    EXPECT_EQ(ReadConfigItem("编辑框端口号_1", file), "");  // reading does not rewrite
    // With nothing between the markers, the name is stored unchanged.
    ASSERT_TRUE(WriteConfigItem("框_", "kept", file));      // nothing between the markers
    EXPECT_EQ(ReadConfigItem("框_", file), "kept");
}

// Control bytes and blanks at the start of a name or path are skipped, so "\t\x01 k" reads the key
// "k". A name or section made only of them counts as empty: it reads as the default, or as "".
TEST(ConfigItem, IgnoresLeadingLowBytesAndEmptyNames) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    ASSERT_TRUE(WriteConfigItem("k", "v", file));
    EXPECT_EQ(ReadConfigItem("\t\x01 k", file), "v");
    EXPECT_EQ(ReadConfigItem(" \x1f", file, kConfigSection, "dflt"), "dflt");
    EXPECT_EQ(ReadConfigItem("k", file, "  "), "");
    // Leading blanks on the file path are skipped as well, and the same file is read.
    EXPECT_EQ(ReadConfigItem("k", std::string(" \t") + file), "v");
}

// The last argument of WriteConfigItem turns spaces into "_" in the file. A plain read returns the
// stored "a_b"; a read given the same substitute turns it back into "a b".
TEST(ConfigItem, SpaceSubstituteWorksBothWays) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    ASSERT_TRUE(WriteConfigItem("k", "a b", file, kConfigSection, std::nullopt, "_"));
    EXPECT_EQ(ReadConfigItem("k", file), "a_b");
    EXPECT_EQ(ReadConfigItem("k", file, kConfigSection, std::nullopt, std::nullopt, "_"), "a b");
}

// Each write replaces the whole file. No file named with ".new" appended to the path is left after
// a successful write.
TEST(ConfigItem, WritesReplaceTheFileWholeAndLeaveNothingBehind) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    ASSERT_TRUE(WriteConfigItem("a", "1", file));
    ASSERT_TRUE(WriteConfigItem("b", "2", file));
    EXPECT_EQ(ReadWholeFile(file), "[配置]\r\na=1\r\nb=2\r\n");
    EXPECT_FALSE(PathExists(file + ".new"));

    // A write that cannot be done reports it and creates nothing.
    const std::string unreachable = JoinPath(directory.File("missing"), "config.ini");
    // The failed write returns false, creates no file, and leaves the earlier file untouched.
    EXPECT_FALSE(WriteConfigItem("a", "1", unreachable));
    EXPECT_FALSE(PathExists(unreachable));
    EXPECT_EQ(ReadWholeFile(file), "[配置]\r\na=1\r\nb=2\r\n");
}

// ProfileLock takes the lock file given by ProfileLockPath. A second ProfileLock on the same
// thread is held without waiting. Another thread is refused for as long as the outermost lock
// lives.
TEST(ProfileLock, ExcludesOtherHoldersAndNestsOnOneThread) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    // Another holder: another thread, which excludes like another program.
    auto otherCanLock = [&] {
        bool locked = false;
        std::thread other([&] { locked = FileLock::Acquire(ProfileLockPath(file), 0).has_value(); });
        other.join();
        return locked;
    };
    {
        ProfileLock outer(file);
        ASSERT_TRUE(outer.Held());
        {
            // A nested lock on the same thread must not block. Otherwise the WriteConfigItem
            // below, made while the outer lock is held, could not complete.
            ProfileLock inner(file);  // a write inside a locked change
            EXPECT_TRUE(inner.Held());
            EXPECT_TRUE(WriteConfigItem("a", "1", file));
        }
        // The inner lock has gone, and the outer one must still keep other holders out.
        EXPECT_FALSE(otherCanLock()) << "the inner lock released the outer one";
    }
    // Once the outer lock is gone, another thread can take the lock.
    EXPECT_TRUE(otherCanLock());
}

// 4 threads each write 25 distinct keys, 100 rewrites of the same whole file in total. If one
// thread's rewrite were based on a copy read before another thread's write, a key would be lost
// and would read back as "".
TEST(ProfileLock, WritesFromSeveralThreadsAreAllKept) {
    testing::TestDirectory directory;
    const std::string file = directory.File("config.ini");
    constexpr int kWriters = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int k = 0; k < kEach; ++k) {
                WriteConfigItem("key" + std::to_string(w) + "_" + std::to_string(k), "v", file);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kEach; ++k) {
            EXPECT_EQ(ReadConfigItem("key" + std::to_string(w) + "_" + std::to_string(k), file), "v");
        }
    }
}

}  // namespace
}  // namespace pellmar
