/*
 * Runs the start-up update query and turns its reply into a decision. RunStartupCheck fills in the
 * default port and password, cuts the client name at its first dot, builds the check-in and asks
 * QueryRecord. An unanswered query is written to the failure log. The deciphered reply then goes
 * to DecideStartupUpdate, which sets a forced-update URL only when every condition holds.
 */
#include "library/StartupCheck.h"

#include "library/RecordQuery.h"
#include "shared/ClientIdentity.h"
#include "shared/Files.h"
#include "shared/SoftwareRecord.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

StartupCheckResult DecideStartupUpdate(std::string_view plainReply, std::string_view currentVersion) {
    StartupCheckResult result;
    std::optional<SoftwareRecord> record = ParseRecord(plainReply);
    // All four conditions must hold: an unparsable reply, a version that is not newer, an unset
    // forced flag or an empty URL leaves forcedUpdateUrl empty, so the window opens.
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
                                   const FailureLog& failureLog, std::string_view channel) {
    const std::string url = ServerUrl(serverAddress, port.value_or(kDefaultServerPortText));
    const std::string key(password.value_or(kDefaultNetworkPassword));
    const std::string name = FileNameBeforeFirstDot(applicationName);
    const ClientCheckin checkin = CheckinOfThisCopy(name, currentVersion, channel);
    RecordQueryResult reply = QueryRecord(url, name, key, timeoutMilliseconds, &checkin);
    if (!reply.answered) {
        failureLog.Write("update query to " + url, DescribeQueryFailure(reply));
    }
    // The decision reads plainReply while `reply` still holds it, before the reply is moved into
    // the result.
    StartupCheckResult result = DecideStartupUpdate(reply.plainReply, currentVersion);
    result.reply = std::move(reply);
    return result;
}

}  // namespace pellmar
