// The client's requests against web servers that stall, trickle, send without end or answer
// with broken heads: every exchange ends within its time-outs, with the outcome that tells the
// caller what happened, and in bounded memory.

#include <gtest/gtest.h>

#include <string>

#include "library/HttpRequest.h"
#include "library/RecordQuery.h"
#include "shared/HttpClient.h"
#include "shared/TickCount.h"
#include "tests/support/HostileServers.h"

namespace pellmar::testing {
namespace {

// Longer than any case may take: a case that ends before it was ended by the limit under test,
// not by the idle timer of the cases that keep it alive.
constexpr int kLongIdleMs = 10000;
constexpr std::int64_t kCaseBoundMs = 9000;

// The idle timer ends a silence; the whole-exchange deadline ends a trickle.
constexpr HttpTimeouts kShortIdle{2000, 300, kWaitForever};
constexpr HttpTimeouts kShortTotal{2000, kLongIdleMs, 1000};

struct ExchangeCase {
    const char* name;
    ConnectionHandler server;
    HttpTimeouts timeouts;
    HttpOutcome outcome;
    bool headReceived;
    int status;  // of the head handed over, when there is one
};

TEST(HostileServerExchange, EveryExchangeEndsWithinItsLimits) {
    const std::string endlessHead = "HTTP/1.1 200 OK\r\n";
    const ExchangeCase cases[] = {
        {"silent after the request", SilentAfterRequest(), kShortIdle, HttpOutcome::kTimedOut, false, 0},
        {"stall inside the head", StallAfter("HTTP/1.1 200 OK\r\nContent-Le"), kShortIdle,
         HttpOutcome::kTimedOut, false, 0},
        {"stall inside the body", StallAfter(HttpReply("200 OK", "Content-Length: 100\r\n", "0123456789")),
         kShortIdle, HttpOutcome::kTimedOut, true, 200},
        {"head trickled past the deadline",
         Trickle(endlessHead, std::string(100000, 'X') /* never a line end */, 1, 20), kShortTotal,
         HttpOutcome::kTimedOut, false, 0},
        {"header lines trickled past the deadline",
         Trickle(
             endlessHead,
             [] {
                 std::string lines;
                 while (lines.size() < 60000)
                     lines += "X-Slow: 1\r\n";
                 return lines;
             }(),
             11, 20),
         kShortTotal, HttpOutcome::kTimedOut, false, 0},
        {"body trickled past the deadline",
         Trickle(HttpReply("200 OK", "Content-Length: 1000000\r\n"), std::string(1000000, 'b'), 10, 20),
         kShortTotal, HttpOutcome::kTimedOut, true, 200},
        {"endless body without length", SendForever(HttpReply("200 OK", ""), std::string(65536, 'b')),
         kShortTotal, HttpOutcome::kTimedOut, true, 200},
        {"endless chunked body",
         SendForever(HttpReply("200 OK", "Transfer-Encoding: chunked\r\n"),
                     "1000\r\n" + std::string(4096, 'c') + "\r\n"),
         kShortTotal, HttpOutcome::kTimedOut, true, 200},
        {"endless interim heads", SendForever("", "HTTP/1.1 100 Continue\r\n\r\n"), kShortTotal,
         HttpOutcome::kMalformed, false, 0},
        {"conflicting lengths",
         StallAfter(HttpReply("200 OK", "Content-Length: 5\r\nContent-Length: 7\r\n", "hello, w")),
         kShortIdle, HttpOutcome::kMalformed, false, 0},
        {"bad length", StallAfter(HttpReply("200 OK", "Content-Length: -5\r\n", "hello")), kShortIdle,
         HttpOutcome::kMalformed, false, 0},
        // update-server's own answer has no status line: for the client a bare reply is the body.
        {"reply without a status line", AnswerAndClose("220 mail.example.com ESMTP ready\r\n"), kShortIdle,
         HttpOutcome::kComplete, true, 0},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.server);
        std::uint64_t delivered = 0;
        bool headSeen = false;
        HttpResponseHandler handler;
        handler.onHead = [&headSeen](const HttpResponseHead&) { return headSeen = true; };
        handler.onBody = [&delivered](std::string_view piece) {
            delivered += piece.size();
            return true;
        };
        HttpExchangeOptions options;
        options.timeouts = c.timeouts;
        const std::int64_t start = SteadyTickCount();
        const HttpExchangeResult result =
            HttpExchange("127.0.0.1", server.Port(), BuildHttpRequest("GET", "/", "127.0.0.1", "", "", false),
                         handler, options);
        EXPECT_LT(SteadyTickCount() - start, kCaseBoundMs);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.headReceived, c.headReceived);
        // A head that is refused is never handed to the caller.
        EXPECT_EQ(headSeen, c.headReceived);
        if (c.headReceived) {
            EXPECT_EQ(result.head.status, c.status);
        }
        EXPECT_EQ(result.bodyBytes, delivered);
    }
}

TEST(HostileServerRequest, ASilentOrTricklingServerCountsAsUnreachable) {
    for (const ConnectionHandler& handler :
         {SilentAfterRequest(),
          Trickle(HttpReply("200 OK", "Content-Length: 100000\r\n"), std::string(100000, 'U'), 1, 20)}) {
        LoopbackServer server(handler);
        const std::int64_t start = SteadyTickCount();
        const RecordQueryResult result = QueryRecord(server.Url(), "app", "password", 1);
        EXPECT_LT(SteadyTickCount() - start, kCaseBoundMs);
        EXPECT_FALSE(result.answered);
        EXPECT_EQ(result.plainReply, "");
    }
}

TEST(HostileServerRequest, AnEndlessBodyStopsAtTheLimitAndGivesNoText) {
    for (const std::string& head :
         {HttpReply("200 OK", ""), HttpReply("200 OK", "Transfer-Encoding: chunked\r\n")}) {
        const bool chunked = head.find("chunked") != std::string::npos;
        LoopbackServer server(SendForever(
            head, chunked ? "10000\r\n" + std::string(65536, 'c') + "\r\n" : std::string(65536, 'b')));
        HttpRequestOptions options;
        // Only the size limit can end this request in time.
        options.timeouts = {2000, kLongIdleMs, 60000};
        options.maxResponseBytes = 1024 * 1024;
        const std::int64_t start = SteadyTickCount();
        const HttpRequestResult result = HttpRequest(server.Url(), options);
        EXPECT_LT(SteadyTickCount() - start, kCaseBoundMs);
        EXPECT_EQ(result.text, "");
    }
}

TEST(HostileServerRequest, RedirectionsShareOneDeadline) {
    // Each answer is a redirection to the server itself that takes a while to arrive: every
    // hop is within the limit, but together they are not.
    LoopbackServer server([](LoopbackConnection& connection) {
        connection.ReadRequest();
        connection.Send("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n");
        for (int waited = 0; waited < 300 && !connection.Stopping(); waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        connection.Send("\r\n");
    });
    HttpRequestOptions options;
    options.timeouts = {2000, kLongIdleMs, 1000};
    EXPECT_EQ(HttpRequest(server.Url(), options).text, "");
    // 1000 ms hold at most four answers of 300 ms; every hop with its own deadline would go
    // through all of them.
    EXPECT_LE(server.Requests().size(), 4u);
}

}  // namespace
}  // namespace pellmar::testing
