// The catalogue: start-up loading, appending, deleting and the stored list.

#include "server/Catalogue.h"

#include <gtest/gtest.h>

#include "shared/ProfileFile.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// Mirrors the rows as a window's list would, serial numbers included.
class MirrorList : public CatalogueObserver {
  public:
    explicit MirrorList(const Catalogue& catalogue) : catalogue_(catalogue) {}
    void RowAppended(int row, const std::string& name) override {
        EXPECT_EQ(row, static_cast<int>(names.size()) + 1);
        names.push_back(name);
    }
    void RowDeleted(int row) override { names.erase(names.begin() + (row - 1)); }
    void RowsReloaded() override {
        names.clear();
        for (int row = 1; row <= catalogue_.Count(); ++row) {
            names.push_back(catalogue_.NameAt(row));
        }
    }
    std::vector<std::string> names;

  private:
    const Catalogue& catalogue_;
};

class CatalogueTest : public ::testing::Test {
  protected:
    CatalogueTest()
        : config(directory.File("config.ini")),
          loginDirectory(JoinPath(directory.Path(), "logins") + kPathSeparator),
          loginRecords(loginDirectory),
          catalogue(config, loginRecords),
          mirror(catalogue) {
        CreateOneDirectory(loginDirectory);
        catalogue.SetObserver(&mirror);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int row = 1; row <= catalogue.Count(); ++row) {
            names.push_back(catalogue.NameAt(row));
        }
        return names;
    }

    testing::TestDirectory directory;
    std::string config;
    std::string loginDirectory;
    LoginRecordFiles loginRecords;
    Catalogue catalogue;
    MirrorList mirror;
};

TEST_F(CatalogueTest, LoadsTheStoredListByTheSplittingRule) {
    struct Case {
        const char* stored;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"A□B□", {"A", "B"}},         {"A□B", {"A", "B"}}, {"A□□B□", {"A", "", "B"}}, {"□", {""}}, {"", {}},
        {"甲□乙丙□", {"甲", "乙丙"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteConfigItem("软件列表", c.stored, config));
        catalogue.Load();
        EXPECT_EQ(Names(), c.names) << c.stored;
        EXPECT_EQ(mirror.names, c.names) << c.stored;
    }
    // Every loaded name has its login-record file, the empty name too (".txt").
    for (int row = 1; row <= catalogue.Count(); ++row) {
        EXPECT_GT(catalogue.Row(row).loginRecordHandle, 0);
    }
    EXPECT_TRUE(PathExists(loginRecords.PathOf("乙丙")));
}

TEST_F(CatalogueTest, LoadsNoMoreThanTheTableHolds) {
    std::string stored;
    for (int i = 1; i <= Catalogue::kMaxRows + 5; ++i) {
        stored += std::to_string(i) + "□";
    }
    // Longer than a value reads back, so write the file directly.
    ASSERT_TRUE(WriteNewFile(config, "[配置]\r\n软件列表=" + stored.substr(0, 10000) + "\r\n"));
    catalogue.Load();
    EXPECT_LE(catalogue.Count(), Catalogue::kMaxRows);
}

TEST_F(CatalogueTest, AppendsRowsAndRewritesTheStoredList) {
    EXPECT_EQ(catalogue.AppendApplication("abc"), 1);
    EXPECT_EQ(catalogue.AppendApplication("测试软件"), 2);
    EXPECT_EQ(ReadConfigItem("软件列表", config), "abc□测试软件□");
    EXPECT_EQ(catalogue.FindApplication("测试软件"), 2);
    EXPECT_EQ(mirror.names, Names());
    EXPECT_TRUE(PathExists(loginDirectory + "abc.txt"));
    // Appending writes no record.
    EXPECT_FALSE(FindProfileValue(*ReadWholeFile(config), "配置", "abc"));
}

