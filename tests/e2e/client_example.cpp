// The plain C example of examples/, linked against pellmar.dll, under Wine: hello.exe 1.0 asks
// update-server.exe, the user accepts the forced update, the updater that the DLL carries
// installs 2.0 from a web server, and hello.exe starts again as 2.0.

#include <fstream>
#include <iterator>
#include <string>

#include "server/ServerControlIds.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/support/TestHttpServer.h"

namespace pellmar::e2e {
namespace {

constexpr int kIdOk = 1;
constexpr int kHelloLabelId = 100;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExampleTest : public E2eTest {};

TEST_F(ExampleTest, TheCExampleUpdatesItselfFromOneToTwo) {
    const std::string newHelloPath = Program("examples/hello-2.0.exe");
    ASSERT_FALSE(newHelloPath.empty());
    const std::string newHello = ReadAll(newHelloPath);
    pellmar::testing::TestHttpServer web(newHello);

    // The author published 2.0 as a forced update of "hello" in the window program's folder.
    RunDir serverDir;
    const std::uint16_t port = UnusedPort();
    ASSERT_TRUE(serverDir.WriteFile("软件更新服务器端配置文件.ini",
                                    "[配置]\r\n端口号=" + std::to_string(port) +
                                        "\r\n网络传输密码=80706\r\n软件列表=hello□\r\nhello=hello□2.0□1□" +
                                        web.Url("/hello.exe") + "□□\r\n"));
    const std::string server = serverDir.CopyProgram(Program("server/update-server.exe"));
    ASSERT_FALSE(server.empty());
    WineProcess serverProcess = WineProcess::Start(server, {}, serverDir.Path());
    ASSERT_FALSE(Driver().WaitWindow(server_ui::kMainWindowClass, "*", server).empty())
        << Driver().LastError();
    ASSERT_TRUE(WaitUntil([&] { return SendRaw(port, "x", 2000).closedByServer; }))
        << "no listener on " << port;

    // hello.exe 1.0 with the DLL beside it, as an author ships them.
    const std::string hello = Run().CopyProgram(Program("examples/hello-1.0.exe"), "hello.exe");
    ASSERT_FALSE(hello.empty());
    ASSERT_FALSE(Run().CopyProgram(Program("examples/pellmar.dll")).empty());
    ASSERT_TRUE(Run().WriteFile("hello.ini", "[pellmar]\r\nport=" + std::to_string(port) + "\r\n"));
    WineProcess oldHello = WineProcess::Start(hello, {}, Run().Path());
    // The box is the program's first window.
    WaitUntil([&] { return !Driver().FindWindow("*", "*", hello).empty(); }, 30000);
    std::optional<WinDriver::MessageBox> question = Driver().WaitMessageBox(hello, 15000);
    ASSERT_TRUE(question) << Driver().LastError();
    ASSERT_TRUE(Driver().Press(question->window, kIdOk));
    EXPECT_EQ(oldHello.WaitExit(20000), 0);

    // The updater replaces hello.exe and starts it; 2.0 is the announced version, so it opens
    // its window and shows its own version.
    const std::string window = Driver().WaitWindow("PellmarHelloWindow", "Pellmar example", hello, 60000);
    ASSERT_FALSE(window.empty()) << Driver().LastError();
    EXPECT_EQ(Driver().Text(Driver().Control(window, kHelloLabelId)), "hello, version 2.0");
    EXPECT_TRUE(ReadAll(hello) == newHello);
    EXPECT_TRUE(Run().Exists("Pellmar.exe"));
    Driver().Close(window);
    EXPECT_TRUE(Driver().WaitGone(window, 10000));
}

}  // namespace
}  // namespace pellmar::e2e
