// The engine with a recording listener: start-up, settings, the query handler's order of
// effects, and the editing actions behind the window.

#include "server/ServerEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "shared/Cipher.h"
#include "shared/ProfileFile.h"
#include "shared/UpdateQuery.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// Records what the engine asks of the listener; `onSend` looks at the world at the moment a
// reply leaves.
class RecordingListener : public Listener {
  public:
    // Deliver calls the engine through this sink, so the engine must have set it before any
    // delivery.
    void SetEventSink(ListenerEvents* sink) override { sink_ = sink; }
    // Every requested port is kept exactly as asked, so tests see raw values like 0 or -5. The
    // held port becomes 1 for values of 0 or below, which keeps IsListening true after any SetPort
    // call.
    void SetPort(long long port) override {
        requestedPorts.push_back(port);
        port_ = port <= 0 ? 1 : port;
    }
    long long Port() const override { return port_; }
    void RetryListening() override {}
    ListenFailure LastListenFailure() const override { return {}; }
    bool IsListening() const override { return port_ != 0; }
    // onSend runs before this send is logged. A check inside it sees the engine's state at the
    // moment the reply leaves, before the close that follows.
    bool Send(std::string_view client, std::string_view bytes) override {
        if (onSend) {
            onSend();
        }
        log.push_back("send " + std::string(client) + " " + std::string(bytes));
        return true;
    }
    // Closes are logged too, so a test compares the whole sequence: a reply then a close, or a
    // lone close for a refused query.
    void Close(std::string_view client) override { log.push_back("close " + std::string(client)); }
    std::size_t ConnectionCount() const override { return 0; }
    // This is kept so a test can check the per-address limit the engine chose.
    void SetConnectionsPerAddress(std::size_t limit) override { connectionsPerAddress = limit; }

    // Tests read the log right after this returns, so the whole query handler runs inside this
    // call.
    void Deliver(std::string client, std::string bytes) {
        sink_->DataArrived({std::move(client), std::move(bytes)});
    }

    std::vector<long long> requestedPorts;
    std::size_t connectionsPerAddress = 0;
    std::vector<std::string> log;
    std::function<void()> onSend;

  private:
    ListenerEvents* sink_ = nullptr;
    long long port_ = 0;
};

// This fixed clock is given to the engine, so every login line carries this exact time.
const LocalDateTime kQueryTime{2021, 3, 3, 9, 5, 7};

class ServerEngineTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the directory and listener exist before the
    // engine is built over them.
    ServerEngineTest()
        : engine(ServerPaths::ForRunDirectory(directory.Path()), listener, [] { return kQueryTime; }) {}

    // A configuration file that was never written reads as empty.
    std::string Config() const { return ReadWholeFile(engine.Paths().configFilePath).value_or(""); }
    std::string LoginFile(std::string_view name) const {
        return ReadWholeFile(engine.LoginRecords().PathOf(name)).value_or("<none>");
    }
    // The default password is the engine's stored default, so a query built with it is accepted
    // unless a test changes the password.
    std::string Query(std::string_view name, std::string_view password = "80706") const {
        return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\n" + BuildUpdateQuery(name, password);
    }

    testing::TestDirectory directory;
    RecordingListener listener;
    ServerEngine engine;
};

// A headless start on an empty directory stores port 12345 and password 80706, asks the listener
// for that port exactly once, and registers no rows.
TEST_F(ServerEngineTest, FreshStartStoresTheDefaultsAndCreatesTheLoginDirectory) {
    engine.StartHeadless();
    EXPECT_TRUE(PathExists(engine.Paths().loginRecordDirectory));
    EXPECT_EQ(listener.requestedPorts, std::vector<long long>{12345});
    EXPECT_EQ(engine.NetworkPassword(), "80706");
    EXPECT_EQ(Config(), "[配置]\r\n端口号=12345\r\n网络传输密码=80706\r\n");
    EXPECT_EQ(engine.Applications().Count(), 0);
}

