#include "tests/support/HostileServers.h"

#include <algorithm>
#include <utility>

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

ConnectionHandler OneAfterAnother(std::vector<ConnectionHandler> handlers) {
    // The server calls its handler for one connection after another on its one thread.
    return [handlers = std::move(handlers), next = std::size_t{0}](LoopbackConnection& connection) mutable {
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
