// update-server.exe under Wine, driven through its window and queried over loopback TCP, as an
// author and an installed client would.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/ServerControlIds.h"
#include "shared/Cipher.h"
#include "shared/DpiScaling.h"
#include "tests/e2e/E2eHarness.h"

namespace pellmar::e2e {
namespace {

using namespace server_ui;
using Rows = std::vector<std::vector<std::string>>;

constexpr char kConfigFile[] = "软件更新服务器端配置文件.ini";
constexpr char kPassword[] = "80706";

// Some controls of the main window as designed, at 96 DPI: the first row, the record boxes, the
// buttons below and the help panel's label beyond the folded-in window's right edge.
constexpr PlacedControl kDesignedControls[] = {
    {kPortEdit, {114, 16, 80, 20}},     {kCatalogueList, {8, 56, 208, 255}},
    {kNameEdit, {326, 60, 124, 20}},    {kAddButton, {457, 56, 80, 26}},
    {kOtherEdit, {326, 278, 210, 56}},  {kSaveButton, {404, 346, 112, 32}},
    {kHelpLabel, {552, 56, 392, 330}},  {kChannelEdit, {326, 204, 210, 20}},
    {kRolloutEdit, {326, 240, 210, 20}}};

// value * numerator / denominator, rounded as MulDiv rounds a positive value.
int MulDivRounded(int value, int numerator, int denominator) {
    return (value * numerator + denominator / 2) / denominator;
}

class ServerWindowTest : public E2eTest {
  protected:
    // Starts update-server.exe in the run directory; with a port, a configuration file holding
    // that port comes first. Returns false (with a failure) when the window does not appear.
    bool StartServer(std::uint16_t port = 0, std::string extraConfig = {}) {
        exe_ = Run().CopyProgram(Program("server/update-server.exe"));
        if (exe_.empty()) {
            ADD_FAILURE() << "update-server.exe could not be copied";
            return false;
        }
        if (port != 0) {
            port_ = port;
            Run().WriteFile(kConfigFile, "[配置]\r\n端口号=" + std::to_string(port) +
                                             "\r\n网络传输密码=" + kPassword + "\r\n" + extraConfig);
        }
        server_ = WineProcess::Start(exe_, {}, Run().Path());
        window_ = Driver().WaitWindow(kMainWindowClass, "Pellmar  服务器端", exe_);
        if (window_.empty()) {
            ADD_FAILURE() << "the main window did not appear: " << Driver().LastError();
            return false;
        }
        list_ = Driver().Control(window_, kCatalogueList);
        return true;
    }

    std::string Box(int id) { return Driver().Control(window_, id); }
    std::string ConfigText() { return Run().ReadFile(kConfigFile).value_or(""); }
    bool ConfigHas(const std::string& line) { return ConfigText().find(line + "\r\n") != std::string::npos; }

    // Waits until a tip shows `expected` and returns the tip's last text ("(no tip)" when none
    // showed). The text is waited for, not only the window: the tip of an earlier action may
    // still be showing when an action that ends asynchronously (after a box) shows its own.
    std::string WaitTip(const std::string& expected) {
        std::string text = "(no tip)";
        WaitUntil(
            [&] {
                std::string tip = Driver().FindWindow(kTipWindowClass, "*", exe_);
                if (!tip.empty() && Driver().IsVisible(tip)) {
                    text = Driver().Text(Driver().Control(tip, kTipLabel));
                }
                return text == expected;
            },
            5000);
        return text;
    }

    bool AddByHand(const std::string& name) {
        return Driver().SetText(Box(kNameEdit), name) && Driver().Click(Box(kAddButton));
    }

    // The record deciphered from the reply to a query for `name`.
    std::string QueryRecord(const std::string& name, const std::string& password = kPassword) {
        QueryResult result = SendQuery(port_, name, password);
        EXPECT_TRUE(result.connected) << "no connection on port " << port_;
        EXPECT_TRUE(result.closedByServer) << "the server kept the connection open";
        return result.reply.empty() ? "(no reply)" : RunCipher(result.reply, password, false);
    }