// ReadStartupTexts returns the stored texts unchanged. LoadCatalogue builds one row per name in
// the stored list and creates its login file, as B.txt shows.
TEST_F(ServerEngineTest, StartUpReadsTheStoredSettingsAndCatalogue) {
    ASSERT_TRUE(WriteNewFile(engine.Paths().configFilePath,
                             "[配置]\r\n端口号=8080\r\n网络传输密码=secret\r\n软件列表=A□B□\r\n"));
    StartupTexts texts = engine.ReadStartupTexts();
    EXPECT_EQ(texts.portText, "8080");
    EXPECT_EQ(texts.passwordText, "secret");
    engine.LoadCatalogue();
    EXPECT_EQ(engine.Applications().Count(), 2);
    EXPECT_TRUE(PathExists(engine.Paths().loginRecordDirectory + "B.txt"));
}

TEST_F(ServerEngineTest, PortTextIsReadAsANumberAndStoredWithoutSpaces) {
    struct Case {
        const char* box;
        long long port;
        const char* stored;
    };
    const Case cases[] = {
        {"80 80", 8080, "8080"},        {"abc", 0, "abc"},   {"0", 0, "0"},        {"-5", -5, "-5"},
        {"８０８０", 8080, "８０８０"}, {"　9 1", 91, "91"}, {"12ab", 12, "12ab"},
    };
    for (const Case& c : cases) {
        // Cleared so that each case shows exactly one SetPort call.
        listener.requestedPorts.clear();
        engine.ApplyPortText(c.box);
        EXPECT_EQ(listener.requestedPorts, std::vector<long long>{c.port}) << c.box;
        EXPECT_EQ(ReadConfigItem("端口号", engine.Paths().configFilePath), c.stored) << c.box;
    }
}

// Both kinds of space are removed, even inside the text. An all-space text gives an empty
// password, stored as an empty value that ReadConfigItem treats as absent, returning its default.
TEST_F(ServerEngineTest, PasswordLosesItsSpacesAndMayBeEmpty) {
    engine.ApplyPasswordText(" 8 07　06 ");
    EXPECT_EQ(engine.NetworkPassword(), "80706");
    engine.ApplyPasswordText("  ");
    EXPECT_EQ(engine.NetworkPassword(), "");
    EXPECT_EQ(ReadConfigItem("网络传输密码", engine.Paths().configFilePath, kConfigSection, "dflt"), "dflt");
    EXPECT_EQ(FindProfileValue(Config(), "配置", "网络传输密码"), "");
}

// The row, the stored list entry and an empty login file all exist before the reply leaves. The
// login line is written only after the close.
TEST_F(ServerEngineTest, NewNameIsRegisteredBeforeTheReplyAndLoggedAfterTheClose) {
    engine.StartHeadless();
    listener.onSend = [&] {
        // At the moment the reply leaves: row, stored list and file exist; no login line yet.
        EXPECT_EQ(engine.Applications().FindApplication("测试软件"), 1);
        EXPECT_EQ(ReadConfigItem("软件列表", engine.Paths().configFilePath), "测试软件□");
        EXPECT_EQ(LoginFile("测试软件"), "");
    };
    listener.Deliver("127.0.0.1:50001", Query("测试软件"));
    ASSERT_EQ(listener.log.size(), 2u);
    // The sent bytes follow "send <client> " in the log entry.
    const std::string reply = listener.log[0].substr(std::string("send 127.0.0.1:50001 ").size());
    EXPECT_EQ(reply.size(), 24u);  // the empty record
    // No record is saved yet, so the reply deciphers with the network password to an empty text.
    EXPECT_EQ(RunCipher(reply, std::string_view("80706")), "");
    EXPECT_EQ(listener.log[1], "close 127.0.0.1:50001");
    EXPECT_EQ(LoginFile("测试软件"), "2021-03-03 09:05:07   127.0.0.1:50001\r\n");
}

