/*
 * Builds HTTP/1.1 requests, finds header fields in raw header text, and parses responses with an
 * incremental state machine that HttpExchange drives from a blocking socket. Feed dispatches on
 * phase_ to one Read step at a time. Each step consumes what it can of the input and either moves
 * phase_ on or asks for more bytes. Finish is the single exit: it stores final_ and locks the
 * parser in kFinished. line_ is the one buffer for every partial line, and before the first line
 * it also holds the bytes that decide whether the response has a status line. Callers feed bytes
 * in any split, then call FinishAtClose once the peer has closed.
 */
#include "shared/HttpClient.h"

#include <algorithm>
#include <charconv>

#include "shared/SystemError.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// At most these five bytes are held back while deciding between a status line and a bare reply.
constexpr std::string_view kStatusPrefix = "HTTP/";

// Splits at each comma, trims each item, and compares it without regard to ASCII case, so "gzip,
// CHUNKED" matches "chunked" on its second item.
bool ContainsTokenIgnoreCase(std::string_view list, std::string_view token) {
    // Comma-separated tokens, as in "Transfer-Encoding: gzip, chunked".
    std::size_t start = 0;
    // The `<=` makes the empty item after a trailing comma, or an empty list, get checked as well;
    // the loop always ends through the npos break.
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

// The one length that the Content-Length values state: each value may itself be a list
// ("5, 5"), every entry must be a number and all must be equal. nullopt when there is no value
// or they do not make one length.
std::optional<std::uint64_t> AgreedLength(const std::vector<std::string>& values) {
    // Stays empty until the first entry, so no values at all yields nullopt. The first entry sets
    // the length, and every later entry must equal it: {"5, 5", "5"} gives 5, while {"5", "6"}
    // fails at the 6.
    std::optional<std::uint64_t> agreed;
    for (const std::string& value : values) {
        for (const std::string& entry : SplitText(value, ",")) {
            const std::optional<std::uint64_t> length = ParseDecimalDigits(TrimHttpBlanks(entry));
            if (!length || (agreed && *agreed != *length)) {
                return std::nullopt;
            }
            agreed = length;
        }
        // An empty field value counts as no length at all, whatever SplitText returns for it.
        if (value.empty()) {
            return std::nullopt;
        }
    }
    return agreed;
}

}  // namespace

// Only space and tab are removed; a CR stays part of the text.
std::string_view TrimHttpBlanks(std::string_view text) {
    return TrimWhere(text, [](char c) { return c == ' ' || c == '\t'; });
}

// The returned views point into `headers`, which must outlive them. A CR is dropped only when it
// ends a line.
std::vector<std::string_view> SplitHeaderLines(std::string_view headers) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // A final LF does not add another pass, and empty lines are never kept anyway.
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

// The name is trimmed before comparing, so "Content-Length :" still matches. Lines without a colon
// are skipped.
std::vector<std::string_view> FindHeaderFields(std::string_view headers, std::string_view name) {
    std::vector<std::string_view> values;
    for (std::string_view line : SplitHeaderLines(headers)) {
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            EqualsIgnoringAsciiCase(TrimHttpBlanks(line.substr(0, colon)), name)) {
            values.push_back(TrimHttpBlanks(line.substr(colon + 1)));
        }
    }
    return values;
}

