// pellmar-tool against update-server.exe, the window program, under Wine: `query` from Linux and
// from Windows, and a record saved by `set` in the window program's run folder while it runs.

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "server/ServerControlIds.h"
#include "tests/e2e/E2eHarness.h"

namespace pellmar::e2e {
namespace {

constexpr char kServerConfig[] = "软件更新服务器端配置文件.ini";

// Runs the native pellmar-tool with a shell command line of its arguments; its standard output
// and exit code.
std::pair<std::string, int> RunNativeTool(const std::string& arguments) {
    std::string output;
    FILE* pipe = ::popen((std::string(PELLMAR_TOOL_PATH) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        return {"", -1};
    }
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    int status = ::pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class ServerQueryToolTest : public E2eTest {};

TEST_F(ServerQueryToolTest, QueryAndSetReachTheWindowProgram) {
    const std::uint16_t port = UnusedPort();
    const std::string record = "测试软件□1.8□1□http://127.0.0.1:1/new.exe□第一行※第二行□";
    ASSERT_TRUE(Run().WriteFile(
        kServerConfig, "[配置]\r\n端口号=" + std::to_string(port) +
                           "\r\n网络传输密码=80706\r\n软件列表=测试软件□\r\n测试软件=" + record + "\r\n"));
    std::string server = Run().CopyProgram(Program("server/update-server.exe"));
    std::string tool = Run().CopyProgram(Program("tools/pellmar-tool/pellmar-tool.exe"));
    ASSERT_FALSE(server.empty());
    ASSERT_FALSE(tool.empty());
    WineProcess serverProcess = WineProcess::Start(server, {}, Run().Path());
    ASSERT_FALSE(Driver().WaitWindow(server_ui::kMainWindowClass, "Pellmar  服务器端", server).empty())
        << Driver().LastError();
    ASSERT_TRUE(WaitUntil([&] { return SendRaw(port, "x", 2000).closedByServer; }))
        << "no listener on " << port;

    // From Linux: the record comes back with its line break, in UTF-8.
    std::pair<std::string, int> native =
        RunNativeTool("query --port " + std::to_string(port) + " " + GbkToUtf8("测试软件"));
    EXPECT_EQ(native.second, 0);
    EXPECT_EQ(native.first, GbkToUtf8("测试软件□1.8□1□http://127.0.0.1:1/new.exe□第一行\r\n第二行□") + "\n");

    // From Windows: a record saved by the command in the running window program's folder is
    // served to the next query. (The Windows tool writes its output as GBK bytes.)
    WineProcess set = WineProcess::Start(
        tool, {"set", "--dir", WinePath(Run().Path()), "测试软件", "--version", "2.0", "--forced", "0"},
        Run().Path());
    EXPECT_EQ(set.WaitExit(30000), 0);
    WineProcess query =
        WineProcess::Start(tool, {"query", "--port", std::to_string(port), "测试软件"}, Run().Path());
    EXPECT_EQ(query.WaitExit(30000), 0);
    EXPECT_NE(Run()
                  .ReadFile("wine-output.txt")
                  .value_or("")
                  .find("测试软件□2.0□0□http://127.0.0.1:1/new.exe□第一行\r\n第二行□\n"),
              std::string::npos)
        << Run().ReadFile("wine-output.txt").value_or("");
}

TEST_F(ServerQueryToolTest, TheWindowProgramAnswersChannelsAndKeepsCheckinsThatTheNativeToolReports) {
    const std::uint16_t port = UnusedPort();
    ASSERT_TRUE(
        Run().WriteFile(kServerConfig, "[配置]\r\n端口号=" + std::to_string(port) +
                                           "\r\n软件列表=测试软件□\r\n测试软件=测试软件□1.6□0□u16□□\r\n"));
    std::string server = Run().CopyProgram(Program("server/update-server.exe"));
    std::string tool = Run().CopyProgram(Program("tools/pellmar-tool/pellmar-tool.exe"));
    ASSERT_FALSE(server.empty());
    ASSERT_FALSE(tool.empty());
    // The beta channel's record, saved by the Windows tool.
    WineProcess set = WineProcess::Start(tool,
                                         {"set", "--dir", WinePath(Run().Path()), "测试软件", "--channel",
                                          "beta", "--version", "1.7", "--forced", "0", "--url", "u17"},
                                         Run().Path());
    ASSERT_EQ(set.WaitExit(30000), 0);
    WineProcess serverProcess = WineProcess::Start(server, {}, Run().Path());
    ASSERT_FALSE(Driver().WaitWindow(server_ui::kMainWindowClass, "Pellmar  服务器端", server).empty())
        << Driver().LastError();
    ASSERT_TRUE(WaitUntil([&] { return SendRaw(port, "x", 2000).closedByServer; }))
        << "no listener on " << port;

    const std::string name = GbkToUtf8("测试软件");
    const std::string ask = "query --port " + std::to_string(port) + " --version 1.5 ";
    EXPECT_EQ(
        RunNativeTool(ask + "--channel beta --client-id 0123456789abcdef0123456789abcdef " + name).first,
        GbkToUtf8("测试软件□1.7□0□u17□□") + "\n");
    EXPECT_EQ(RunNativeTool(ask + "--client-id fedcba9876543210fedcba9876543210 " + name).first,
              GbkToUtf8("测试软件□1.6□0□u16□□") + "\n");
    // The Windows server keeps them in its SQLite database (written within a second), which the
    // native tool reads while the server runs.
    std::string report;
    EXPECT_TRUE(WaitUntil(
        [&] {
            report = RunNativeTool("stats --dir " + Run().Path()).first;
            return report.find(name + "\n  copies seen: 2 in the last day") != std::string::npos;
        },
        10000))
        << report;
    EXPECT_NE(report.find("    1.5          2       100.0 %"), std::string::npos) << report;
}

}  // namespace
}  // namespace pellmar::e2e
