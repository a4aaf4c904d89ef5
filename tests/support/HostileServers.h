#pragma once
// Handlers for the loopback server (LoopbackServer.h) that behave like broken or hostile web
// servers and networks: silent after the request, stalling halfway, trickling, or sending
// without end. Whatever they do, the client and the updater must end each exchange within its
// time-outs and limits. Each handler returns soon after the client goes or the server stops.

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace pellmar::testing {

// Reads the request, sends `bytes` and closes the connection.
ConnectionHandler AnswerAndClose(std::string bytes);

// Reads the request and never answers; the connection stays open until the client goes.
ConnectionHandler SilentAfterRequest();

// Reads the request, sends `bytes`, then stays silent with the connection open.
ConnectionHandler StallAfter(std::string bytes);

// Reads the request, sends `start`, then `bytes` in pieces of `piece` bytes, `pauseMilliseconds`
// apart, then stays silent: a trickle that keeps an idle timer alive.
ConnectionHandler Trickle(std::string start, std::string bytes, std::size_t piece,
                          unsigned pauseMilliseconds);

// Reads the request, sends `start`, then `piece` again and again without a pause until the
// client stops taking it.
ConnectionHandler SendForever(std::string start, std::string piece);

// How a file server treats If-Range.
enum class IfRange {
    kHonoured,  // a range whose If-Range is not the current validator gets the whole file
    kIgnored,   // every range gets its part, whatever If-Range says: a careless server
};

// A web server holding `body`, which sends the validator lines `validators` (such as
// "ETag: \"v2\"\r\n") with every answer: the whole file (200), or for "Range: bytes=<n>-" its
// rest (206) or, past its end, 416. Its answers to resumed downloads are right only for the
// file it holds now, as a server's are after the file changed behind the same address.
ConnectionHandler FileServer(std::string body, std::string validators, IfRange ifRange = IfRange::kIgnored);

// Hands the first connection to the first handler, the second to the second, and so on; the
// last handler takes every later connection.
ConnectionHandler OneAfterAnother(std::vector<ConnectionHandler> handlers);

// The bytes of a response: the status line "HTTP/1.1 <status>", the field lines (each ending
// in CR LF), the empty line and the body.
std::string HttpReply(std::string_view status, std::string_view fields, std::string_view body = {});

}  // namespace pellmar::testing