// A saved record is served as its five fields each followed by "□", with the CRLF in the other
// information kept. Two queries give one row and two login lines.
TEST_F(ServerEngineTest, SavedRecordIsServedAndEveryAnswerLogged) {
    engine.StartHeadless();
    const std::string record = "app□1.8□1□http://h/app.exe□A\r\nB□";
    ASSERT_EQ(engine.SaveRecord({"app", "1.8", "1", "http://h/app.exe", "A\r\nB"}), EditOutcome::kSaved);
    listener.Deliver("10.0.0.1:1", Query("app"));
    listener.Deliver("10.0.0.2:2", Query("app"));
    EXPECT_EQ(engine.Applications().Count(), 1);
    // The two queries give two sends and two closes.
    ASSERT_EQ(listener.log.size(), 4u);
    EXPECT_EQ(
        RunCipher(listener.log[0].substr(std::string("send 10.0.0.1:1 ").size()), std::string_view("80706")),
        record);
    EXPECT_EQ(LoginFile("app"), "2021-03-03 09:05:07   10.0.0.1:1\r\n2021-03-03 09:05:07   10.0.0.2:2\r\n");
}

// Each bad arrival only closes the connection: no reply, no row, no configuration change. The
// cases are no query markers, a missing closing ">", an empty or non-base64 payload, a wrong
// password, and a zero byte before the query.
TEST_F(ServerEngineTest, QueriesWithoutANameLeaveNoTrace) {
    engine.StartHeadless();
    const std::string before = Config();
    const std::string payload = BuildUpdateQuery("app", "80706");
    const std::string garbage[] = {
        "GET / HTTP/1.1\r\n\r\n", "no markers " + payload.substr(1, payload.size() - 2),
        payload.substr(0, payload.size() - 1),  // no closing ">"
        "<>", "<not base64 at all>",
        // Long enough that a wrong key never deciphers it into valid text by chance.
        Query("an application with a long name, 40 bytes", "other password"),
        std::string("\0", 1) + payload,  // the text ends at the zero byte
    };
    for (const std::string& bytes : garbage) {
        listener.log.clear();
        listener.Deliver("127.0.0.1:7", bytes);
        EXPECT_EQ(listener.log, std::vector<std::string>{"close 127.0.0.1:7"}) << bytes;
    }
    EXPECT_EQ(engine.Applications().Count(), 0);
    EXPECT_EQ(Config(), before);
}

// A stray ">" before the first query does not hide it, and a second query in the same arrival is
// ignored.
TEST_F(ServerEngineTest, OnlyTheFirstQueryOfAnArrivalCounts) {
    engine.StartHeadless();
    listener.Deliver("127.0.0.1:9",
                     "x>y" + BuildUpdateQuery("first", "80706") + BuildUpdateQuery("second", "80706"));
    EXPECT_EQ(engine.Applications().Count(), 1);
    EXPECT_EQ(engine.Applications().NameAt(1), "first");
}

// Names with "=", a line break, a leading "[" or the "□" separator cannot be stored as keys or
// list entries. They get only a close, before any registration.
TEST_F(ServerEngineTest, UnstorableNamesAreNotRegisteredOrAnswered) {
    engine.StartHeadless();
    const std::string before = Config();
    for (const char* name : {"a=b", "line\r\nbreak", "[section", "x□y"}) {
        listener.log.clear();
        listener.Deliver("127.0.0.1:8", Query(name));
        EXPECT_EQ(listener.log, std::vector<std::string>{"close 127.0.0.1:8"}) << name;
    }
    EXPECT_EQ(engine.Applications().Count(), 0);
    EXPECT_EQ(Config(), before);
}

// A name that is no safe file name is still registered and answered. Its row's handle is 0, and no
// file appears outside the directory.
TEST_F(ServerEngineTest, NamesThatAreUnsafeFileNamesAreAnsweredWithoutLoginRecords) {
    engine.StartHeadless();
    listener.Deliver("127.0.0.1:8", Query("../../escape"));
    ASSERT_EQ(listener.log.size(), 2u);
    EXPECT_EQ(engine.Applications().Count(), 1);
    EXPECT_EQ(engine.Applications().Row(1).loginRecordHandle, 0);
    EXPECT_FALSE(PathExists(JoinPath(directory.Path(), "escape.txt")));
    // The path lookup gives an empty text for such a name.
    EXPECT_EQ(engine.LoginRecordFilePath("../../escape"), "");
}

