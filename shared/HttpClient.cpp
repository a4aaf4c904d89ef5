#include "shared/HttpClient.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "shared/Socket.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// A response head longer than this is not HTTP we want to read.
constexpr std::size_t kMaxHeadSize = 64 * 1024;
// A chunk-size line longer than this (extensions included) is broken framing.
constexpr std::size_t kMaxChunkLineSize = 4096;
constexpr std::size_t kReceiveBufferSize = 16 * 1024;

constexpr std::string_view kStatusPrefix = "HTTP/";

bool ContainsTokenIgnoreCase(std::string_view list, std::string_view token) {
    // Comma-separated tokens, as in "Transfer-Encoding: gzip, chunked".
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string_view item =
            TrimHttpBlanks(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
        if (EqualsIgnoringAsciiCase(item, token)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return false;
}

// Finds the end of the head: the position just after the empty line, accepting CR LF and bare
// LF line ends; npos when the head is not yet complete.
std::size_t FindHeadEnd(std::string_view text) {
    std::size_t pos = 0;
    while (true) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            return std::string_view::npos;
        }
        std::size_t next = lf + 1;
        if (next < text.size() && text[next] == '\n') {
            return next + 1;
        }
        if (next + 1 < text.size() && text[next] == '\r' && text[next + 1] == '\n') {
            return next + 2;
        }
        pos = next;
    }
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool HasField(std::string_view headerLines, std::string_view name) {
    for (std::string_view line : SplitHeaderLines(headerLines)) {
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            EqualsIgnoringAsciiCase(TrimHttpBlanks(line.substr(0, colon)), name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view TrimHttpBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> SplitHeaderLines(std::string_view headers) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find('\n', start);
        std::string_view line =
            headers.substr(start, end == std::string_view::npos ? headers.npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

std::optional<std::string> HttpResponseHead::Field(std::string_view name) const {
    for (const HttpHeaderField& field : fields) {
        if (EqualsIgnoringAsciiCase(field.name, name)) {
            return field.value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> HttpResponseHead::FieldValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const HttpHeaderField& field : fields) {
        if (EqualsIgnoringAsciiCase(field.name, name)) {
            values.push_back(field.value);
        }
    }
    return values;
}

std::optional<std::uint64_t> HttpResponseHead::ContentLength() const {
    for (const std::string& coding : FieldValues("Transfer-Encoding")) {
        if (ContainsTokenIgnoreCase(coding, "chunked")) {
            return std::nullopt;
        }
    }
    std::optional<std::string> length = Field("Content-Length");
    if (!length) {
        return std::nullopt;
    }
    return ParseDecimal(TrimHttpBlanks(*length));
}

std::string BuildHttpRequest(std::string_view method, std::string_view target, std::string_view hostField,
                             std::string_view headerLines, std::string_view body, bool sendBody) {
    std::string request;
    request.reserve(128 + headerLines.size() + body.size());
    request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    request.append("Host: ").append(hostField).append("\r\n");
    for (std::string_view line : SplitHeaderLines(headerLines)) {
        request.append(line).append("\r\n");
    }
    if (sendBody && !HasField(headerLines, "Content-Length")) {
        request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    if (!HasField(headerLines, "Connection")) {
        request.append("Connection: close\r\n");
    }
    request.append("\r\n");
    if (sendBody) {
        request.append(body);
    }
    return request;
}

HttpResponseParser::HttpResponseParser(const HttpResponseHandler& handler, bool headRequest)
    : handler_(handler), headRequest_(headRequest) {}

HttpResponseParser::State HttpResponseParser::Fail(State state) {
    final_ = state;
    phase_ = Phase::kFinished;
    pending_.clear();
    return state;
}

bool HttpResponseParser::Deliver(std::string_view piece) {
    if (piece.empty()) {
        return true;
    }
    bodyBytes_ += piece.size();
    return !handler_.onBody || handler_.onBody(piece);
}

HttpResponseParser::State HttpResponseParser::ParseHeadLines() {
    // pending_ holds exactly one complete head, ended by its empty line.
    HttpResponseHead head;
    std::string_view text = pending_;
    bool first = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf - start);
        start = lf + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            break;
        }
        head.rawHeaders.append(line).append("\r\n");
        if (first) {
            first = false;
            // "HTTP/1.1 200 OK": the three digits after the first space.
            std::size_t space = line.find(' ');
            if (space == std::string_view::npos || line.size() < space + 4) {
                return Fail(State::kMalformed);
            }
            int status = 0;
            auto [end, error] = std::from_chars(line.data() + space + 1, line.data() + space + 4, status, 10);
            if (error != std::errc() || end != line.data() + space + 4 || status < 100) {
                return Fail(State::kMalformed);
            }
            head.status = status;
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;  // a line without a name: ignored, as browsers do
        }
        head.fields.push_back({std::string(TrimHttpBlanks(line.substr(0, colon))),
                               std::string(TrimHttpBlanks(line.substr(colon + 1)))});
    }
    head_ = std::move(head);
    pending_.erase(0, start);
    return State::kNeedMore;
}

HttpResponseParser::State HttpResponseParser::StartBody() {
    headDone_ = true;
    if (handler_.onHead && !handler_.onHead(head_)) {
        return Fail(State::kStopped);
    }
    const int status = head_.status;
    if (headRequest_ || status == 204 || status == 304) {
        phase_ = Phase::kFinished;
        final_ = State::kDone;
        return State::kDone;
    }
    bool chunked = false;
    for (const std::string& coding : head_.FieldValues("Transfer-Encoding")) {
        chunked = chunked || ContainsTokenIgnoreCase(coding, "chunked");
    }
    if (chunked) {
        phase_ = Phase::kChunkSize;
        return State::kNeedMore;
    }
    if (head_.Field("Content-Length")) {
        std::optional<std::uint64_t> length = head_.ContentLength();
        if (!length) {
            return Fail(State::kMalformed);
        }
        remaining_ = *length;
        if (remaining_ == 0) {
            phase_ = Phase::kFinished;
            final_ = State::kDone;
            return State::kDone;
        }
        phase_ = Phase::kBodyCounted;
        return State::kNeedMore;
    }
    phase_ = Phase::kBodyUntilClose;
    return State::kNeedMore;
}

HttpResponseParser::State HttpResponseParser::Feed(std::string_view bytes) {
    // Bytes that arrive while a phase is being read are appended to pending_ only where a
    // phase needs whole lines (the head, a chunk-size line); body bytes go straight out.
    std::string_view input = bytes;
    while (true) {
        switch (phase_) {
            case Phase::kFinished:
                return final_;

            case Phase::kStart: {
                // Decide between a status line and a bare reply by the first bytes.
                std::size_t take = std::min(
                    input.size(), kStatusPrefix.size() - std::min(pending_.size(), kStatusPrefix.size()));
                pending_.append(input.substr(0, take));
                input.remove_prefix(take);
                std::size_t compared = std::min(pending_.size(), kStatusPrefix.size());
                if (pending_.compare(0, compared, kStatusPrefix.substr(0, compared)) != 0) {
                    // A bare reply: everything, including what was held back, is body.
                    phase_ = Phase::kBodyUntilClose;
                    headDone_ = true;
                    if (handler_.onHead && !handler_.onHead(head_)) {
                        return Fail(State::kStopped);
                    }
                    std::string held = std::move(pending_);
                    pending_.clear();
                    if (!Deliver(held)) {
                        return Fail(State::kStopped);
                    }
                    continue;
                }
                if (pending_.size() < kStatusPrefix.size()) {
                    return State::kNeedMore;
                }
                phase_ = Phase::kHead;
                continue;
            }

            case Phase::kHead: {
                pending_.append(input);
                input = {};
                std::size_t end = FindHeadEnd(pending_);
                if (end == std::string_view::npos) {
                    if (pending_.size() > kMaxHeadSize) {
                        return Fail(State::kMalformed);
                    }
                    return State::kNeedMore;
                }
                if (end > kMaxHeadSize) {
                    return Fail(State::kMalformed);
                }
                std::string rest = pending_.substr(end);
                pending_.resize(end);
                if (State state = ParseHeadLines(); state != State::kNeedMore) {
                    return state;
                }
                pending_ = std::move(rest);
                if (head_.status >= 100 && head_.status < 200) {
                    // An interim response (100 Continue): the final one follows.
                    head_ = HttpResponseHead{};
                    continue;
                }
                std::string body = std::move(pending_);
                pending_.clear();
                if (State state = StartBody(); state != State::kNeedMore) {
                    return state;
                }
                // Whatever followed the head is the start of the body.
                return body.empty() ? State::kNeedMore : Feed(body);
            }

            case Phase::kBodyUntilClose:
                if (!Deliver(input)) {
                    return Fail(State::kStopped);
                }
                return State::kNeedMore;

            case Phase::kBodyCounted: {
                std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
                if (!Deliver(input.substr(0, take))) {
                    return Fail(State::kStopped);
                }
                remaining_ -= take;
                if (remaining_ == 0) {
                    phase_ = Phase::kFinished;
                    final_ = State::kDone;
                    return State::kDone;
                }
                return State::kNeedMore;
            }

            case Phase::kChunkSize: {
                std::size_t lf = input.find('\n');
                if (lf == std::string_view::npos) {
                    pending_.append(input);
                    if (pending_.size() > kMaxChunkLineSize) {
                        return Fail(State::kMalformed);
                    }
                    return State::kNeedMore;
                }
                pending_.append(input.substr(0, lf));
                input.remove_prefix(lf + 1);
                std::string_view line = pending_;
                if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                }
                line = TrimHttpBlanks(line.substr(0, line.find(';')));  // chunk extensions ignored
                std::uint64_t size = 0;
                auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
                if (line.empty() || error != std::errc() || end != line.data() + line.size()) {
                    return Fail(State::kMalformed);
                }
                pending_.clear();
                if (size == 0) {
                    phase_ = Phase::kTrailer;
                } else {
                    remaining_ = size;
                    phase_ = Phase::kChunkData;
                }
                continue;
            }

            case Phase::kChunkData: {
                std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
                if (!Deliver(input.substr(0, take))) {
                    return Fail(State::kStopped);
                }
                input.remove_prefix(take);
                remaining_ -= take;
                if (remaining_ > 0) {
                    return State::kNeedMore;
                }
                phase_ = Phase::kChunkDataEnd;
                continue;
            }

            case Phase::kChunkDataEnd: {
                // The line end after the chunk's data: CR LF, or a bare LF.
                while (!input.empty() && phase_ == Phase::kChunkDataEnd) {
                    const char c = input.front();
                    input.remove_prefix(1);
                    if (c == '\r' && pending_.empty()) {
                        pending_.push_back('\r');
                    } else if (c == '\n') {
                        pending_.clear();
                        phase_ = Phase::kChunkSize;
                    } else {
                        return Fail(State::kMalformed);
                    }
                }
                if (phase_ == Phase::kChunkDataEnd) {
                    return State::kNeedMore;
                }
                continue;
            }

            case Phase::kTrailer: {
                // Trailer lines up to the empty line; their content is ignored.
                pending_.append(input);
                input = {};
                std::size_t pos = 0;
                while (true) {
                    std::size_t lf = pending_.find('\n', pos);
                    if (lf == std::string::npos) {
                        pending_.erase(0, pos);
                        if (pending_.size() > kMaxHeadSize) {
                            return Fail(State::kMalformed);
                        }
                        return State::kNeedMore;
                    }
                    std::string_view line(pending_.data() + pos, lf - pos);
                    pos = lf + 1;
                    if (line.empty() || line == "\r") {
                        pending_.clear();
                        phase_ = Phase::kFinished;
                        final_ = State::kDone;
                        return State::kDone;
                    }
                }
            }
        }
    }
}

HttpResponseParser::State HttpResponseParser::FinishAtClose() {
    switch (phase_) {
        case Phase::kFinished:
            return final_;
        case Phase::kStart:
            if (!pending_.empty()) {
                // A bare reply shorter than "HTTP/" that happens to match its beginning.
                std::string held = std::move(pending_);
                pending_.clear();
                headDone_ = true;
                if (handler_.onHead && !handler_.onHead(head_)) {
                    return Fail(State::kStopped);
                }
                if (!Deliver(held)) {
                    return Fail(State::kStopped);
                }
                phase_ = Phase::kFinished;
                final_ = State::kDone;
                return State::kDone;
            }
            return Fail(State::kTruncated);
        case Phase::kBodyUntilClose:
            phase_ = Phase::kFinished;
            final_ = State::kDone;
            return State::kDone;
        case Phase::kTrailer:
            // The last chunk arrived; a missing end of the trailer loses nothing.
            phase_ = Phase::kFinished;
            final_ = State::kDone;
            return State::kDone;
        default:
            return Fail(State::kTruncated);
    }
}

HttpResponseParser::State ReceiveResponse(const Socket& socket, HttpResponseParser& parser,
                                          std::size_t bufferSize) {
    std::string buffer(bufferSize, '\0');
    HttpResponseParser::State state = HttpResponseParser::State::kNeedMore;
    while (state == HttpResponseParser::State::kNeedMore) {
        const long long received = ReceiveSome(socket, buffer.data(), buffer.size());
        if (received < 0) {
            break;
        }
        state = received == 0
                    ? parser.FinishAtClose()
                    : parser.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
    }
    return state;
}

HttpExchangeResult HttpExchange(const std::string& host, std::uint16_t port, std::string_view request,
                                const HttpResponseHandler& handler, bool headRequest) {
    HttpExchangeResult result;
    if (!InitializeSockets()) {
        return result;
    }
    Socket socket = ConnectTcp(host, port);
    if (!socket.IsValid()) {
        result.outcome = HttpOutcome::kNoConnection;
        return result;
    }
    if (!SendAll(socket, request)) {
        result.outcome = HttpOutcome::kSendFailed;
        return result;
    }

    HttpResponseParser parser(handler, headRequest);
    switch (ReceiveResponse(socket, parser, kReceiveBufferSize)) {
        case HttpResponseParser::State::kDone:
            result.outcome = HttpOutcome::kComplete;
            break;
        case HttpResponseParser::State::kTruncated:
            result.outcome = HttpOutcome::kTruncated;
            break;
        case HttpResponseParser::State::kMalformed:
            result.outcome = HttpOutcome::kMalformed;
            break;
        case HttpResponseParser::State::kStopped:
            result.outcome = HttpOutcome::kStopped;
            break;
        case HttpResponseParser::State::kNeedMore:
            result.outcome = HttpOutcome::kReceiveFailed;
            break;
    }
    result.head = parser.Head();
    result.bodyBytes = parser.BodyBytes();
    result.headReceived = parser.HeadReceived();
    return result;
}

}  // namespace pellmar
