#include "updater/HttpClientTransport.h"

#include "shared/HttpClient.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// A download is one long body: fewer, larger reads keep up with the loopback and the disk.
constexpr std::size_t kReceiveBufferSize = 256 * 1024;

std::optional<std::uint16_t> ReadPort(std::string_view digits) {
    const std::optional<std::uint64_t> value = ParseDecimalDigits(digits);
    if (!value || *value == 0 || *value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<HttpAddress> ParseHttpAddress(std::string_view address) {
    constexpr std::string_view kScheme = "http://";
    if (!StartsWithIgnoringAsciiCase(address, kScheme)) {
        return std::nullopt;
    }
    address.remove_prefix(kScheme.size());
    address = address.substr(0, address.find('#'));
    const std::size_t authorityEnd = address.find_first_of("/?");
    std::string_view authority = address.substr(0, authorityEnd);
    std::string_view target =
        authorityEnd == std::string_view::npos ? std::string_view() : address.substr(authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);  // user information is not sent
    }

    HttpAddress result;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        result.host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        result.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    if (result.host.empty()) {
        return std::nullopt;
    }
    if (!port.empty()) {
        const std::optional<std::uint16_t> number = ReadPort(port);
        if (!number) {
            return std::nullopt;
        }
        result.port = *number;
    }
    const bool bracketed = result.host.find(':') != std::string::npos;
    result.hostField = bracketed ? "[" + result.host + "]" : result.host;
    if (result.port != 80) {
        result.hostField += ":" + std::to_string(result.port);
    }
    result.target = target.empty() ? "/" : std::string(target);
    if (result.target.front() == '?') {
        result.target.insert(0, "/");
    }
    return result;
}

HttpClientTransport::HttpClientTransport(const HttpTimeouts& timeouts) : timeouts_(timeouts) {}

TransportOutcome HttpClientTransport::Fetch(const std::string& address, const std::string& headers,
                                            DownloadReceiver& receiver) {
    failureCode_ = 0;
    const std::optional<HttpAddress> parsed = ParseHttpAddress(address);
    if (!parsed) {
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