    std::string exe_;
    std::string window_;
    std::string list_;
    std::uint16_t port_ = 12345;
    WineProcess server_;
};

TEST_F(ServerWindowTest, FreshStartShowsAndStoresTheDefaults) {
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(Driver().Text(Box(kPortEdit)), "12345");
    EXPECT_EQ(Driver().Text(Box(kPasswordEdit)), "80706");
    EXPECT_TRUE(Driver().ListRows(list_).empty());
    auto columns = Driver().ListColumns(list_);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0], std::make_pair(std::string("序号"), 40));
    EXPECT_EQ(columns[1], std::make_pair(std::string("软件名称"), 140));
    ASSERT_TRUE(WaitUntil([&] { return ConfigHas("端口号=12345") && ConfigHas("网络传输密码=80706"); }))
        << ConfigText();
    EXPECT_EQ(ConfigText().rfind("[配置]\r\n", 0), 0u) << ConfigText();
    EXPECT_TRUE(Run().Exists("软件登录记录"));
}

TEST_F(ServerWindowTest, AStartWhoseControlsCannotBeMadeWritesNothing) {
    exe_ = Run().CopyProgram(Program("server/update-server.exe"));
    ASSERT_FALSE(exe_.empty());
    port_ = UnusedPort();
    const std::string config =
        "[配置]\r\n端口号=" + std::to_string(port_) + "\r\n网络传输密码=secret\r\n软件列表=app□\r\n";
    Run().WriteFile(kConfigFile, config);
    // As a display that is not ready: a control cannot be created.
    ::setenv("PELLMAR_TEST_FAIL_CONTROL_CREATION", "1", 1);
    WineProcess failed = WineProcess::Start(exe_, {}, Run().Path());
    ::unsetenv("PELLMAR_TEST_FAIL_CONTROL_CREATION");
    ASSERT_TRUE(failed.WaitExit(30000).has_value()) << "the program did not end";
    EXPECT_EQ(ConfigText(), config);
    EXPECT_FALSE(Run().Exists("软件登录记录"));

    // A normal start shows and keeps the stored values.
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(Driver().Text(Box(kPortEdit)), std::to_string(port_));
    EXPECT_EQ(QueryRecord("app", "secret"), "");
    EXPECT_EQ(ConfigText(), config);
}