// The password is read for each query. After the change, a query enciphered with the old one
// registers nothing, while one with the new one registers its name.
TEST_F(ServerEngineTest, NewPasswordAppliesToTheNextQuery) {
    engine.StartHeadless();
    engine.ApplyPasswordText("new");
    const std::string name = "an application with a long name, 40 bytes";
    listener.Deliver("127.0.0.1:1", Query(name, "80706"));
    EXPECT_EQ(engine.Applications().Count(), 0);
    listener.Deliver("127.0.0.1:2", Query(name, "new"));
    EXPECT_EQ(engine.Applications().Count(), 1);
}

// Names are trimmed of both kinds of space, and a name equal to a row apart from case counts as
// existing. Each action returns an outcome that TipText turns into the window's message.
TEST_F(ServerEngineTest, EditingActionsGiveTheirTips) {
    engine.StartHeadless();
    EXPECT_EQ(engine.SaveRecord({"", "1", "0", "u", "i"}), EditOutcome::kNoNameToSave);
    EXPECT_EQ(TipText(EditOutcome::kNoNameToSave), "先选择要设置的软件。");
    EXPECT_EQ(engine.AddApplication(" 　 "), EditOutcome::kEmptyName);
    EXPECT_EQ(engine.AddApplication("  abc  "), EditOutcome::kAdded);
    EXPECT_EQ(engine.Applications().NameAt(1), "abc");
    EXPECT_EQ(engine.AddApplication("abc"), EditOutcome::kNameExists);
    EXPECT_EQ(engine.AddApplication("ABC"), EditOutcome::kNameExists);  // the same record key
    EXPECT_EQ(engine.AddApplication("def"), EditOutcome::kAdded);
    // Each name either holds "=" or a section bracket, equals or embeds a setting key in the
    // shapes shown, or is 101 bytes long.
    for (const std::string& name : {std::string("a=b"), std::string("端口号"), std::string("编辑框端口号_1"),
                                    std::string("[x]"), std::string(101, 'n')}) {
        EXPECT_EQ(engine.AddApplication(name), EditOutcome::kNameUnstorable) << name;
    }
    for (const char* name : {"a=b", "网络传输密码", "x框端口号_", " [x]"}) {
        EXPECT_EQ(engine.SaveRecord({name, "1", "0", "u", "i"}), EditOutcome::kNameUnstorable) << name;
    }
    // None of the refused saves overwrote the stored port.
    EXPECT_EQ(ReadConfigItem("端口号", engine.Paths().configFilePath), "12345");
    EXPECT_EQ(TipText(EditOutcome::kAdded), "软件添加成功。");
    EXPECT_EQ(TipText(EditOutcome::kNameExists), "软件名称已经存在。");

    // Saving a name outside the list stores the record and leaves the list alone.
    EXPECT_EQ(engine.SaveRecord({"elsewhere", "2.0", "0", "u", "one\r\ntwo"}), EditOutcome::kSaved);
    EXPECT_EQ(engine.Applications().Count(), 2);
    RecordBoxes boxes = engine.ShowSelectedRecord("elsewhere");
    EXPECT_EQ(boxes.version, "2.0");
    EXPECT_EQ(boxes.otherInformation, "one\r\ntwo");

    // A record that was never saved, and one cut at a "□" in its other information.
    boxes = engine.ShowSelectedRecord("abc");
    EXPECT_EQ(boxes.version, "");
    EXPECT_EQ(boxes.otherInformation, "");
    // "□" ends a field, so text after it in the other information is lost when the record is shown
    // again.
    EXPECT_EQ(engine.SaveRecord({"abc", "1", "0", "u", "left□right"}), EditOutcome::kSaved);
    EXPECT_EQ(engine.ShowSelectedRecord("abc").otherInformation, "left");

    // Rows count from 1, and 5 is past the two rows. Deleting "abc" also removed its saved record,
    // so its boxes read empty afterwards.
    EXPECT_EQ(engine.DeleteApplication(1), EditOutcome::kDeleted);
    EXPECT_EQ(engine.DeleteApplication(5), EditOutcome::kNoSuchRow);
    EXPECT_EQ(engine.ShowSelectedRecord("abc").version, "");
    EXPECT_EQ(TipText(EditOutcome::kDeleted), "软件删除成功。");
}

