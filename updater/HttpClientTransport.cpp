#include "updater/HttpClientTransport.h"

#include "shared/HttpClient.h"
#include "shared/HttpUrl.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// A download is one long body: fewer, larger reads keep up with the loopback and the disk.
constexpr std::size_t kReceiveBufferSize = 256 * 1024;

}  // namespace

HttpClientTransport::HttpClientTransport(const HttpTimeouts& timeouts) : timeouts_(timeouts) {}

TransportOutcome HttpClientTransport::Fetch(const std::string& address, const std::string& headers,
                                            DownloadReceiver& receiver) {
    failureCode_ = 0;
    // Only "http://": this transport has no secure connection.
    const std::optional<HttpUrl> parsed = ParseHttpUrl(address);
    if (!parsed || parsed->secure) {
        return TransportOutcome::kNoResponse;
    }
    if (!InitializeSockets()) {
        return TransportOutcome::kNoSession;
    }
    const std::string request =
        BuildHttpRequest("GET", parsed->target, parsed->hostField, headers, {}, false);

    HttpResponseHandler handler;
    handler.onHead = [&receiver](const HttpResponseHead& head) {
        DownloadResponse response;
        response.status = head.status;
        response.contentLength = head.ContentLength();
        response.contentRange = head.Field("Content-Range");
        response.entityTag = head.Field("ETag");
        response.lastModified = head.Field("Last-Modified");
        return receiver.OnResponse(response);
    };
    // The receiver takes chunks of at most 10240 bytes.
    handler.onBody = [&receiver](std::string_view piece) {
        while (!piece.empty()) {
            const std::string_view chunk = piece.substr(0, kDownloadChunkSize);
            if (!receiver.OnBody(chunk)) {
                return false;
            }
            piece.remove_prefix(chunk.size());
        }
        return true;
    };

    HttpExchangeOptions options;
    options.bufferSize = kReceiveBufferSize;
    options.timeouts = timeouts_;
    const HttpExchangeResult result = HttpExchange(parsed->host, parsed->port, request, handler, options);
    failureCode_ = result.systemError;
    switch (result.outcome) {
        case HttpOutcome::kComplete:
            return TransportOutcome::kComplete;
        case HttpOutcome::kStopped:
            return TransportOutcome::kStopped;
        case HttpOutcome::kNoConnection:
        case HttpOutcome::kSendFailed:
            return TransportOutcome::kNoResponse;
        case HttpOutcome::kTruncated:
        case HttpOutcome::kReceiveFailed:
        case HttpOutcome::kTimedOut:
        case HttpOutcome::kMalformed:
            break;
    }
    // A response that broke or stalled after its head is a failed read; before it, no response.
    return result.headReceived ? TransportOutcome::kReadFailed : TransportOutcome::kNoResponse;
}

}  // namespace pellmar
