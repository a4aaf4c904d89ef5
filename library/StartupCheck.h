#pragma once
// The start-up update check: once per program start, before any window exists, the library asks
// update-server for the application's record and decides whether a forced update is due.
// PellmarStartup (library/PellmarApi.cpp) asks the question and hands over; the request and the
// decision are here.

#include <optional>
#include <string>
#include <string_view>

#include "library/RecordQuery.h"
#include "shared/FailureLog.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

struct StartupCheckResult {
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
// application name is reduced to the part of its file name before the first "."; the URL is the
// server address, ":" and the port. Blocks until the reply arrived or the request failed, for at
// most `timeoutMilliseconds` in all (QueryRecord): a server that accepts and stays silent, or
// trickles, counts as unreachable, so that the program's window opens. No message on failure,
// but a query without a reply is written to `failureLog` with its reason. The query carries the
// copy's check-in (CheckinOfThisCopy: the current version, the user's client id for the
// application, `channel` and the system), which the server records and by which it chooses the
// channel's record and the copy's place in a staged rollout.
StartupCheckResult RunStartupCheck(std::string_view serverAddress, std::optional<std::string_view> port,
                                   std::string_view applicationName, std::string_view currentVersion,
                                   std::optional<std::string_view> password,
                                   int timeoutMilliseconds = kDefaultQueryTimeoutMilliseconds,
                                   const FailureLog& failureLog = {}, std::string_view channel = {});

}  // namespace pellmar
