#pragma once
// client-shell's settings file: where the program finds its server, the network transfer
// password and how long the start-up check may wait. Read from an optional profile file beside
// the program, named after it ("client-shell.ini" beside "client-shell.exe"), section "配置":
//   服务器地址   scheme and host, without port, path or trailing "/" (default "http://127.0.0.1")
//   端口号       the server's port (default "12345")
//   网络传输密码 the network transfer password (default "80706")
//   检查超时秒数 seconds the start-up check waits for the whole exchange (default 5, at most 300)
//   发布渠道     the release channel the program asks on, such as "beta" (default: none, the
//                default channel); a name that breaks the channel rules is taken as none
// A missing file, key or empty value gives the default.

#include <string>
#include <string_view>

#include "shared/UpdateQuery.h"

namespace pellmar {

struct ClientSettings {
    std::string serverAddress = "http://127.0.0.1";
    std::string port = kDefaultServerPortText;
    std::string password = kDefaultNetworkPassword;
    int checkTimeoutSeconds = kDefaultQueryTimeoutSeconds;
    std::string channel;
};

// The keys of client-shell.ini, in a namespace of their own: the server's configuration file has
// keys of the same text (server/ServerConfig.h), and a file may need both.
namespace client_profile {
inline constexpr char kServerAddressKey[] = "服务器地址";
inline constexpr char kPortKey[] = "端口号";
inline constexpr char kPasswordKey[] = "网络传输密码";
inline constexpr char kCheckTimeoutKey[] = "检查超时秒数";
inline constexpr char kChannelKey[] = "发布渠道";
}  // namespace client_profile

// The profile path for a program file: its directory, its file name up to the last "." and
// ".ini".
std::string ClientProfilePath(std::string_view programPath);

ClientSettings ReadClientSettings(std::string_view profilePath);

}  // namespace pellmar