std::optional<std::string_view> FindHeaderField(std::string_view headers, std::string_view name) {
    const std::vector<std::string_view> values = FindHeaderFields(headers, name);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

// The value is copied into a std::string so that it stays valid apart from rawHeaders.
std::optional<std::string> HttpResponseHead::Field(std::string_view name) const {
    if (std::optional<std::string_view> value = FindHeaderField(rawHeaders, name)) {
        return std::string(*value);
    }
    return std::nullopt;
}

std::vector<std::string> HttpResponseHead::FieldValues(std::string_view name) const {
    std::vector<std::string> values;
    for (std::string_view value : FindHeaderFields(rawHeaders, name)) {
        values.emplace_back(value);
    }
    return values;
}

// Every Transfer-Encoding line is checked, and the chunked token may appear anywhere in any of
// them.
bool HttpResponseHead::IsChunked() const {
    for (std::string_view coding : FindHeaderFields(rawHeaders, "Transfer-Encoding")) {
        if (ContainsTokenIgnoreCase(coding, "chunked")) {
            return true;
        }
    }
    return false;
}

std::optional<std::uint64_t> HttpResponseHead::ContentLength() const {
    // Chunked coding takes precedence, so Content-Length is ignored even when it is present or
    // broken.
    if (IsChunked()) {
        return std::nullopt;
    }
    return AgreedLength(FieldValues("Content-Length"));
}

bool HttpResponseHead::HasInvalidContentLength() const {
    const std::vector<std::string> values = FieldValues("Content-Length");
    // A missing Content-Length is not invalid; only present values that fail AgreedLength are.
    return !values.empty() && !AgreedLength(values);
}

std::string BuildHttpRequest(std::string_view method, std::string_view target, std::string_view hostField,
                             std::string_view headerLines, std::string_view body, bool sendBody) {
    std::string request;
    // The fixed 128 bytes is only a first reservation for the request line and the added fields;
    // the string grows if it needs more.
    request.reserve(128 + headerLines.size() + body.size());
    request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    request.append("Host: ").append(hostField).append("\r\n");
    // Each caller line is ended again with CR LF, so lines given with bare LF are normalised and
    // empty lines are dropped.
    for (std::string_view line : SplitHeaderLines(headerLines)) {
        request.append(line).append("\r\n");
    }
    // The lookup ignores case, so a caller's "content-length" suppresses this one. For a body
    // "abc" the line added is "Content-Length: 3".
    if (sendBody && !FindHeaderField(headerLines, "Content-Length")) {
        request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    // Asks the server to close after the response, matching the one-exchange-per-connection use
    // and the close-framed body.
    if (!FindHeaderField(headerLines, "Connection")) {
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

// After kFinished, any later call returns final_ at once and ignores its bytes. A step returns
// kNeedMore only when it has used up all of `input`, so no bytes are lost between calls.
HttpResponseParser::State HttpResponseParser::Feed(std::string_view bytes) {
    std::string_view input = bytes;
    while (phase_ != Phase::kFinished) {
        Step step = Step::kNeedMore;
        switch (phase_) {
            case Phase::kStart:
                step = ReadStart(input);
                break;
            case Phase::kHead:
                step = ReadHeadLine(input);
                break;
            case Phase::kBodyUntilClose:
                step = ReadBodyUntilClose(input);
                break;
            case Phase::kBodyCounted:
                step = ReadCountedBody(input);
                break;
            case Phase::kChunkSize:
                step = ReadChunkSizeLine(input);
                break;
            case Phase::kChunkData:
                step = ReadChunkData(input);
                break;
            case Phase::kChunkDataEnd:
                step = ReadChunkDataEnd(input);
                break;
            case Phase::kTrailer:
                step = ReadTrailerLine(input);
                break;
            case Phase::kFinished:
                break;
        }
        if (step == Step::kNeedMore) {
            return State::kNeedMore;
        }
    }
    return final_;
}

// At the close, a response ends well only when its body runs until close or its last chunk is
// already in. Any other unfinished phase is truncated.
HttpResponseParser::State HttpResponseParser::FinishAtClose() {
    switch (phase_) {
        case Phase::kFinished:
            break;
        case Phase::kStart:
            // A bare reply shorter than "HTTP/" that happens to match its beginning is still a
            // reply; no byte at all is none.
            if (line_.empty()) {
                Finish(State::kTruncated);
            } else if (StartBareReply(); phase_ != Phase::kFinished) {
                Finish(State::kDone);
            }
            break;
        case Phase::kBodyUntilClose:
        case Phase::kTrailer:  // the last chunk arrived; a missing end of the trailer loses nothing
            Finish(State::kDone);
            break;
        default:
            Finish(State::kTruncated);
            break;
    }
    return final_;
}

HttpResponseParser::Step HttpResponseParser::Finish(State state) {
    // Returns kGoOn so the Feed loop tests phase_ again and returns final_.
    final_ = state;
    phase_ = Phase::kFinished;
    line_.clear();
    return Step::kGoOn;
}

bool HttpResponseParser::Deliver(std::string_view piece) {
    if (piece.empty()) {
        return true;
    }
    // Counted before onBody runs, so BodyBytes includes a piece the callback refused, and also
    // pieces when there is no onBody.
    bodyBytes_ += piece.size();
    return !handler_.onBody || handler_.onBody(piece);
}

HttpResponseParser::LineStatus HttpResponseParser::TakeLine(std::string_view& input, std::size_t limit) {
    const std::size_t lf = input.find('\n');
    const std::size_t taken = lf == std::string_view::npos ? input.size() : lf + 1;
    // The check runs before anything is taken, so a too-long line consumes no input. Because
    // line_.size() counts the earlier pieces, the limit is the same however the line was split. A
    // partial piece of exactly `limit` bytes passes, and its LF then exceeds the limit.
    if (line_.size() + taken > limit) {
        return LineStatus::kTooLong;
    }
    line_.append(input.substr(0, lf == std::string_view::npos ? input.size() : lf));
    input.remove_prefix(taken);
    return lf == std::string_view::npos ? LineStatus::kPartial : LineStatus::kComplete;
}

std::string_view HttpResponseParser::LineWithoutCr() const {
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// For example, "HT" followed by "TP/1.1 200 OK" waits after the first piece, then completes
// "HTTP/" and leaves the rest of the input for ReadHeadLine.
HttpResponseParser::Step HttpResponseParser::ReadStart(std::string_view& input) {
    // The first bytes decide between a status line and a bare reply.
    const std::size_t take = std::min(input.size(), kStatusPrefix.size() - line_.size());
    line_.append(input.substr(0, take));
    input.remove_prefix(take);
    // Compares only as many prefix bytes as are held, so a first byte such as '{' already selects
    // a bare reply.
    if (kStatusPrefix.substr(0, line_.size()) != line_) {
        return StartBareReply();
    }
    if (line_.size() < kStatusPrefix.size()) {
        return Step::kNeedMore;
    }
    phase_ = Phase::kHead;  // line_ keeps "HTTP/" as the start of the status line
    return Step::kGoOn;
}

HttpResponseParser::Step HttpResponseParser::StartBareReply() {
    // Everything, including the bytes held back while deciding, is body.
    headDone_ = true;
    // onHead sees the empty head with status 0.
    if (handler_.onHead && !handler_.onHead(head_)) {
        return Finish(State::kStopped);
    }
    const std::string held = std::move(line_);
    // A moved-from string has no specified content, so the clear gives line_ a known empty state.
    line_.clear();
    if (!Deliver(held)) {
        return Finish(State::kStopped);
    }
    phase_ = Phase::kBodyUntilClose;
    return Step::kGoOn;
}

HttpResponseParser::Step HttpResponseParser::ReadHeadLine(std::string_view& input) {
    // The limit shrinks as the lines of the head accumulate, so the whole head, with each LF
    // counted, stays within kMaxHeadSize.
    switch (TakeLine(input, kMaxHeadSize - headBytes_)) {
        case LineStatus::kTooLong:
            return Finish(State::kMalformed);
        case LineStatus::kPartial:
            return Step::kNeedMore;
        case LineStatus::kComplete:
            break;
    }
    headBytes_ += line_.size() + 1;
    const std::string_view line = LineWithoutCr();
    if (line.empty()) {
        line_.clear();
        return EndOfHead();
    }
    // rawHeaders is empty only before the first line of each head, which is the status line; an
    // interim reset empties it again.
    if (head_.rawHeaders.empty()) {
        // "HTTP/1.1 200 OK": the three digits after the first space.
        const std::size_t space = line.find(' ');
        int status = 0;
        // In "HTTP/1.1 200 OK" the space is at 8, the digits at 9 to 11, and the size of 15 is at
        // least 12.
        if (line.substr(0, kStatusPrefix.size()) != kStatusPrefix || space == std::string_view::npos ||
            line.size() < space + 4) {
            return Finish(State::kMalformed);
        }
        auto [end, error] = std::from_chars(line.data() + space + 1, line.data() + space + 4, status, 10);
        // All three characters must be parsed as digits, so "20x" fails the end check, and "099"
        // is below 100.
        if (error != std::errc() || end != line.data() + space + 4 || status < 100) {
            return Finish(State::kMalformed);
        }
        head_.status = status;
    }
    // A line without a name is kept in the raw text but names no field, as browsers do.
    head_.rawHeaders.append(line).append("\r\n");
    line_.clear();
    return Step::kGoOn;
}

HttpResponseParser::Step HttpResponseParser::EndOfHead() {
    // Each head, interim or final, starts a fresh budget.
    headBytes_ = 0;
    if (head_.status >= 100 && head_.status < 200) {
        // An interim response (100 Continue): the final one follows, but not after endless ones.
        if (++interimResponses_ > kMaxInterimResponses) {
            return Finish(State::kMalformed);
        }
        // phase_ stays kHead, so the next line is read as a new status line.
        head_ = HttpResponseHead{};
        return Step::kGoOn;
    }
    return StartBody();
}

HttpResponseParser::Step HttpResponseParser::StartBody() {
    const int status = head_.status;
    // HEAD responses and 204 and 304 have no body whatever their fields say. Otherwise chunked
    // coding comes first, then Content-Length, then the close.
    const bool noBody = headRequest_ || status == 204 || status == 304;
    const bool chunked = !noBody && head_.IsChunked();
    // Two lengths that disagree leave the body's end unknown; such a response is refused
    // before anyone acts on its head.
    if (!noBody && !chunked && head_.HasInvalidContentLength()) {
        return Finish(State::kMalformed);
    }
    headDone_ = true;
    if (handler_.onHead && !handler_.onHead(head_)) {
        return Finish(State::kStopped);
    }
    if (noBody) {
        return Finish(State::kDone);
    }
    if (chunked) {
        phase_ = Phase::kChunkSize;
        return Step::kGoOn;
    }
    if (const std::optional<std::uint64_t> length = head_.ContentLength()) {
        remaining_ = *length;
        phase_ = Phase::kBodyCounted;
        // With Content-Length 0 the response ends here without waiting for any byte.
        return remaining_ == 0 ? Finish(State::kDone) : Step::kGoOn;
    }
    phase_ = Phase::kBodyUntilClose;
    return Step::kGoOn;
}

// Every byte is body, and only FinishAtClose ends this phase.
HttpResponseParser::Step HttpResponseParser::ReadBodyUntilClose(std::string_view& input) {
    if (!Deliver(input)) {
        return Finish(State::kStopped);
    }
    input = {};
    return Step::kNeedMore;
}

HttpResponseParser::Step HttpResponseParser::ReadCountedBody(std::string_view& input) {
    // For remaining_ 5 and 8 input bytes, 5 are delivered and the response is done; Feed ignores
    // the other 3.
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
    if (!Deliver(input.substr(0, take))) {
        return Finish(State::kStopped);
    }
    input.remove_prefix(take);
    remaining_ -= take;
    return remaining_ == 0 ? Finish(State::kDone) : Step::kNeedMore;
}

HttpResponseParser::Step HttpResponseParser::ReadChunkSizeLine(std::string_view& input) {
    switch (TakeLine(input, kMaxChunkLineSize)) {
        case LineStatus::kTooLong:
            return Finish(State::kMalformed);
        case LineStatus::kPartial:
            return Step::kNeedMore;
        case LineStatus::kComplete:
            break;
    }
    std::string_view line = LineWithoutCr();
    // For "1a;x=y\r\n" this leaves "1a", which is 26 bytes. A size of 0 leads to the trailer.
    line = TrimHttpBlanks(line.substr(0, line.find(';')));  // chunk extensions ignored
    std::uint64_t size = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    // Non-hex characters, an empty size, or a value too large for uint64 (out of range) are
    // malformed.
    if (line.empty() || error != std::errc() || end != line.data() + line.size()) {
        return Finish(State::kMalformed);
    }
    line_.clear();
    remaining_ = size;
    phase_ = size == 0 ? Phase::kTrailer : Phase::kChunkData;
    return Step::kGoOn;
}

HttpResponseParser::Step HttpResponseParser::ReadChunkData(std::string_view& input) {
    // A chunk may span several Feed calls; remaining_ carries the rest of it between them.
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
    if (!Deliver(input.substr(0, take))) {
        return Finish(State::kStopped);
    }
    input.remove_prefix(take);
    remaining_ -= take;
    if (remaining_ > 0) {
        return Step::kNeedMore;
    }
    phase_ = Phase::kChunkDataEnd;
    return Step::kGoOn;
}

HttpResponseParser::Step HttpResponseParser::ReadChunkDataEnd(std::string_view& input) {
    // The line end after the chunk's data: CR LF, or a bare LF, and nothing before it.
    switch (TakeLine(input, 2)) {
        case LineStatus::kTooLong:
            return Finish(State::kMalformed);
        case LineStatus::kPartial:
            // Waits only while nothing, or a lone CR, has arrived. Any other byte is malformed at
            // once, without waiting for its LF.
            return line_.empty() || line_ == "\r" ? Step::kNeedMore : Finish(State::kMalformed);
        case LineStatus::kComplete:
            break;
    }
    if (!LineWithoutCr().empty()) {
        return Finish(State::kMalformed);
    }
    line_.clear();
    phase_ = Phase::kChunkSize;
    return Step::kGoOn;
}

HttpResponseParser::Step HttpResponseParser::ReadTrailerLine(std::string_view& input) {
    // Trailer lines up to the empty line; their content is ignored.
    switch (TakeLine(input, kMaxTrailerSize - trailerBytes_)) {
        case LineStatus::kTooLong:
            return Finish(State::kMalformed);
        case LineStatus::kPartial:
            return Step::kNeedMore;
        case LineStatus::kComplete:
            break;
    }
    trailerBytes_ += line_.size() + 1;
    const bool end = LineWithoutCr().empty();
    line_.clear();
    return end ? Finish(State::kDone) : Step::kGoOn;
}

namespace {

// Reads a response from a connected socket into `parser` until the parser is done or fails,
// or the peer closes the connection (FinishAtClose). Returns the outcome of the exchange.
HttpOutcome ReceiveResponse(const Socket& socket, HttpResponseParser& parser, std::size_t bufferSize,
                            int idleMs, const Deadline& deadline) {
    // At least one byte, so a zero bufferSize still reads; a received count of 0 is taken as the
    // peer's close.
    std::string buffer(std::max<std::size_t>(bufferSize, 1), '\0');
    for (;;) {
        const long long received = ReceiveSome(socket, buffer.data(), buffer.size(), deadline.Limit(idleMs));
        if (received == kReceiveTimedOut) {
            return HttpOutcome::kTimedOut;
        }
        if (received < 0) {
            return HttpOutcome::kReceiveFailed;
        }
        // FinishAtClose never returns kNeedMore, so a close always ends the loop.
        const HttpResponseParser::State state =
            received == 0 ? parser.FinishAtClose()
                          : parser.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
        switch (state) {
            case HttpResponseParser::State::kNeedMore:
                // Checked after each piece, so a peer that sends a byte within every idle wait
                // still ends at the total deadline.
                if (deadline.Passed()) {
                    return HttpOutcome::kTimedOut;
                }
                continue;
            case HttpResponseParser::State::kDone:
                return HttpOutcome::kComplete;
            case HttpResponseParser::State::kTruncated:
                return HttpOutcome::kTruncated;
            case HttpResponseParser::State::kMalformed:
                return HttpOutcome::kMalformed;
            case HttpResponseParser::State::kStopped:
                return HttpOutcome::kStopped;
        }
    }
}

}  // namespace

std::string_view HttpOutcomeText(HttpOutcome outcome) {
    switch (outcome) {
        case HttpOutcome::kComplete:
            return "complete";
        case HttpOutcome::kTruncated:
            return "the server closed the connection before the response was complete";
        case HttpOutcome::kNoConnection:
            return "no connection (name not resolved, refused, unreachable or not answered in time)";
        case HttpOutcome::kSendFailed:
            return "the connection broke or stalled while the request was sent";
        case HttpOutcome::kReceiveFailed:
            return "the connection broke while the response was received";
        case HttpOutcome::kTimedOut:
            return "timed out waiting for the response";
        case HttpOutcome::kMalformed:
            return "the response cannot be read as HTTP";
        case HttpOutcome::kStopped:
            return "stopped by its receiver";
    }
    return "unknown outcome";
}

HttpExchangeResult HttpExchange(const std::string& host, std::uint16_t port, std::string_view request,
                                const HttpResponseHandler& handler, const HttpExchangeOptions& options) {
    HttpExchangeResult result;
    const HttpTimeouts& timeouts = options.timeouts;
    // Created before connecting, so totalMs also bounds the connection and the send.
    const Deadline deadline = Deadline::In(timeouts.totalMs);
    Socket socket = ConnectTcp(host, port, deadline.Limit(timeouts.connectMs));
    if (!socket.IsValid()) {
        result.outcome = HttpOutcome::kNoConnection;
        result.systemError = LastSystemError();
        return result;
    }
    // A failed send returns before any parser exists, so head, bodyBytes and headReceived keep
    // their defaults.
    if (!SendAll(socket, request, deadline.Limit(timeouts.idleMs))) {
        result.outcome = HttpOutcome::kSendFailed;
        return result;
    }
    HttpResponseParser parser(handler, options.headRequest);
    result.outcome = ReceiveResponse(socket, parser, options.bufferSize, timeouts.idleMs, deadline);
    // Copied whatever the outcome, so a failed exchange still reports the head as far as it was
    // read.
    result.head = parser.Head();
    result.bodyBytes = parser.BodyBytes();
    result.headReceived = parser.HeadReceived();
    return result;
}

}  // namespace pellmar
