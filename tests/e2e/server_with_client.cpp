// update-server.exe, the window program, serving the real client-shell.exe under Wine: what the
// author's user sees in the client window and what the author finds in the login records.

#include <cctype>
#include <string>

#include "client/ClientControlIds.h"
#include "server/ServerControlIds.h"
#include "tests/e2e/E2eHarness.h"

namespace pellmar::e2e {
namespace {

constexpr char kServerConfig[] = "软件更新服务器端配置文件.ini";
constexpr char kClientName[] = "测试软件";  // the application name client-shell asks for
constexpr char kLoginRecords[] = "软件登录记录/测试软件.txt";

// "YYYY-MM-DD hh:mm:ss", three spaces, "127.0.0.1:" and a port, CR LF.
bool IsLoopbackLoginLine(const std::string& line) {
    const std::string shape = "dddd-dd-dd dd:dd:dd   127.0.0.1:";
    if (line.size() < shape.size() + 3 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) {
            return false;
        }
    }
    for (std::size_t i = shape.size(); i < line.size() - 2; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
            return false;
        }
    }
    return true;
}

class ServerWithClientTest : public E2eTest {};

TEST_F(ServerWithClientTest, SavedRecordReachesTheClientWindowAndTheQueryIsRecorded) {
    const std::uint16_t port = UnusedPort();
    // The record as the server window saves it: version 1.5 (the client runs 1.5, so nothing is
    // newer), a two-line other information stored with "※".
    ASSERT_TRUE(Run().WriteFile(kServerConfig, "[配置]\r\n端口号=" + std::to_string(port) +
                                                   "\r\n网络传输密码=80706\r\n软件列表=测试软件□\r\n"
                                                   "测试软件=测试软件□1.5□1□http://127.0.0.1:1/new.exe□"
                                                   "第一行※第二行□\r\n"));
    std::string server = Run().CopyProgram(Program("server/update-server.exe"));
    ASSERT_FALSE(server.empty());
    WineProcess serverProcess = WineProcess::Start(server, {}, Run().Path());
    std::string serverWindow = Driver().WaitWindow(server_ui::kMainWindowClass, "Pellmar  服务器端", server);
    ASSERT_FALSE(serverWindow.empty()) << Driver().LastError();
    ASSERT_TRUE(WaitUntil([&] { return SendRaw(port, "x", 2000).closedByServer; }))
        << "no listener on " << port;
    ASSERT_TRUE(Run().Exists(kLoginRecords))
        << "start-up opens the login-record file of every catalogued name";
    EXPECT_EQ(Run().ReadFile(kLoginRecords).value_or("?"), "");

    std::string client = Run().CopyProgram(Program("client/client-shell.exe"));
    ASSERT_FALSE(client.empty());
    ASSERT_TRUE(Run().WriteFile("client-shell.ini", "[配置]\r\n端口号=" + std::to_string(port) + "\r\n"));
    WineProcess clientProcess = WineProcess::Start(client, {}, Run().Path());
    std::string clientWindow = Driver().WaitWindow(client_ui::kClientWindowClass, "*", client);
    ASSERT_FALSE(clientWindow.empty()) << "the client did not open its window";
    EXPECT_EQ(Driver().Text(Driver().Control(clientWindow, client_ui::kRecordLabel)),
              "软件名称：测试软件\r\n\r\n软件更新版本：1.5\r\n\r\n软件强制更新：1\r\n\r\n"
              "软件更新地址：http://127.0.0.1:1/new.exe\r\n\r\n软件其它信息：第一行\r\n第二行\r\n\r\n");

    // One login line for the one answered query, written after the reply.
    std::string records;
    EXPECT_TRUE(WaitUntil([&] {
        records = Run().ReadFile(kLoginRecords).value_or("");
        return !records.empty();
    }));
    EXPECT_TRUE(IsLoopbackLoginLine(records)) << records;
    // The query found the catalogued name: no second row.
    std::vector<std::vector<std::string>> rows =
        Driver().ListRows(Driver().Control(serverWindow, server_ui::kCatalogueList));
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", kClientName}}));

    EXPECT_TRUE(Driver().Close(clientWindow));
    EXPECT_EQ(clientProcess.WaitExit(10000), 0);
}

}  // namespace
}  // namespace pellmar::e2e