TEST_F(ServerWindowTest, APortHeldByAnotherProgramIsNamedInATipAndTakenOnceFree) {
    const std::uint16_t port = UnusedPort();
    // Not inherited by the programs the test starts, which would hold the port on.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);

    ASSERT_TRUE(StartServer(port));
    const std::string tip =
        "服务器无法监听：端口号" + std::to_string(port) + "已被其他程序占用。\r\n每隔几秒自动重试。";
    // A tip of two lines starts one line lower.
    EXPECT_EQ(WaitTip("\r\n" + tip), "\r\n" + tip);
    ::close(holder);
    // Retried every three seconds: answered within a few.
    EXPECT_TRUE(WaitUntil([&] { return SendQuery(port, "app", kPassword, 1000).closedByServer; }, 10000));
    // The failure log beside the configuration holds it once, whatever the number of retries.
    const std::string log = Run().ReadFile("update-server.log").value_or("");
    const std::string line = " listening on port " + std::to_string(port) + ": ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

TEST_F(ServerWindowTest, TypedPortMovesTheListener) {
    std::uint16_t first = UnusedPort();
    ASSERT_TRUE(StartServer(first));
    ASSERT_TRUE(WaitUntil([&] { return SendQuery(first, "app", kPassword).closedByServer; }))
        << "the configured port " << first << " does not answer";

    std::uint16_t second = UnusedPort();
    ASSERT_NE(second, first);
    ASSERT_TRUE(Driver().SetText(Box(kPortEdit), " " + std::to_string(second) + " "));
    port_ = second;
    EXPECT_EQ(QueryRecord("app"), "");  // registered, no record saved: the empty record
    EXPECT_FALSE(SendQuery(first, "app", kPassword, 2000).connected) << "the old port still listens";
    EXPECT_TRUE(WaitUntil([&] { return ConfigHas("端口号=" + std::to_string(second)); })) << ConfigText();
}

TEST_F(ServerWindowTest, TypedPasswordTakesEffectForTheNextQuery) {
    ASSERT_TRUE(StartServer(UnusedPort()));
    ASSERT_TRUE(WaitUntil([&] { return SendQuery(port_, "app", kPassword).closedByServer; }));
    ASSERT_TRUE(Driver().SetText(Box(kPasswordEdit), "new pass"));

    // A name long enough that the wrong password cannot decipher it into valid UTF-8 by chance,
    // as a short one does about once in six tries (the server would then answer it).
    QueryResult old = SendQuery(port_, "an-application-of-the-old-password", kPassword);
    EXPECT_TRUE(old.closedByServer);
    EXPECT_EQ(old.reply, "") << "a query made with the old password was answered";
    QueryResult fresh = SendQuery(port_, "app", "newpass");
    ASSERT_FALSE(fresh.reply.empty());
    EXPECT_EQ(RunCipher(fresh.reply, std::string("newpass"), false), "");
    EXPECT_TRUE(ConfigHas("网络传输密码=newpass")) << ConfigText();
}

TEST_F(ServerWindowTest, SavedRecordIsWhatAQueryReturns) {
    ASSERT_TRUE(StartServer(UnusedPort()));
    ASSERT_TRUE(Driver().SetText(Box(kNameEdit), "记事本"));
    ASSERT_TRUE(Driver().SetText(Box(kVersionEdit), "2.5"));
    ASSERT_TRUE(Driver().SetText(Box(kForcedEdit), "1"));
    ASSERT_TRUE(Driver().SetText(Box(kUrlEdit), "http://127.0.0.1/记事本.exe"));
    ASSERT_TRUE(Driver().SetText(Box(kOtherEdit), "第一行\r\nsecond line"));
    ASSERT_TRUE(Driver().Click(Box(kSaveButton)));
    EXPECT_EQ(WaitTip("软件设置已经保存。"), "软件设置已经保存。");

    EXPECT_TRUE(ConfigHas("记事本=记事本□2.5□1□http://127.0.0.1/记事本.exe□第一行※second line□"))
        << ConfigText();
    EXPECT_TRUE(Driver().ListRows(list_).empty()) << "saving must not add the name to the list";
    EXPECT_EQ(QueryRecord("记事本"), "记事本□2.5□1□http://127.0.0.1/记事本.exe□第一行\r\nsecond line□");
    // The query registered the name; selecting it shows the two lines again.
    ASSERT_TRUE(WaitUntil([&] { return Driver().ListRows(list_) == Rows{{"1", "记事本"}}; }));
    ASSERT_TRUE(Driver().SetText(Box(kOtherEdit), ""));
    ASSERT_TRUE(Driver().SelectRow(list_, 0));
    EXPECT_EQ(Driver().Text(Box(kOtherEdit)), "第一行\r\nsecond line");
    EXPECT_EQ(Driver().Text(Box(kVersionEdit)), "2.5");
}

TEST_F(ServerWindowTest, AChannelsRecordAndAStagedRolloutAreEditedInTheWindow) {
    ASSERT_TRUE(StartServer(UnusedPort(), "软件列表=记事本□\r\n记事本=记事本□1.5□0□http://h/1.5.exe□□\r\n"));
    ASSERT_TRUE(Driver().SelectRow(list_, 0));
    EXPECT_EQ(Driver().Text(Box(kVersionEdit)), "1.5");
    // The beta channel has no record yet: its boxes are empty.
    ASSERT_TRUE(Driver().SetText(Box(kChannelEdit), "beta"));
    EXPECT_EQ(Driver().Text(Box(kVersionEdit)), "");
    ASSERT_TRUE(Driver().SetText(Box(kVersionEdit), "1.7"));
    ASSERT_TRUE(Driver().SetText(Box(kForcedEdit), "1"));
    ASSERT_TRUE(Driver().SetText(Box(kUrlEdit), "http://h/1.7.exe"));
    ASSERT_TRUE(Driver().Click(Box(kSaveButton)));
    EXPECT_EQ(WaitTip("软件设置已经保存。"), "软件设置已经保存。");
    EXPECT_TRUE(ConfigHas("[渠道:beta]\r\n记事本=记事本□1.7□1□http://h/1.7.exe□□")) << ConfigText();

    // Back on the default channel, a new record to 10 % of the copies; the old one stays for the rest.
    ASSERT_TRUE(Driver().SetText(Box(kChannelEdit), ""));
    EXPECT_EQ(Driver().Text(Box(kVersionEdit)), "1.5");
    ASSERT_TRUE(Driver().SetText(Box(kVersionEdit), "1.6"));
    ASSERT_TRUE(Driver().SetText(Box(kUrlEdit), "http://h/1.6.exe"));
    ASSERT_TRUE(Driver().SetText(Box(kRolloutEdit), "10"));
    ASSERT_TRUE(Driver().Click(Box(kSaveButton)));
    EXPECT_EQ(WaitTip("软件设置已经保存。"), "软件设置已经保存。");
    EXPECT_TRUE(ConfigHas("记事本=记事本□1.6□0□http://h/1.6.exe□□")) << ConfigText();
    EXPECT_TRUE(ConfigHas("[分阶段发布]\r\n记事本=10□记事本□1.5□0□http://h/1.5.exe□□")) << ConfigText();
    ASSERT_TRUE(Driver().SelectRow(list_, 0));
    EXPECT_EQ(Driver().Text(Box(kRolloutEdit)), "10");
    // A share that is no percentage is refused with a tip, and nothing changes.
    ASSERT_TRUE(Driver().SetText(Box(kRolloutEdit), "150"));
    ASSERT_TRUE(Driver().Click(Box(kSaveButton)));
    EXPECT_EQ(WaitTip("发布比例应为0到100的整数。"), "发布比例应为0到100的整数。");
    // 100 ends the stage.
    ASSERT_TRUE(Driver().SetText(Box(kRolloutEdit), "100"));
    ASSERT_TRUE(Driver().Click(Box(kSaveButton)));
    EXPECT_EQ(WaitTip("软件设置已经保存。"), "软件设置已经保存。");
    EXPECT_TRUE(ConfigHas("[分阶段发布]\r\n记事本=")) << ConfigText();
    EXPECT_EQ(Driver().Text(Box(kRolloutEdit)), "");
}

TEST_F(ServerWindowTest, AddingRefusingAndDeletingTheMiddleRow) {
    ASSERT_TRUE(StartServer(UnusedPort()));
    for (const char* name : {"甲", "乙", "丙"}) {
        ASSERT_TRUE(AddByHand(name));
        EXPECT_EQ(WaitTip("软件添加成功。"), "软件添加成功。");
    }
    ASSERT_EQ(Driver().ListRows(list_), (Rows{{"1", "甲"}, {"2", "乙"}, {"3", "丙"}}));
    EXPECT_TRUE(ConfigHas("软件列表=甲□乙□丙□")) << ConfigText();

    ASSERT_TRUE(AddByHand("  乙　"));
    EXPECT_EQ(WaitTip("软件名称已经存在。"), "软件名称已经存在。");
    ASSERT_TRUE(AddByHand("  "));
    EXPECT_EQ(WaitTip("软件名称不能为空。"), "软件名称不能为空。");
    EXPECT_EQ(Driver().ListRows(list_).size(), 3u);

    ASSERT_TRUE(Driver().SelectRow(list_, 1));
    EXPECT_EQ(Driver().Text(Box(kNameEdit)), "乙");
    ASSERT_TRUE(Driver().MenuCommand(window_, kDeleteMenuItem));
    auto box = Driver().WaitMessageBox(exe_);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "删除软件：");
    EXPECT_EQ(box->text, "确定要删除软件吗？");
    ASSERT_TRUE(Driver().Press(box->window, 1));  // OK
    EXPECT_EQ(WaitTip("软件删除成功。"), "软件删除成功。");

    EXPECT_EQ(Driver().ListRows(list_), (Rows{{"1", "甲"}, {"2", "丙"}}));
    EXPECT_TRUE(ConfigHas("软件列表=甲□丙□")) << ConfigText();
    EXPECT_TRUE(ConfigHas("乙=")) << "the deleted record's key stays with an empty value";
    EXPECT_TRUE(Run().Exists("软件登录记录/乙.txt"));
    // The renumbered last row still has its login-record file: a query is recorded in it.
    EXPECT_EQ(QueryRecord("丙"), "");
    EXPECT_TRUE(WaitUntil([&] { return !Run().ReadFile("软件登录记录/丙.txt").value_or("").empty(); }));
}

