#pragma once
// The project's own HTTP/1.1 client transport over shared/Socket.h, the same on every platform.
//
// One exchange per connection: connect, send the whole request in one write, then read the
// response incrementally. The response parser accepts both an ordinary HTTP response (status
// line, header lines, then a body framed by Content-Length, by chunked transfer coding, or by
// the server's close) and a bare reply that begins directly with its body, without status line
// or headers, in which case every byte up to the close is body. update-server answers with
// such a bare reply, which the platform's own HTTP clients do not all deliver.
//
// The body is handed out piece by piece through a callback, so a caller can stream it to a file
// with bounded memory. Nothing here throws, shows anything or keeps state between exchanges.
// Every wait is bounded (HttpTimeouts): a peer that stalls ends the exchange as kTimedOut.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/Socket.h"

namespace pellmar {

// Spaces and tabs removed from both ends: the blanks HTTP allows around header names and values.
std::string_view TrimHttpBlanks(std::string_view text);

// The lines of a header text, separated by LF or CR LF, without their line ends; empty lines
// are skipped.
std::vector<std::string_view> SplitHeaderLines(std::string_view headers);

// The values of every header line of that name in a header text (lines separated by LF or
// CR LF; ASCII letter case of the name ignored; blanks around the value removed), in order.
// Lines without ":" are no header. The one place where a header is looked up by name.
std::vector<std::string_view> FindHeaderFields(std::string_view headers, std::string_view name);

// The value of the first header line of that name; nullopt when there is none.
std::optional<std::string_view> FindHeaderField(std::string_view headers, std::string_view name);

// Everything before the body.
struct HttpResponseHead {
    // The status code of the status line; 0 for a bare reply, which has no headers either.
    int status = 0;
    // The status line and the header lines as received, each followed by CR LF, without the
    // empty line that ends them; the empty text for a bare reply. For a response preceded by
    // interim 1xx responses, only the final response's lines.
    std::string rawHeaders;

    // The value of the first field of that name (ASCII letter case ignored); nullopt when absent.
    std::optional<std::string> Field(std::string_view name) const;
    // The values of every field of that name, in order.
    std::vector<std::string> FieldValues(std::string_view name) const;
    // True when a Transfer-Encoding field names the chunked coding.
    bool IsChunked() const;
    // The declared body length: the Content-Length fields when each is a valid number and all
    // agree ("5, 5" counts as 5), unless chunked transfer coding overrides them; nullopt
    // otherwise.
    std::optional<std::uint64_t> ContentLength() const;
    // True when Content-Length fields are present but are not one valid length: a response
    // whose end cannot be known, which a careful client refuses.
    bool HasInvalidContentLength() const;
};

// The callbacks of one exchange. Either may be empty. Both run on the calling thread, before
// HttpExchange returns; returning false stops the exchange (outcome kStopped).
struct HttpResponseHandler {
    // Called once, when the head is complete and its framing is readable; for a bare reply at
    // once with status 0, before its first body byte. Not called when the connection ends
    // before a complete head, nor for a head that cannot be read.
    std::function<bool(const HttpResponseHead&)> onHead;
    // Called with each piece of the (de-chunked) body, in order, never with an empty piece. A
    // piece is at most as large as one socket read.
    std::function<bool(std::string_view)> onBody;
};

enum class HttpOutcome {
    kComplete,       // the whole response arrived: framed body complete, or close after an unframed one
    kTruncated,      // the server closed before the framed body (or the head) was complete
    kNoConnection,   // name not resolved, connection refused, unreachable or not answered in time
    kSendFailed,     // the connection broke or stalled while sending the request
    kReceiveFailed,  // the connection broke (reset) while receiving; the pieces delivered are valid
    kTimedOut,       // no byte for the idle time, or the whole exchange took too long
    kMalformed,      // the response cannot be read as HTTP (head over 64 KiB, broken framing)
    kStopped,        // a callback returned false
};

// How long an exchange waits, in milliseconds (kWaitForever: no bound).
struct HttpTimeouts {
    int connectMs = 30000;       // for the connection to be accepted
    int idleMs = 30000;          // for the next byte while sending or receiving
    int totalMs = kWaitForever;  // for the whole exchange, connecting included
};

struct HttpExchangeOptions {
    // The request was a HEAD, whose response has no body whatever its headers say.
    bool headRequest = false;
    // The most bytes taken from the socket at once, and so the largest body piece.
    std::size_t bufferSize = 16 * 1024;
    HttpTimeouts timeouts;
};

struct HttpExchangeResult {
    HttpOutcome outcome = HttpOutcome::kNoConnection;
    // The head as far as it was read (status 0 and no fields when none arrived).
    HttpResponseHead head;
    // Body bytes delivered to onBody.
    std::uint64_t bodyBytes = 0;
    // True when a head (or the first byte of a bare reply) arrived.
    bool headReceived = false;
    // For kNoConnection, the system's error code of the failed connection (0 when it has none,
    // as for a name that is not known); 0 for every other outcome.
    long long systemError = 0;
};

// What an outcome means, in a few words for a failure log: "no connection (name not resolved,
// refused, unreachable or not answered in time)", "timed out", ...
std::string_view HttpOutcomeText(HttpOutcome outcome);

// Builds a request: the request line "<method> <target> HTTP/1.1", "Host: <hostField>", then
// `headerLines` (zero or more lines separated by CR LF, with or without a final CR LF; empty
// lines are dropped), then "Content-Length: <size>" when `sendBody` is true (also for an empty
// body) unless `headerLines` has one, "Connection: close" unless `headerLines` names a
// Connection, the empty line and the body. `hostField` is the host, with ":port" when the port
// is not the scheme's default.
std::string BuildHttpRequest(std::string_view method, std::string_view target, std::string_view hostField,
                             std::string_view headerLines, std::string_view body, bool sendBody);

// Connects to host:port, sends `request` (the complete request bytes) in one write and reads
// the response, calling `handler`. A handful of interim 1xx responses are skipped; more are
// malformed. Blocking; call from any thread; the socket is closed before it returns.
HttpExchangeResult HttpExchange(const std::string& host, std::uint16_t port, std::string_view request,
                                const HttpResponseHandler& handler, const HttpExchangeOptions& options = {});

// The incremental response parser that HttpExchange uses, exposed for tests and for callers
// with a transport of their own. Feed it the received bytes in any split, then call
// FinishAtClose when the peer has closed the connection. The result, the pieces' content and
// every limit are the same however the bytes are split, and the work is linear in the bytes.
class HttpResponseParser {
  public:
    enum class State {
        kNeedMore,   // feed more bytes (or call FinishAtClose at the close)
        kDone,       // the response is complete; bytes after it are ignored
        kTruncated,  // (FinishAtClose only) the close came before the framed end
        kMalformed,  // the bytes cannot be read as an HTTP response
        kStopped,    // a callback returned false
    };

