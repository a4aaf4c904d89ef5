/*
 * Asks the server for an application's record with one HTTP POST. ServerUrl joins address and
 * port; QueryRecord builds the query from name and password, sends it, and deciphers the reply
 * with the same password only when text came back.
 */
#include "client/RecordQuery.h"

#include <algorithm>

#include "client/HttpRequest.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

std::string ServerUrl(std::string_view serverAddress, std::string_view port) {
    return std::string(serverAddress) + ":" + std::string(port);
}

RecordQueryResult QueryRecord(std::string_view url, std::string_view applicationName,
                              std::string_view password, int timeoutSeconds) {
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.bodyText = BuildUpdateQuery(applicationName, password);
    // The seconds are clamped before multiplying, so 0 gives 1000 ms; the same value bounds each
    // of the three stages of the request.
    const int timeoutMs = std::clamp(timeoutSeconds, 1, kMaxQueryTimeoutSeconds) * 1000;
    options.timeouts = {timeoutMs, timeoutMs, timeoutMs};
    const std::string reply = HttpRequest(url, options).text;

    RecordQueryResult result;
    // A reply is never empty: even the empty record enciphers to 24 characters.
    result.answered = !reply.empty();
    if (result.answered) {
        result.plainReply = ReadUpdateReply(reply, password);
    }
    return result;
}

}  // namespace pellmar