TEST_F(ServerWindowTest, AddingRefusesNamesTheFileCannotHoldAndTheThousandAndFirst) {
    std::string list;
    for (int n = 1; n < 1000; ++n) {
        list += std::to_string(n) + "□";
    }
    ASSERT_TRUE(StartServer(UnusedPort(), "软件列表=" + list + "\r\n"));
    ASSERT_EQ(Driver().ListRows(list_).size(), 999u);
    for (const char* name : {"a=b", "[新", "甲□乙", "甲※乙"}) {
        ASSERT_TRUE(AddByHand(name));
        EXPECT_EQ(WaitTip("软件名称含有不能保存的字符。"), "软件名称含有不能保存的字符。") << name;
    }
    ASSERT_TRUE(AddByHand("第一千"));
    EXPECT_EQ(WaitTip("软件添加成功。"), "软件添加成功。");
    ASSERT_TRUE(AddByHand("第一千零一"));
    EXPECT_EQ(WaitTip("软件数量已达上限。"), "软件数量已达上限。");
    EXPECT_EQ(Driver().ListRows(list_).size(), 1000u);
    EXPECT_TRUE(ConfigHas("软件列表=" + list + "第一千□")) << "the stored list keeps the 1000 names";
    EXPECT_FALSE(Run().Exists("软件登录记录/第一千零一.txt"));
}

