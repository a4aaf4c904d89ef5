#include "tests/e2e/HeadlessServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace pellmar::e2e {

HeadlessServer::HeadlessServer(const RunDir& dir, std::uint16_t port, const std::string& updateUrl,
                               const std::string& version, const std::string& name) {
    const std::string config = "[配置]\r\n端口号=" + std::to_string(port) +
                               "\r\n网络传输密码=80706\r\n软件列表=" + name + "□\r\n" + name + "=" + name +
                               "□" + version + "□1□" + updateUrl + "□新版本□\r\n";
    dir.WriteFile("软件更新服务器端配置文件.ini", config);
    // tests/e2e/<test> of the native build; the server is server/update-server.
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string build(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    for (int level = 0; level < 3; ++level) {
        build = build.substr(0, build.rfind('/'));
    }
    const std::string program = build + "/server/update-server";
    const std::string output = dir.File("server-output.txt");
    pid_ = fork();
    if (pid_ == 0) {
        std::freopen(output.c_str(), "w", stdout);
        execl(program.c_str(), program.c_str(), "--dir", dir.Path().c_str(), nullptr);
        _exit(127);
    }
    listening_ = WaitUntil(
        [&] {
            std::ifstream in(output, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return text.find("listening") != std::string::npos;
        },
        10000);
}

HeadlessServer::~HeadlessServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

}  // namespace pellmar::e2e