TEST_F(CatalogueTest, ANameWhoseRecordKeyARowOwnsIsFoundAndNotAppended) {
    ASSERT_EQ(catalogue.AppendApplication("app1"), 1);
    ASSERT_EQ(catalogue.AppendApplication("软件Ab"), 2);
    struct Case {
        const char* name;
        int owner;
    };
    // The profile compares keys without ASCII case and without the blanks around them; a
    // double-byte character is compared whole.
    const Case cases[] = {{"app1", 1},   {"APP1", 1},   {"App1", 1}, {"app1 ", 1}, {" app1", 1},
                          {"软件aB", 2}, {"软件Ab", 2}, {"app2", 0}, {"软件", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(catalogue.FindRecordOwner(c.name), c.owner) << c.name;
        if (c.owner != 0) {
            AppendRefusal refusal = AppendRefusal::kNone;
            EXPECT_EQ(catalogue.AppendApplication(c.name, &refusal), 0) << c.name;
            EXPECT_EQ(refusal, AppendRefusal::kKeyTaken) << c.name;
        }
    }
    EXPECT_EQ(catalogue.FindApplication("APP1"), 0);  // the exact name is another matter
    EXPECT_EQ(Names(), (std::vector<std::string>{"app1", "软件Ab"}));
}

TEST_F(CatalogueTest, AFirstNameThatBeginsWithASpaceKeepsItAcrossARestart) {
    // Such names are no longer added, but a list written by an earlier version may hold them.
    ASSERT_TRUE(WriteConfigItem("软件列表", "\"  abc□def □\"", config));
    catalogue.Load();
    EXPECT_EQ(Names(), (std::vector<std::string>{"  abc", "def "}));
    ASSERT_EQ(catalogue.AppendApplication("ghi"), 3);
    EXPECT_NE(ReadWholeFile(config)->find("软件列表=\"  abc□def □ghi□\"\r\n"), std::string::npos);
    catalogue.Load();
    EXPECT_EQ(Names(), (std::vector<std::string>{"  abc", "def ", "ghi"}));
    // Deleting the first row leaves a list that needs no quotes.
    ASSERT_TRUE(catalogue.DeleteApplication(1));
    EXPECT_NE(ReadWholeFile(config)->find("软件列表=def □ghi□\r\n"), std::string::npos);
}

TEST_F(CatalogueTest, RefusesNamesThatCannotBeStoredFaithfully) {
    const std::string refused[] = {
        "a\r\nb", "a\nb", "a\tb", "a=b", "[x", "a□b", "a※b", "\x01",
        // Settings keys, also as the profile compares them.
        "端口号", "网络传输密码", "软件列表", "自动添加新软件", "每个地址连接数上限", "\x01端口号",
        // Names the key writer would store under another key.
        "框端口号_", "编辑框网络传输密码_1", "a框b_c",
        // Names the profile would read under their trimmed key, or as a section header.
        " abc", "abc ",
        "\x1a"
        "abc",
        " [x]", "[x]",
        // Longer than any real program name.
        std::string(Catalogue::kMaxNewNameBytes + 1, 'n'), std::string(10234, 'n')};
    for (const std::string& name : refused) {
        EXPECT_FALSE(Catalogue::IsAcceptableNewName(name)) << name;
        EXPECT_EQ(catalogue.CheckAppend(name), AppendRefusal::kUnstorable) << name;
        EXPECT_EQ(catalogue.AppendApplication(name), 0) << name;
    }
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_FALSE(PathExists(config));
    EXPECT_EQ(catalogue.AppendApplication(std::string(Catalogue::kMaxNewNameBytes, 'n')), 1);
    EXPECT_EQ(catalogue.AppendApplication("a框_b"), 2);  // nothing between the markers: kept
    ASSERT_TRUE(catalogue.DeleteApplication(2));
    ASSERT_TRUE(catalogue.DeleteApplication(1));
    // A "[" inside a name and an unsafe file name are fine for the list.
    EXPECT_EQ(catalogue.AppendApplication("a[1]"), 1);
    EXPECT_EQ(catalogue.AppendApplication("a/b"), 2);
    EXPECT_EQ(catalogue.Row(2).loginRecordHandle, 0);  // but gets no login-record file
}

TEST_F(CatalogueTest, RefusesThe1001stApplicationAndKeepsEverythingConsistent) {
    // Short names, so that the table is full before the stored list is.
    for (int i = 0; i < Catalogue::kMaxRows; ++i) {
        ASSERT_EQ(catalogue.AppendApplication(std::to_string(i % 10) + std::string(1, 'a' + i / 100 % 10) +
                                              std::string(1, 'a' + i / 10 % 10)),
                  i + 1);
    }
    EXPECT_EQ(catalogue.CheckAppend("new"), AppendRefusal::kFull);
    EXPECT_EQ(catalogue.AppendApplication("new"), 0);
    EXPECT_EQ(catalogue.Count(), Catalogue::kMaxRows);
    EXPECT_EQ(ReadConfigItem("软件列表", config), catalogue.StoredListText());
    EXPECT_FALSE(PathExists(loginDirectory + "new.txt"));

    // What was stored comes back whole at the next start.
    LoginRecordFiles otherFiles(loginDirectory);
    Catalogue reloaded(config, otherFiles);
    reloaded.Load();
    EXPECT_EQ(reloaded.Count(), Catalogue::kMaxRows);
    EXPECT_EQ(reloaded.StoredListText(), catalogue.StoredListText());
}

TEST_F(CatalogueTest, RefusesANameThatWouldMakeTheStoredListTooLongToReadBack) {
    const std::string longName(96, 'n');
    int appended = 0;
    while (catalogue.AppendApplication(longName + std::to_string(1000 + appended)) != 0) {
        ++appended;
    }
    EXPECT_EQ(appended, 100);  // 100 × 102 bytes fit in 10239, the 101st does not
    LoginRecordFiles otherFiles(loginDirectory);
    Catalogue reloaded(config, otherFiles);
    reloaded.Load();
    EXPECT_EQ(reloaded.StoredListText(), catalogue.StoredListText());
}

TEST_F(CatalogueTest, DeletesARowClosesUpAndRewritesTheList) {
    ASSERT_TRUE(WriteConfigItem("B", "B□2□0□u□i□", config));
    catalogue.AppendApplication("A");
    catalogue.AppendApplication("B");
    catalogue.AppendApplication("C");
    const int handleOfC = catalogue.Row(3).loginRecordHandle;

    EXPECT_TRUE(catalogue.DeleteApplication(2));
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(mirror.names, Names());
    EXPECT_EQ(catalogue.Row(2).loginRecordHandle, handleOfC);
    EXPECT_EQ(ReadConfigItem("软件列表", config), "A□C□");
    // The record's key stays, with an empty value.
    EXPECT_EQ(FindProfileValue(*ReadWholeFile(config), "配置", "B"), "");
    EXPECT_TRUE(PathExists(loginDirectory + "B.txt"));

    EXPECT_FALSE(catalogue.DeleteApplication(0));
    EXPECT_FALSE(catalogue.DeleteApplication(3));
    EXPECT_TRUE(catalogue.DeleteApplication(1));
    EXPECT_TRUE(catalogue.DeleteApplication(1));
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_EQ(FindProfileValue(*ReadWholeFile(config), "配置", "软件列表"), "");
}

TEST_F(CatalogueTest, DeletingARowNeverBlanksASettingOrARecordAnotherRowShares) {
    // Rows that an earlier version let in, each sharing a key with a setting or another row.
    const std::string settings = "[配置]\r\n端口号=8080\r\n网络传输密码=secret\r\napp1=app1□2□0□u□i□\r\n";
    ASSERT_TRUE(WriteNewFile(config, settings + "软件列表=app1□APP1□端口号□x框网络传输密码_□app1 □\r\n"));
    catalogue.Load();
    ASSERT_EQ(catalogue.Count(), 5);
    while (catalogue.Count() > 1) {
        ASSERT_TRUE(catalogue.DeleteApplication(2));
    }
    EXPECT_EQ(ReadWholeFile(config), settings + "软件列表=app1□\r\n");
    // The last row of the key blanks its record.
    ASSERT_TRUE(catalogue.DeleteApplication(1));
    EXPECT_EQ(ReadConfigItem("app1", config), "");
    EXPECT_EQ(ReadConfigItem("端口号", config), "8080");
    EXPECT_EQ(ReadConfigItem("网络传输密码", config), "secret");
}

TEST_F(CatalogueTest, DeletingKeepsRowsAfterAnEmptyName) {
    catalogue.AppendApplication("A");
    catalogue.AppendApplication("");
    catalogue.AppendApplication("C");
    ASSERT_TRUE(catalogue.DeleteApplication(1));
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "C"}));
    EXPECT_EQ(ReadConfigItem("软件列表", config), "□C□");
}