TEST_F(ServerWindowTest, QueryDuringTheDeleteConfirmationIsAnsweredAndItsRowSurvives) {
    ASSERT_TRUE(StartServer(UnusedPort(), "软件列表=甲□乙□\r\n"));
    ASSERT_EQ(Driver().ListRows(list_), (Rows{{"1", "甲"}, {"2", "乙"}}));
    EXPECT_EQ(Driver().SelectedRow(list_), 0) << "start-up makes row 1 current";
    EXPECT_EQ(Driver().Text(Box(kNameEdit)), "甲");

    ASSERT_TRUE(Driver().MenuCommand(window_, kDeleteMenuItem));
    auto box = Driver().WaitMessageBox(exe_);
    ASSERT_TRUE(box);
    QueryResult answered = SendQuery(port_, "新来的", kPassword);
    ASSERT_FALSE(answered.reply.empty()) << "no answer while the box was open";
    EXPECT_EQ(RunCipher(answered.reply, std::string(kPassword), false), "");
    EXPECT_EQ(Driver().ListRows(list_), (Rows{{"1", "甲"}, {"2", "乙"}, {"3", "新来的"}}));

    ASSERT_TRUE(Driver().Press(box->window, 1));
    ASSERT_TRUE(WaitUntil([&] { return Driver().ListRows(list_).size() == 2; }));
    EXPECT_EQ(Driver().ListRows(list_), (Rows{{"1", "乙"}, {"2", "新来的"}}));
    EXPECT_TRUE(ConfigHas("软件列表=乙□新来的□")) << ConfigText();
}

TEST_F(ServerWindowTest, ClosingAsksAndCancelKeepsTheProgramRunning) {
    ASSERT_TRUE(StartServer(UnusedPort()));
    ASSERT_TRUE(Driver().Close(window_));
    auto box = Driver().WaitMessageBox(exe_);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "退出软件");
    EXPECT_EQ(box->text, "确定要退出吗？");
    ASSERT_TRUE(Driver().Press(box->window, 2));  // Cancel
    ASSERT_TRUE(Driver().WaitGone(box->window));
    EXPECT_FALSE(server_.WaitExit(500));
    EXPECT_TRUE(Driver().IsVisible(window_));
    EXPECT_TRUE(SendQuery(port_, "app", kPassword).closedByServer) << "the server stopped answering";

    ASSERT_TRUE(Driver().Close(window_));
    box = Driver().WaitMessageBox(exe_);
    ASSERT_TRUE(box);
    ASSERT_TRUE(Driver().Press(box->window, 1));  // OK
    EXPECT_EQ(server_.WaitExit(10000), 0);
}

TEST_F(ServerWindowTest, RightClickShowsTheMenuOnlyWithACurrentRow) {
    constexpr int kVkReturn = 0x0D;
    constexpr int kVkDown = 0x28;
    ASSERT_TRUE(StartServer(UnusedPort(), "软件列表=甲□乙□\r\n"));
    ASSERT_EQ(Driver().SelectedRow(list_), 0);
    auto second = Driver().RowRect(list_, 1);
    ASSERT_TRUE(second);

    // Below the rows: the click leaves no current row, so no menu. The help button's click is
    // posted after the right-click and so handled after it: once the button's text has changed,
    // the right-click has been handled too.
    ASSERT_TRUE(Driver().RightClick(list_, 20, second->top + second->height + 60));
    std::string help = Box(kHelpButton);
    ASSERT_TRUE(Driver().PostClick(help));
    ASSERT_TRUE(WaitUntil([&] { return Driver().Text(help) == "查看软件说明 ←"; }));
    EXPECT_EQ(Driver().SelectedRow(list_), -1);
    EXPECT_EQ(Driver().WaitWindow("#32768", "*", exe_, 0), "") << "a menu was shown without a current row";

    // On a row: that row becomes current and the menu appears; its item deletes the row.
    ASSERT_TRUE(Driver().RightClick(list_, second->left + 20, second->top + second->height / 2));
    std::string menu = Driver().WaitWindow("#32768", "*", exe_, 5000);
    ASSERT_FALSE(menu.empty()) << "no menu for a right-click on a row";
    EXPECT_EQ(Driver().SelectedRow(list_), 1);
    ASSERT_TRUE(Driver().Key(menu, kVkDown));
    ASSERT_TRUE(Driver().Key(menu, kVkReturn));
    auto box = Driver().WaitMessageBox(exe_);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "确定要删除软件吗？");
    ASSERT_TRUE(Driver().Press(box->window, 1));  // OK
    EXPECT_TRUE(WaitUntil([&] { return Driver().ListRows(list_) == Rows{{"1", "甲"}}; }));
}

