#pragma once
// The names of the server's run folder: its configuration file, its login-record directory and
// the settings keys of the configuration file's section "配置". No application may be named
// like a settings key, since its record would be stored under that key.

#include <string_view>

namespace pellmar {

// The configuration file's name, without ".ini".
inline constexpr char kServerConfigName[] = "软件更新服务器端配置文件";
// The login-record directory's name, inside the run directory.
inline constexpr char kLoginRecordDirectoryName[] = "软件登录记录";

// Settings keys.
inline constexpr char kPortKey[] = "端口号";
inline constexpr char kPasswordKey[] = "网络传输密码";
inline constexpr char kSoftwareListKey[] = "软件列表";
// "0" stops queries from adding unknown names to the catalogue; anything else, or no value,
// lets them (the author adds names in the window or saves their records first).
inline constexpr char kSelfRegistrationKey[] = "自动添加新软件";
// How many connections one client address may hold open at once (default
// kDefaultConnectionsPerAddress); a further connection from that address is closed at once.
inline constexpr char kConnectionsPerAddressKey[] = "每个地址连接数上限";
inline constexpr long long kDefaultConnectionsPerAddress = 64;
// "0" stops the server from recording check-ins (server/SqliteCheckins.h); anything else, or no
// value, lets it.
inline constexpr char kCheckinsKey[] = "记录软件签到";

inline constexpr std::string_view kSettingsKeys[] = {
    kPortKey, kPasswordKey, kSoftwareListKey, kSelfRegistrationKey, kConnectionsPerAddressKey, kCheckinsKey,
};

}  // namespace pellmar
