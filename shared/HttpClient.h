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
// No time-out is set: connecting and reading wait as long as the system's defaults allow.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

class Socket;

// Spaces and tabs removed from both ends: the blanks HTTP allows around header names and values.
std::string_view TrimHttpBlanks(std::string_view text);

// The lines of a header text, separated by LF or CR LF, without their line ends; empty lines
// are skipped.
std::vector<std::string_view> SplitHeaderLines(std::string_view headers);

struct HttpHeaderField {
    std::string name;   // as received
    std::string value;  // spaces and tabs around it removed
};

// Everything before the body.
struct HttpResponseHead {
    // The status code of the status line; 0 for a bare reply, which has no headers either.
    int status = 0;
    // The status line and the header lines as received, each followed by CR LF, without the
    // empty line that ends them; the empty text for a bare reply. For a response preceded by
    // interim 1xx responses, only the final response's lines.
    std::string rawHeaders;
    std::vector<HttpHeaderField> fields;

    // The value of the first field of that name (ASCII letter case ignored); nullopt when absent.
    std::optional<std::string> Field(std::string_view name) const;
    // The values of every field of that name, in order.
    std::vector<std::string> FieldValues(std::string_view name) const;
    // The declared body length: Content-Length when present, valid and not overridden by chunked
    // transfer coding; nullopt otherwise.
    std::optional<std::uint64_t> ContentLength() const;
};

// The callbacks of one exchange. Either may be empty. Both run on the calling thread, before
// HttpExchange returns; returning false stops the exchange (outcome kStopped).
struct HttpResponseHandler {
    // Called once, when the head is complete; for a bare reply at once with status 0, before
    // its first body byte. Not called when the connection ends before a complete head.
    std::function<bool(const HttpResponseHead&)> onHead;
    // Called with each piece of the (de-chunked) body, in order, never with an empty piece. A
    // piece is at most as large as one socket read (16 KiB).
    std::function<bool(std::string_view)> onBody;
};

enum class HttpOutcome {
    kComplete,       // the whole response arrived: framed body complete, or close after an unframed one
    kTruncated,      // the server closed before the framed body (or the head) was complete
    kNoConnection,   // name not resolved, connection refused or unreachable; nothing was sent
    kSendFailed,     // the connection broke while sending the request
    kReceiveFailed,  // the connection broke (reset) while receiving; the pieces delivered are valid
    kMalformed,      // the response cannot be read as HTTP (head over 64 KiB, broken chunk framing)
    kStopped,        // a callback returned false
};

struct HttpExchangeResult {
    HttpOutcome outcome = HttpOutcome::kNoConnection;
    // The head as far as it was read (status 0 and no fields when none arrived).
    HttpResponseHead head;
    // Body bytes delivered to onBody.
    std::uint64_t bodyBytes = 0;
    // True when a head (or the first byte of a bare reply) arrived.
    bool headReceived = false;
};

// Builds a request: the request line "<method> <target> HTTP/1.1", "Host: <hostField>", then
// `headerLines` (zero or more lines separated by CR LF, with or without a final CR LF; empty
// lines are dropped), then "Content-Length: <size>" when `sendBody` is true (also for an empty
// body) unless `headerLines` has one, "Connection: close" unless `headerLines` names a
// Connection, the empty line and the body. `hostField` is the host, with ":port" when the port
// is not the scheme's default.
std::string BuildHttpRequest(std::string_view method, std::string_view target, std::string_view hostField,
                             std::string_view headerLines, std::string_view body, bool sendBody);

// Connects to host:port, sends `request` (the complete request bytes) in one write and reads
// the response, calling `handler`. `headRequest` tells that the request was a HEAD, whose
// response has no body whatever its headers say. Interim 1xx responses are skipped. Blocking;
// call from any thread; the socket is closed before it returns.
HttpExchangeResult HttpExchange(const std::string& host, std::uint16_t port, std::string_view request,
                                const HttpResponseHandler& handler, bool headRequest = false);

// The incremental response parser that HttpExchange uses, exposed for tests and for callers
// with a transport of their own. Feed it the received bytes in any split, then call
// FinishAtClose when the peer has closed the connection.
class HttpResponseParser {
  public:
    enum class State {
        kNeedMore,   // feed more bytes (or call FinishAtClose at the close)
        kDone,       // the response is complete; bytes after it are ignored
        kTruncated,  // (FinishAtClose only) the close came before the framed end
        kMalformed,  // the bytes cannot be read as an HTTP response
        kStopped,    // a callback returned false
    };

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

    State Fail(State state);
    bool Deliver(std::string_view piece);
    State ParseHeadLines();
    State StartBody();

    HttpResponseHandler handler_;
    bool headRequest_;
    Phase phase_ = Phase::kStart;
    State final_ = State::kNeedMore;
    std::string pending_;  // bytes not yet consumed (head text, chunk-size line)
    HttpResponseHead head_;
    bool headDone_ = false;
    std::uint64_t remaining_ = 0;  // counted body or current chunk
    std::uint64_t bodyBytes_ = 0;
};

// Reads a response from a connected socket into `parser`, at most `bufferSize` bytes per read,
// until the parser is done or fails, or the peer closes the connection (FinishAtClose). Returns
// the parser's last state; kNeedMore means that a receive failed (the connection broke).
HttpResponseParser::State ReceiveResponse(const Socket& socket, HttpResponseParser& parser,
                                          std::size_t bufferSize);

}  // namespace pellmar