TEST_F(ServerWindowTest, LoginRecordsOpenInTheViewerForTextFiles) {
    ASSERT_TRUE(StartServer(UnusedPort(), "软件列表=甲□\r\n"));
    EXPECT_EQ(QueryRecord("甲"), "");
    std::string records;
    ASSERT_TRUE(WaitUntil([&] {
        records = Run().ReadFile("软件登录记录/甲.txt").value_or("");
        return !records.empty();
    }));
    ASSERT_EQ(Driver().Text(Box(kNameEdit)), "甲");

    // The viewer registered for text files shows the file while the server holds it open. The
    // Wine prefix of the tests maps ".txt" to no file type; Windows maps it to "txtfile", whose
    // "open" command Wine has (its notepad): the test gives the prefix that mapping.
    WineProcess reg =
        WineProcess::Start("reg", {"add", "HKCR\\.txt", "/ve", "/d", "txtfile", "/f"}, Run().Path());
    ASSERT_EQ(reg.WaitExit(30000), 0);
    ASSERT_TRUE(Driver().Click(Box(kLoginRecordsButton)));
    std::string viewer = Driver().WaitWindow("Notepad", "*", "*", 30000);
    ASSERT_FALSE(viewer.empty()) << "no viewer opened the login records";
    EXPECT_NE(Driver().Text(viewer).find("甲.txt"), std::string::npos) << Driver().Text(viewer);
    EXPECT_EQ(Driver().Text(Driver().Child(viewer, "Edit")), records);
    EXPECT_TRUE(Driver().Close(viewer));
    EXPECT_TRUE(Driver().WaitGone(viewer));
}

// At 96 DPI the window has its designed size; at another DPI every length is scaled.
TEST_F(ServerWindowTest, HelpPanelFoldsOutAndInAndRowsAre24PixelsHigh) {
    const int dpi = ExpectedDpi();
    ASSERT_TRUE(StartServer(UnusedPort(), "软件列表=甲□\r\n"));
    auto before = Driver().WindowRect(window_);
    ASSERT_TRUE(before);
    if (dpi == kBaseDpi) {
        EXPECT_EQ(before->width, 550);
        EXPECT_EQ(before->height, 415);
    }
    const int foldedIn = before->width;
    std::string button = Box(kHelpButton);
    // The display server confirms a new size a little later: the width is waited for.
    auto widthIs = [&](int width) {
        return WaitUntil([&] { return Driver().WindowRect(window_)->width == width; }, 5000);
    };
    ASSERT_TRUE(Driver().Click(button));
    EXPECT_EQ(Driver().Text(button), "查看软件说明 ←");
    EXPECT_TRUE(widthIs(foldedIn + ScaleForDpi(402, dpi))) << Driver().WindowRect(window_)->width;
    ASSERT_TRUE(Driver().Click(button));
    EXPECT_EQ(Driver().Text(button), "查看软件说明 →");
    EXPECT_TRUE(widthIs(foldedIn)) << Driver().WindowRect(window_)->width;

    auto row = Driver().RowRect(list_, 0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->height, ScaleForDpi(24, dpi));
    ExpectControlsPlacedFor(Driver(), window_, kDesignedControls, dpi);
    // The window is wide enough for the right-most control of the folded-in window and its
    // margin, which a window left at its size of 96 DPI would cut off.
    EXPECT_GE(before->width, ScaleForDpi(537 + 8, dpi));
}

