/*
 * Sends one update query and turns the HTTP outcome into a RecordQueryResult. QueryRecord builds
 * the POST body from the name and the password and adds the enciphered check-in header when one is
 * given. It runs HttpRequest with one clamped limit for every timeout and deciphers only a
 * non-empty reply. DescribeQueryFailure turns a result without a reply into text for a log.
 */
#include "library/RecordQuery.h"

#include <algorithm>

#include "library/HttpRequest.h"
#include "shared/SystemError.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

std::string ServerUrl(std::string_view serverAddress, std::string_view port) {
    return std::string(serverAddress) + ":" + std::string(port);
}

RecordQueryResult QueryRecord(std::string_view url, std::string_view applicationName,
                              std::string_view password, int timeoutMilliseconds,
                              const ClientCheckin* checkin) {
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.bodyText = BuildUpdateQuery(applicationName, password);
    if (checkin) {
        options.headers = BuildCheckinHeaderLine(*checkin, password);
    }
    // A zero or negative timeout becomes 1 ms, never an unlimited wait; a value above the maximum
    // becomes kMaxQueryTimeoutMilliseconds.
    const int timeoutMs = std::clamp(timeoutMilliseconds, 1, kMaxQueryTimeoutMilliseconds);
    options.timeouts = {timeoutMs, timeoutMs, timeoutMs};
    const HttpRequestResult response = HttpRequest(url, options);
    const std::string& reply = response.text;

    RecordQueryResult result;
    result.outcome = response.outcome;
    result.systemError = response.systemError;
    // A reply is never empty: even the empty record enciphers to 24 characters.
    result.answered = !reply.empty();
    if (result.answered) {
        result.plainReply = ReadUpdateReply(reply, password);
    }
    return result;
}

std::string DescribeQueryFailure(const RecordQueryResult& result) {
    // The server's way of refusing a query: it closes the connection without a byte.
    if (result.outcome == HttpOutcome::kComplete || result.outcome == HttpOutcome::kTruncated) {
        return "the server sent nothing back (it could not read the query: another password, or a name "
               "it refuses)";
    }
    std::string text(HttpOutcomeText(result.outcome));
    // 0 means the outcome carries no system code, so only the outcome text is given.
    if (result.systemError != 0) {
        text.append(", ").append(DescribeSystemError(result.systemError));
    }
    return text;
}

}  // namespace pellmar
