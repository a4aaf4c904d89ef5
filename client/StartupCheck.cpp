/*
 * Reads the client's profile, derives profile and stem names from the program path, and runs the
 * start-up check. RunStartupCheck builds the URL, fills in the default port and password, queries
 * the server through QueryRecord, logs a query that got no reply, and passes the deciphered reply
 * to DecideStartupUpdate. A forced update is due only when the reply parses as a record whose
 * version is newer than the running one, whose forced flag is set and whose update URL is not
 * empty; otherwise forcedUpdateUrl stays empty and the main window opens.
 */
#include "client/StartupCheck.h"

#include <algorithm>

#include "client/RecordQuery.h"
#include "client/UpdaterHandOff.h"
#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/SoftwareRecord.h"
#include "shared/Text.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

namespace {

// Where the program file's extension starts: at the last "." after the last directory separator
// that is not the name's first character; the path's end when it has none.
std::size_t ExtensionStart(std::string_view programPath) {
    const std::size_t nameStart = FileNameStart(programPath);
    std::size_t lastDot = std::string_view::npos;
    // Steps by whole characters (CharLengthAt), so only a byte that begins a character is tested
    // for ".".
    for (std::size_t pos = nameStart; pos < programPath.size(); pos += CharLengthAt(programPath, pos)) {
        if (programPath[pos] == '.') {
            lastDot = pos;
        }
    }
    // A dot at the name's first character is no extension: for "C:\x\a.b.exe" the result is the
    // position of ".exe", for "C:\x\.cfg" the path's end.
    return lastDot != std::string_view::npos && lastDot > nameStart ? lastDot : programPath.size();
}

}  // namespace

std::string ClientProfilePath(std::string_view programPath) {
    // "C:\x\client-shell.exe" gives "C:\x\client-shell.ini"; a name without extension just gains
    // ".ini".
    return std::string(programPath.substr(0, ExtensionStart(programPath))) + ".ini";
}

std::string ProgramFileStem(std::string_view programPath) {
    const std::size_t nameStart = FileNameStart(programPath);
    // ExtensionStart never returns less than nameStart, so the length cannot wrap.
    return std::string(programPath.substr(nameStart, ExtensionStart(programPath) - nameStart));
}

ClientSettings ReadClientSettings(std::string_view profilePath) {
    ClientSettings settings;
    settings.serverAddress = ReadConfigItem(kServerAddressKey, profilePath, kConfigSection,
                                            std::string_view(settings.serverAddress));
    settings.port =
        ReadConfigItem(kServerPortKey, profilePath, kConfigSection, std::string_view(settings.port));
    settings.password =
        ReadConfigItem(kPasswordKey, profilePath, kConfigSection, std::string_view(settings.password));
    // A time-out that is not a positive number of seconds gives the default; a very long one
    // is held at the limit, so that the window always opens in reasonable time.
    const long long seconds = ReadInteger(ReadConfigItem(kCheckTimeoutKey, profilePath, kConfigSection, "5"));
    // Zero or a negative number keeps the default; a larger value than the limit is held at
    // kMaxQueryTimeoutSeconds.
    if (seconds > 0) {
        settings.checkTimeoutSeconds =
            static_cast<int>(std::min<long long>(seconds, kMaxQueryTimeoutSeconds));
    }
    return settings;
}

StartupCheckResult DecideStartupUpdate(std::string_view plainReply, std::string_view currentVersion) {
    StartupCheckResult result;
    // Built from the raw reply before parsing, so a reply that is no whole record is still shown.
    result.recordDisplayText = ReplaceText(plainReply, FieldSeparator(), "||");
    std::optional<SoftwareRecord> record = ParseRecord(plainReply);
    // All four conditions must hold; a record without a URL can never force an update.
    if (record && IsNewerVersion(record->version, currentVersion) && IsForcedFlag(record->forcedFlag) &&
        !record->updateUrl.empty()) {
        result.forcedUpdateUrl = record->updateUrl;
        result.announcedVersion = record->version;
    }
    return result;
}

StartupCheckResult RunStartupCheck(std::string_view serverAddress, std::optional<std::string_view> port,
                                   std::string_view applicationName, std::string_view currentVersion,
                                   std::optional<std::string_view> password, int timeoutMilliseconds,
                                   const FailureLog& failureLog) {
    const std::string url = ServerUrl(serverAddress, port.value_or(kDefaultServerPortText));
    const std::string key(password.value_or(kDefaultNetworkPassword));
    // The name is cut to its bare file name: "C:\x\client-shell.exe" asks as "client-shell".
    RecordQueryResult reply = QueryRecord(url, BareFileName(applicationName), key, timeoutMilliseconds);
    // Only a missing reply is logged; a reply that does not parse is not.
    if (!reply.answered) {
        failureLog.Write("update query to " + url, DescribeQueryFailure(reply));
    }
    StartupCheckResult result = DecideStartupUpdate(reply.plainReply, currentVersion);
    // The move comes after DecideStartupUpdate, which reads reply.plainReply through a
    // string_view.
    result.reply = std::move(reply);
    return result;
}

}  // namespace pellmar