// Queries match rows ignoring case and surrounding spaces, so these three spellings get app1's
// record. Setting keys, the names embedding them, bracket names and a 10234-byte name get only a
// close and change nothing.
TEST_F(ServerEngineTest, NamesThatCollideWithSettingsOrRowsNeverAddARowOrReadASetting) {
    ASSERT_TRUE(WriteNewFile(engine.Paths().configFilePath,
                             "[配置]\r\n端口号=8080\r\n网络传输密码=80706\r\n软件列表=app1□\r\n"
                             "app1=app1□2.0□1□http://h/a.exe□i□\r\n"));
    engine.StartHeadless();
    const std::string before = Config();
    struct Case {
        std::string name;
        bool answered;  // with app1's record
    };
    const Case cases[] = {
        {"APP1", true},         {"app1 ", true},         {" App1", true},
        {"端口号", false},      {"网络传输密码", false}, {"软件列表", false},
        {"\x01 端口号", false}, {"框端口号_", false},    {"a框网络传输密码_b", false},
        {" [x]", false},        {"[x]", false},          {std::string(10234, 'n'), false},
    };
    for (const Case& c : cases) {
        listener.log.clear();
        listener.Deliver("127.0.0.1:3", Query(c.name));
        if (c.answered) {
            ASSERT_EQ(listener.log.size(), 2u) << c.name;
            EXPECT_EQ(RunCipher(listener.log[0].substr(std::string("send 127.0.0.1:3 ").size()),
                                std::string_view("80706")),
                      "app1□2.0□1□http://h/a.exe□i□")
                << c.name;
        } else {
            // Only the first 40 bytes are printed on failure, so the long name does not flood the
            // output.
            EXPECT_EQ(listener.log, std::vector<std::string>{"close 127.0.0.1:3"}) << c.name.substr(0, 40);
        }
    }
    EXPECT_EQ(engine.Applications().Count(), 1);
    EXPECT_EQ(Config(), before);
    // Answers to another spelling are logged in the row's own file.
    EXPECT_EQ(LoginFile("app1").size(), 3 * std::string("2021-03-03 09:05:07   127.0.0.1:3\r\n").size());
    // A short name is still registered after the long one.
    listener.Deliver("127.0.0.1:4", Query("short"));
    EXPECT_EQ(engine.Applications().Count(), 2);
}

// With self-registration turned off in the configuration, a listed name or a name with a saved
// record is answered, and an unknown one only gets a close. The engine also sets a per-address
// limit of 64.
TEST_F(ServerEngineTest, WithoutSelfRegistrationOnlyNamesWithARowOrARecordAreAnswered) {
    ASSERT_TRUE(WriteNewFile(engine.Paths().configFilePath,
                             "[配置]\r\n自动添加新软件=0\r\n软件列表=listed□\r\n"
                             "saved=saved□1.0□0□u□i□\r\n"));
    engine.StartHeadless();
    EXPECT_FALSE(engine.SelfRegistration());
    EXPECT_EQ(listener.connectionsPerAddress, 64u);
    const std::string before = Config();
    for (const char* name : {"listed", "saved", "unknown"}) {
        listener.log.clear();
        listener.Deliver("127.0.0.1:5", Query(name));
        EXPECT_EQ(listener.log.size(), std::string_view(name) == "unknown" ? 1u : 2u) << name;
    }
    // Answering "saved" added no row; only "listed" has one.
    EXPECT_EQ(engine.Applications().Count(), 1);
    EXPECT_EQ(Config(), before);
    // The author still adds names in the window.
    EXPECT_EQ(engine.AddApplication("unknown"), EditOutcome::kAdded);
}

