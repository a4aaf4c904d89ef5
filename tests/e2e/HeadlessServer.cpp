#include "tests/e2e/HeadlessServer.h"

namespace pellmar::e2e {
namespace {

// Writes the run folder's configuration and gives the folder back for the server to start in.
std::string WithConfiguration(const RunDir& dir, std::uint16_t port, const std::string& updateUrl,
                              const std::string& version, const std::string& name) {
    dir.WriteFile("软件更新服务器端配置文件.ini",
                  "[配置]\r\n端口号=" + std::to_string(port) + "\r\n网络传输密码=80706\r\n软件列表=" + name +
                      "□\r\n" + name + "=" + name + "□" + version + "□1□" + updateUrl + "□新版本□\r\n");
    return dir.Path();
}

}  // namespace

HeadlessServer::HeadlessServer(const RunDir& dir, std::uint16_t port, const std::string& updateUrl,
                               const std::string& version, const std::string& name)
    : server_(WithConfiguration(dir, port, updateUrl, version, name)), listening_(server_.WaitListening()) {}

}  // namespace pellmar::e2e
