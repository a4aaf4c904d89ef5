/*
 * Builds connection handlers for the loopback server. Each is a lambda that owns its bytes by move
 * and runs on the server thread for one connection. Most read the request first, so that the
 * client's send completes, then answer, stall, trickle or flood. They stop holding open or sending
 * once a send fails or the server is stopping. FileServer answers range requests from the
 * validators and body it holds, and HttpReply assembles the raw response bytes.
 */
#include "tests/support/HostileServers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "shared/HttpClient.h"

namespace pellmar::testing {

ConnectionHandler AnswerAndClose(std::string bytes) {
    return [bytes = std::move(bytes)](LoopbackConnection& connection) {
        connection.ReadRequest();
        connection.Send(bytes);
    };
}

ConnectionHandler SilentAfterRequest() {
    return [](LoopbackConnection& connection) {
        connection.ReadRequest();
        connection.HoldOpen();
    };
}

ConnectionHandler StallAfter(std::string bytes) {
    return [bytes = std::move(bytes)](LoopbackConnection& connection) {
        connection.ReadRequest();
        // HoldOpen runs only after a complete send. A failed send means the client already left,
        // so the handler returns and the connection closes.
        if (connection.Send(bytes)) {
            connection.HoldOpen();
        }
    };
}

ConnectionHandler Trickle(std::string start, std::string bytes, std::size_t piece,
                          unsigned pauseMilliseconds) {
    return [start = std::move(start), bytes = std::move(bytes), piece,
            pauseMilliseconds](LoopbackConnection& connection) {
        connection.ReadRequest();
        if (connection.Send(start) && connection.SendSlowly(bytes, piece, pauseMilliseconds)) {
            connection.HoldOpen();
        }
    };
}

ConnectionHandler SendForever(std::string start, std::string piece) {
    return [start = std::move(start), piece = std::move(piece)](LoopbackConnection& connection) {
        connection.ReadRequest();
        // Ends when the client closes (the send fails) or the server stops.
        bool sent = connection.Send(start);
        while (sent && !connection.Stopping()) {
            sent = connection.Send(piece);
        }
    };
}

ConnectionHandler FileServer(std::string body, std::string validators, IfRange ifRange) {
    return [body = std::move(body), validators = std::move(validators),
            ifRange](LoopbackConnection& connection) {
        const std::string request = connection.ReadRequest().bytes;
        const std::optional<std::string_view> range = FindHeaderField(request, "Range");
        const std::optional<std::string_view> condition = FindHeaderField(request, "If-Range");
        // The current validator is the ETag line, or Last-Modified when there is no ETag. With
        // neither, any If-Range counts as stale when honoured.
        std::optional<std::string_view> current = FindHeaderField(validators, "ETag");
        if (!current) {
            current = FindHeaderField(validators, "Last-Modified");
        }
        // Example: an If-Range of "\"v1\"" against an ETag of "\"v2\"" with kHonoured is stale, so
        // the range is ignored and the whole body goes out with 200.
        const bool stale = ifRange == IfRange::kHonoured && condition && condition != current;
        const std::string size = std::to_string(body.size());
        std::string reply;
        if (range && !stale) {
            // "bytes=<n>-": the only form the updater sends.
            const std::string first(range->substr(range->find('=') + 1));
            const std::uint64_t start = std::strtoull(first.c_str(), nullptr, 10);
            // Example: a 10-byte body and "bytes=4-" give 206 with "Content-Range: bytes 4-9/10"
            // and Content-Length 6; "bytes=10-" gives 416.
            reply = start >= body.size()
                        ? HttpReply("416 Range Not Satisfiable",
                                    validators + "Content-Range: bytes */" + size + "\r\n")
                        : HttpReply("206 Partial Content",
                                    validators + "Content-Range: bytes " + std::to_string(start) + "-" +
                                        std::to_string(body.size() - 1) + "/" + size +
                                        "\r\nContent-Length: " + std::to_string(body.size() - start) + "\r\n",
                                    std::string_view(body).substr(start));
        } else {
            reply = HttpReply("200 OK", validators + "Content-Length: " + size + "\r\n", body);
        }
        if (connection.Send(reply)) {
            connection.CloseOrderly();
        }
    };
}

ConnectionHandler OneAfterAnother(std::vector<ConnectionHandler> handlers) {
    // The server calls its handler for one connection after another on its one thread.
    return [handlers = std::move(handlers), next = std::size_t{0}](LoopbackConnection& connection) mutable {
        // Clamping with min keeps the last handler for every later connection. With three
        // handlers, the fourth connection has next 3 and takes handlers[2].
        handlers[std::min(next, handlers.size() - 1)](connection);
        ++next;
    };
}

std::string HttpReply(std::string_view status, std::string_view fields, std::string_view body) {
    std::string reply = "HTTP/1.1 ";
    reply.append(status).append("\r\n").append(fields).append("\r\n").append(body);
    return reply;
}

}  // namespace pellmar::testing