TEST_F(CatalogueTest, ChangesOfAnotherProgramAreKeptAndFollowed) {
    // A second catalogue on the same file stands for the administration commands.
    LoginRecordFiles otherRecords(loginDirectory);
    Catalogue other(config, otherRecords);
    catalogue.Load();
    other.Load();

    ASSERT_EQ(catalogue.AppendApplication("a"), 1);
    ASSERT_EQ(other.AppendApplication("b"), 2) << "the other side appends after the name it did not know";
    EXPECT_EQ(ReadConfigItem("软件列表", config), "a□b□");
    AppendRefusal refusal = AppendRefusal::kNone;
    EXPECT_EQ(catalogue.AppendApplication("b", &refusal), 0);
    EXPECT_EQ(refusal, AppendRefusal::kKeyTaken);
    EXPECT_EQ(mirror.names, (std::vector<std::string>{"a", "b"})) << "the window's list follows the file";

    ASSERT_TRUE(WriteConfigItem("a", "a□1□0□u□i□", config));
    ASSERT_TRUE(other.DeleteApplication(1));
    EXPECT_EQ(ReadConfigItem("a", config), "");
    // This side still shows "a" in row 1: the deletion finds that it is gone and changes nothing.
    EXPECT_FALSE(catalogue.DeleteApplication(1));
    EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));
    ASSERT_EQ(catalogue.AppendApplication("c"), 2);
    EXPECT_EQ(ReadConfigItem("软件列表", config), "b□c□") << "a deleted name came back";

    // Rows that stay keep their login-record handles; a new name gets a file.
    const int handleOfB = catalogue.Row(1).loginRecordHandle;
    ASSERT_EQ(other.AppendApplication("d"), 3);
    EXPECT_TRUE(catalogue.Refresh());
    EXPECT_FALSE(catalogue.Refresh());
    EXPECT_EQ(catalogue.Row(1).loginRecordHandle, handleOfB);
    EXPECT_GT(catalogue.Row(3).loginRecordHandle, 0);
}

}  // namespace
}  // namespace pellmar