// The list is filled to kMaxRows names "0□1□…". A saved name outside it is still answered, but an
// unknown query is only closed, and adding in the window reports kCatalogueFull.
TEST_F(ServerEngineTest, AFullCatalogueRefusesOnlyTheRegistration) {
    std::string list;
    for (int i = 0; i < Catalogue::kMaxRows; ++i) {
        list += std::to_string(i) + "□";
    }
    ASSERT_TRUE(WriteNewFile(engine.Paths().configFilePath,
                             "[配置]\r\n软件列表=" + list + "\r\nsaved=saved□3.0□1□u□i□\r\n"));
    engine.StartHeadless();
    ASSERT_EQ(engine.Applications().Count(), Catalogue::kMaxRows);
    listener.Deliver("127.0.0.1:6", Query("saved"));
    ASSERT_EQ(listener.log.size(), 2u);
    EXPECT_EQ(
        RunCipher(listener.log[0].substr(std::string("send 127.0.0.1:6 ").size()), std::string_view("80706")),
        "saved□3.0□1□u□i□");
    listener.log.clear();
    listener.Deliver("127.0.0.1:6", Query("unknown"));
    EXPECT_EQ(listener.log, std::vector<std::string>{"close 127.0.0.1:6"});
    EXPECT_EQ(engine.AddApplication("unknown"), EditOutcome::kCatalogueFull);
}

// The tip is a fixed lead-in, a reason naming the port, and a fixed retry note. Only the kOther
// reason shows the failing call and its error number.
TEST(ListenTipTextTest, NamesThePortAndTheReason) {
    struct Case {
        ListenFailure failure;
        const char* reason;
    };
    const Case cases[] = {
        {{ListenProblem::kInUse, "bind", 98}, "端口号8080已被其他程序占用"},
        {{ListenProblem::kNotPermitted, "bind", 13}, "没有使用端口号8080的权限"},
        {{ListenProblem::kOutOfRange, "", 0}, "端口号8080不在1到65535之间"},
        {{ListenProblem::kOther, "listen", 22}, "端口号8080无法监听（listen错误22）"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListenTipText(8080, c.failure),
                  std::string("服务器无法监听：") + c.reason + "。\r\n每隔几秒自动重试。");
    }
}

// update-server's failure log, beside the configuration file: a configuration that cannot be
// written leaves one line with what was not stored and the system's reason.
TEST_F(ServerEngineTest, AFailedConfigurationWriteLeavesOneLineInTheFailureLog) {
    // The failure log sits in the run directory beside the configuration file.
    EXPECT_EQ(engine.Paths().failureLogPath, directory.File("update-server.log"));
    engine.LogFailuresTo(FailureLog::ToFile(engine.Paths().failureLogPath));
    // A folder where the file should be: no system lets a file replace it.
    ASSERT_TRUE(CreateOneDirectory(engine.Paths().configFilePath));
    // A single failed store leaves exactly one line. It names the item that was not stored and
    // ends with the system's error.
    engine.ApplyPasswordText("secret");
    const std::string log = testing::ReadTestFile(engine.Paths().failureLogPath);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("the network transfer password not stored: "), std::string::npos) << log;
    EXPECT_NE(log.find(": error "), std::string::npos) << log;
}

// Deleting the row also removed its saved record, so the name querying again is registered anew
// and served an empty record. Its login file keeps the earlier line and appends the new one.
TEST_F(ServerEngineTest, DeletedApplicationQueryingAgainIsAppendedAnew) {
    engine.StartHeadless();
    listener.Deliver("127.0.0.1:1", Query("app"));
    ASSERT_EQ(engine.SaveRecord({"app", "1", "0", "u", "i"}), EditOutcome::kSaved);
    ASSERT_EQ(engine.DeleteApplication(1), EditOutcome::kDeleted);
    listener.log.clear();
    listener.Deliver("127.0.0.1:2", Query("app"));
    EXPECT_EQ(engine.Applications().Count(), 1);
    ASSERT_EQ(listener.log.size(), 2u);
    EXPECT_EQ(
        RunCipher(listener.log[0].substr(std::string("send 127.0.0.1:2 ").size()), std::string_view("80706")),
        "");
    EXPECT_EQ(LoginFile("app"), "2021-03-03 09:05:07   127.0.0.1:1\r\n2021-03-03 09:05:07   127.0.0.1:2\r\n");
}

}  // namespace
}  // namespace pellmar