// Moved to a screen of another DPI, the window takes the size that Windows suggests and lays out
// its controls, list rows and columns and help panel for that DPI; moved back, it is as before.
TEST_F(ServerWindowTest, MovedToAScreenOfAnotherDpiTheWindowIsLaidOutForIt) {
    ASSERT_TRUE(StartServer(UnusedPort(), "软件列表=甲□\r\n"));
    const int dpi = ExpectedDpi();
    const int other = dpi == 144 ? 96 : 144;
    const std::optional<WinDriver::Rect> before = Driver().WindowRect(window_);
    ASSERT_TRUE(before);
    const std::vector<std::pair<std::string, int>> columnsBefore = Driver().ListColumns(list_);
    ASSERT_EQ(columnsBefore.size(), 2u);
    auto expectLaidOutFor = [&](int shown) {
        ExpectControlsPlacedFor(Driver(), window_, kDesignedControls, shown);
        auto row = Driver().RowRect(list_, 0);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->height, ScaleForDpi(24, shown));
    };

    WinDriver::Rect suggested{before->left, before->top, MulDivRounded(before->width, other, dpi),
                              MulDivRounded(before->height, other, dpi)};
    ASSERT_TRUE(Driver().DpiChanged(window_, other, suggested)) << Driver().LastError();
    EXPECT_TRUE(WaitUntil([&] { return Driver().WindowRect(window_)->width == suggested.width; }, 5000))
        << Driver().WindowRect(window_)->width;
    expectLaidOutFor(other);
    const std::vector<std::pair<std::string, int>> columns = Driver().ListColumns(list_);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].second, MulDivRounded(columnsBefore[1].second, other, dpi));
    // The help panel folds out by its width at the new DPI.
    ASSERT_TRUE(Driver().Click(Box(kHelpButton)));
    EXPECT_TRUE(WaitUntil(
        [&] { return Driver().WindowRect(window_)->width == suggested.width + ScaleForDpi(402, other); },
        5000))
        << Driver().WindowRect(window_)->width;
    ASSERT_TRUE(Driver().Click(Box(kHelpButton)));

    ASSERT_TRUE(Driver().DpiChanged(window_, dpi, *before));
    EXPECT_TRUE(WaitUntil([&] { return Driver().WindowRect(window_)->width == before->width; }, 5000))
        << Driver().WindowRect(window_)->width;
    expectLaidOutFor(dpi);
    EXPECT_EQ(Driver().ListColumns(list_), columnsBefore);
}

// The view of the README's picture: help panel out, the second of three rows selected with its
// record in the boxes, and the tip of a save showing. The picture is taken while the tip shows.
TEST_F(ServerWindowTest, SelectingARowShowsItsRecordAndSavingItShowsATip) {
    ASSERT_TRUE(StartServer(UnusedPort(),
                            "软件列表=记事本□计算器□画图□\r\n"
                            "计算器=计算器□1.8□1□http://example.com/计算器.exe□第一版发布说明□\r\n"));
    const int foldedIn = Driver().WindowRect(window_)->width;
    ASSERT_TRUE(Driver().Click(Box(kHelpButton)));
    ASSERT_TRUE(WaitUntil(
        [&] { return Driver().WindowRect(window_)->width == foldedIn + ScaleForDpi(402, ExpectedDpi()); },
        5000));
    ASSERT_TRUE(Driver().SelectRow(list_, 1));
    EXPECT_EQ(Driver().SelectedRow(list_), 1);
    EXPECT_EQ(Driver().Text(Box(kNameEdit)), "计算器");
    EXPECT_EQ(Driver().Text(Box(kVersionEdit)), "1.8");
    EXPECT_EQ(Driver().Text(Box(kForcedEdit)), "1");
    EXPECT_EQ(Driver().Text(Box(kUrlEdit)), "http://example.com/计算器.exe");
    EXPECT_EQ(Driver().Text(Box(kOtherEdit)), "第一版发布说明");

    ASSERT_TRUE(Driver().Click(Box(kSaveButton)));
    EXPECT_EQ(WaitTip("软件设置已经保存。"), "软件设置已经保存。");
    auto rect = Driver().WindowRect(window_);
    ASSERT_TRUE(rect);
    EXPECT_TRUE(SaveScreenshot(*rect, Run(), "update-server-window.png"));
    EXPECT_EQ(Driver().SelectedRow(list_), 1) << "saving keeps the selection";
}

}  // namespace
}  // namespace pellmar::e2e
