#pragma once
// One update query as the library sends it: the UpdateQuery for an application name, POSTed to
// the server, and the reply deciphered. The start-up check, the library's window-less check and
// `pellmar-tool query` all ask through here, so every asker sends the same bytes.

#include <string>
#include <string_view>

#include "shared/CheckinHeader.h"
#include "shared/HttpClient.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

// The server's URL: the server address (scheme and host, no port, no trailing "/"), ":" and the
// port, joined as text with nothing added or removed.
std::string ServerUrl(std::string_view serverAddress, std::string_view port);

struct RecordQueryResult {
    // The server sent a reply. False when the request failed (no connection, refused, broken)
    // and when the server closed the connection without a byte (it could not read a name out of
    // the query: another password, or a name it refuses).
    bool answered = false;
    // The reply deciphered with the password: the record's text form, the empty text for an
    // application without a saved record, or whatever a reply made with another password
    // deciphers to. Empty when there was no reply.
    std::string plainReply;
    // Why there was no reply: how the exchange ended and the system's error code of a failed
    // connection (0 when it has none).
    HttpOutcome outcome = HttpOutcome::kNoConnection;
    long long systemError = 0;
};

// For a failure log: why a query got no reply ("no connection (...), error 111: Connection
// refused", "timed out waiting for the response", or a server that sent nothing back).
std::string DescribeQueryFailure(const RecordQueryResult& result);

// Sends the query for `applicationName` (used as it is) made with `password` to `url` and
// deciphers the reply. With `checkin`, the request carries it as its check-in header
// (shared/CheckinHeader.h), enciphered with the same password; the body is the same either way. Blocks until
// the reply arrived or the request failed, at most `timeoutMilliseconds` (held between 1 and
// kMaxQueryTimeoutMilliseconds); call from any thread. Never shows anything.
RecordQueryResult QueryRecord(std::string_view url, std::string_view applicationName,
                              std::string_view password,
                              int timeoutMilliseconds = kDefaultQueryTimeoutMilliseconds,
                              const ClientCheckin* checkin = nullptr);

}  // namespace pellmar
