#pragma once
// The start-up update check: once per program start, before any window exists, the client asks
// update-server for its application's record and decides whether a forced update is due. The
// window program (client/ClientShell_win.cpp) asks the question and hands over; the request and
// the decision are here.

#include <optional>
#include <string>
#include <string_view>

#include "client/RecordQuery.h"
#include "shared/FailureLog.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

// Where the client finds its server, and the network transfer password. Read from an optional
// profile file beside the program, named after it ("client-shell.ini" beside
// "client-shell.exe"), section "配置":
//   服务器地址   scheme and host, without port, path or trailing "/" (default "http://127.0.0.1")
//   端口号       the server's port (default "12345")
//   网络传输密码 the network transfer password (default "80706")
//   检查超时秒数 seconds the start-up check waits for the whole exchange (default 5, at most 300)
// A missing file, key or empty value gives the default.
struct ClientSettings {
    std::string serverAddress = "http://127.0.0.1";
    std::string port = kDefaultServerPortText;
    std::string password = kDefaultNetworkPassword;
    int checkTimeoutSeconds = kDefaultQueryTimeoutSeconds;
};

inline constexpr char kServerAddressKey[] = "服务器地址";
inline constexpr char kServerPortKey[] = "端口号";
inline constexpr char kPasswordKey[] = "网络传输密码";
inline constexpr char kCheckTimeoutKey[] = "检查超时秒数";

// The profile path for a program file: its directory, its file name up to the last "." and
// ".ini".
std::string ClientProfilePath(std::string_view programPath);
// The program file's name without directory and extension ("client-shell" for
// "C:\x\client-shell.exe"); it names the program's failure log.
std::string ProgramFileStem(std::string_view programPath);

ClientSettings ReadClientSettings(std::string_view profilePath);

struct StartupCheckResult {
    // The deciphered reply with every "□" replaced by "||"; shown by the main window.
    std::string recordDisplayText;
    // The update URL (field 4, untrimmed) when a forced update is due: newer version, forced
    // flag set, URL present. Empty optional otherwise: the main window opens.
    std::optional<std::string> forcedUpdateUrl;
    // The record's version (field 2, as it stands) when a forced update is due.
    std::string announcedVersion;
    // The query itself: whether the server answered, and the deciphered reply (RunStartupCheck).
    RecordQueryResult reply;
};

// Decides on a deciphered reply.
StartupCheckResult DecideStartupUpdate(std::string_view plainReply, std::string_view currentVersion);

// The request and the decision: port and password default to "12345" and "80706"; the
// application name is reduced to its bare file name; the URL is the server address, ":" and the
// port. Blocks until the reply arrived or the request failed, for at most `timeoutMilliseconds`
// in all (QueryRecord): a server that accepts and stays silent, or trickles, counts as unreachable, so that
// the program's window opens. No message on failure, but a query without a reply is written to `failureLog`
// with its reason.
StartupCheckResult RunStartupCheck(std::string_view serverAddress, std::optional<std::string_view> port,
                                   std::string_view applicationName, std::string_view currentVersion,
                                   std::optional<std::string_view> password,
                                   int timeoutMilliseconds = kDefaultQueryTimeoutMilliseconds,
                                   const FailureLog& failureLog = {});

}  // namespace pellmar