    // Limits of what the parser reads before it calls a response malformed.
    static constexpr std::size_t kMaxHeadSize = 64 * 1024;     // one head, line ends included
    static constexpr std::size_t kMaxChunkLineSize = 4096;     // a chunk-size line, extensions included
    static constexpr std::size_t kMaxTrailerSize = 64 * 1024;  // the trailer after the last chunk
    static constexpr int kMaxInterimResponses = 8;             // 1xx heads before the final one

    explicit HttpResponseParser(const HttpResponseHandler& handler, bool headRequest = false);

    State Feed(std::string_view bytes);
    State FinishAtClose();

    const HttpResponseHead& Head() const { return head_; }
    bool HeadReceived() const { return headDone_; }
    std::uint64_t BodyBytes() const { return bodyBytes_; }

  private:
    enum class Phase {
        kStart,
        kHead,
        kBodyUntilClose,
        kBodyCounted,
        kChunkSize,
        kChunkData,
        kChunkDataEnd,
        kTrailer,
        kFinished
    };
    // What a step of Feed asks for next.
    enum class Step { kGoOn, kNeedMore };
    enum class LineStatus { kComplete, kPartial, kTooLong };

    // The steps of Feed, one per phase: each reads what it can of `input` and moves it on.
    Step ReadStart(std::string_view& input);
    Step ReadHeadLine(std::string_view& input);
    Step ReadCountedBody(std::string_view& input);
    Step ReadBodyUntilClose(std::string_view& input);
    Step ReadChunkSizeLine(std::string_view& input);
    Step ReadChunkData(std::string_view& input);
    Step ReadChunkDataEnd(std::string_view& input);
    Step ReadTrailerLine(std::string_view& input);

    // Moves the bytes of `input` up to the next LF into line_ (without the LF). A line longer
    // than `limit` bytes, its LF included, is kTooLong, whether it arrives whole or in pieces.
    LineStatus TakeLine(std::string_view& input, std::size_t limit);
    // line_ without a final CR.
    std::string_view LineWithoutCr() const;

    Step StartBareReply();
    Step EndOfHead();
    Step StartBody();
    bool Deliver(std::string_view piece);
    // The one way out: the phase ends for good with `state` (kDone for a complete response).
    Step Finish(State state);

    HttpResponseHandler handler_;
    bool headRequest_;
    Phase phase_ = Phase::kStart;
    State final_ = State::kNeedMore;
    std::string line_;           // the line being read (head, chunk size, trailer), or the start
    std::size_t headBytes_ = 0;  // bytes of the current head's complete lines
    std::size_t trailerBytes_ = 0;
    int interimResponses_ = 0;
    HttpResponseHead head_;
    bool headDone_ = false;
    std::uint64_t remaining_ = 0;  // counted body or current chunk
    std::uint64_t bodyBytes_ = 0;
};

}  // namespace pellmar
