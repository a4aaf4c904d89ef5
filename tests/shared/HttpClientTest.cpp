// The project's own HTTP transport: the response parser in every split of its input, and whole
// exchanges against servers on loopback.

#include "shared/HttpClient.h"

#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"

namespace pellmar {
namespace {

struct Parsed {
    HttpResponseParser::State state;
    int status = -1;
    std::string rawHeaders;
    std::string body;
};

// Feeds `bytes` in pieces of `step` bytes, then the close (unless the parser finished).
Parsed Parse(std::string_view bytes, std::size_t step, bool headRequest = false) {
    Parsed parsed;
    HttpResponseHandler handler;
    handler.onHead = [&parsed](const HttpResponseHead& head) {
        parsed.status = head.status;
        parsed.rawHeaders = head.rawHeaders;
        return true;
    };
    handler.onBody = [&parsed](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        parsed.body.append(piece);
        return true;
    };
    HttpResponseParser parser(handler, headRequest);
    parsed.state = HttpResponseParser::State::kNeedMore;
    for (std::size_t pos = 0; pos < bytes.size() && parsed.state == HttpResponseParser::State::kNeedMore;
         pos += step) {
        parsed.state = parser.Feed(bytes.substr(pos, step));
    }
    if (parsed.state == HttpResponseParser::State::kNeedMore) {
        parsed.state = parser.FinishAtClose();
    }
    return parsed;
}

using State = HttpResponseParser::State;

struct ParserCase {
    const char* name;
    std::string input;
    State state;
    int status;
    std::string body;
};

TEST(HttpResponseParser, ReadsEveryFramingInAnySplit) {
    const ParserCase cases[] = {
        {"bare reply", "U2FsdGVkX19abc==", State::kDone, 0, "U2FsdGVkX19abc=="},
        {"bare reply shorter than HTTP/", "HTT", State::kDone, 0, "HTT"},
        {"bare reply starting like a status line", "HTTPX body", State::kDone, 0, "HTTPX body"},
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", State::kDone, 200,
         "hello"},
        {"until close", "HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\nnot here", State::kDone, 404, "not here"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX: "
         "y\r\n\r\n",
         State::kDone, 200, "hello world"},
        {"chunked with bare LF", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n", State::kDone,
         200, "abc"},
        {"interim 100 skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", State::kDone,
         201, "ok"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", State::kDone, 204, ""},
        {"truncated counted body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", State::kTruncated, 200,
         "abc"},
        {"truncated chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", State::kTruncated,
         200, "ab"},
        {"truncated head", "HTTP/1.1 200 OK\r\nContent-", State::kTruncated, -1, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::kMalformed,
         200, ""},
        {"chunk data not followed by line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n0\r\n\r\n", State::kMalformed, 200,
         "ab"},
        // A head whose framing cannot be read is refused before anyone acts on it.
        {"bad content length", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nabc", State::kMalformed, -1, ""},
        {"bad status line", "HTTP/1.1 OK\r\n\r\n", State::kMalformed, -1, ""},
    };
    for (const ParserCase& c : cases) {
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.input.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
            Parsed parsed = Parse(c.input, step);
            EXPECT_EQ(parsed.state, c.state);
            EXPECT_EQ(parsed.status, c.status);
            EXPECT_EQ(parsed.body, c.body);
        }
    }
}

TEST(HttpResponseParser, KeepsRawHeadersOfTheFinalResponseOnly) {
    Parsed parsed =
        Parse("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\nSet-Cookie: a=1\r\nX:  y \r\n\r\n", 3);
    EXPECT_EQ(parsed.rawHeaders, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX:  y \r\n");
}

TEST(HttpResponseParser, HeadRequestHasNoBody) {
    Parsed parsed = Parse("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", 4, true);
    EXPECT_EQ(parsed.state, State::kDone);
    EXPECT_EQ(parsed.body, "");
}

TEST(HttpResponseParser, RejectsAnEndlessHead) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    while (head.size() < 70 * 1024) {
        head += "X-Filler: 0123456789012345678901234567890123456789\r\n";
    }
    EXPECT_EQ(Parse(head, 4096).state, State::kMalformed);
}

TEST(HttpResponseParser, StopsWhenACallbackSaysSo) {
    HttpResponseHandler handler;
    handler.onBody = [](std::string_view) { return false; };
    HttpResponseParser parser(handler);
    EXPECT_EQ(parser.Feed("HTTP/1.1 200 OK\r\n\r\nabc"), State::kStopped);
    EXPECT_EQ(parser.Feed("more"), State::kStopped);
}

TEST(HttpResponseHead, ContentLengthYieldsToChunkedCoding) {
    HttpResponseHead head;
    head.rawHeaders = "HTTP/1.1 200 OK\r\ncontent-length: 12\r\n";
    EXPECT_EQ(head.ContentLength(), 12u);
    head.rawHeaders += "Transfer-Encoding: gzip, Chunked\r\n";
    EXPECT_EQ(head.ContentLength(), std::nullopt);
}

TEST(HeaderText, SplitsAtEveryLineEndAndTrimsOnlySpacesAndTabs) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(SplitHeaderLines("A: 1\r\nB: 2\nC: 3"), (Lines{"A: 1", "B: 2", "C: 3"}));
    EXPECT_EQ(SplitHeaderLines("\r\n\r\nA: 1\r\n\r\n"), (Lines{"A: 1"}));
    EXPECT_EQ(SplitHeaderLines("A\r: 1\r\r\n"), (Lines{"A\r: 1\r"}));
    EXPECT_EQ(SplitHeaderLines(""), Lines{});
    EXPECT_EQ(TrimHttpBlanks(" \t a b\t \t"), "a b");
    EXPECT_EQ(TrimHttpBlanks("\r\na\r\n"), "\r\na\r\n");
    EXPECT_EQ(TrimHttpBlanks(" \t "), "");
}

TEST(BuildHttpRequest, AddsHostLengthAndCloseAndKeepsGivenLines) {
    EXPECT_EQ(BuildHttpRequest("POST", "/a?b", "example.com:81", "Accept: */*\r\n\r\nX: 1", "<q>", true),
              "POST /a?b HTTP/1.1\r\nHost: example.com:81\r\nAccept: */*\r\nX: 1\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\n<q>");
    EXPECT_EQ(BuildHttpRequest("GET", "/", "h", "connection: keep-alive\r\n", "ignored", false),
              "GET / HTTP/1.1\r\nHost: h\r\nconnection: keep-alive\r\n\r\n");
}

TEST(HttpExchange, StreamsAnOrdinaryResponseAndSendsTheRequestInOneWrite) {
    testing::LoopbackServer server(testing::LoopbackServer::Fixed(
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 3-5/6\r\nContent-Length: 3\r\n\r\ndef"));
    const std::string request = BuildHttpRequest("GET", "/file", "127.0.0.1", "Range:bytes=3-", "", false);
    std::string body;
    HttpResponseHandler handler;
    handler.onBody = [&body](std::string_view piece) {
        body.append(piece);
        return true;
    };
    HttpExchangeResult result = HttpExchange("127.0.0.1", server.Port(), request, handler);
    EXPECT_EQ(result.outcome, HttpOutcome::kComplete);
    EXPECT_EQ(result.head.status, 206);
    EXPECT_EQ(result.head.Field("content-range"), "bytes 3-5/6");
    EXPECT_EQ(body, "def");
    EXPECT_EQ(result.bodyBytes, 3u);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].firstRead, request);
}

TEST(HttpExchange, DeliversABareReplyUpToTheClose) {
    std::string reply(100000, 'x');  // larger than one read
    reply += "end";
    testing::LoopbackServer server(testing::LoopbackServer::Fixed(reply));
    std::string body;
    HttpResponseHandler handler;
    handler.onBody = [&body](std::string_view piece) {
        body.append(piece);
        return true;
    };
    HttpExchangeResult result = HttpExchange("127.0.0.1", server.Port(),
                                             BuildHttpRequest("POST", "/", "h", "", "<q>", true), handler);
    EXPECT_EQ(result.outcome, HttpOutcome::kComplete);
    EXPECT_EQ(result.head.status, 0);
    EXPECT_TRUE(result.headReceived);
    EXPECT_EQ(body, reply);
}

TEST(HttpExchange, ReportsAnEmptyCloseAndNoListener) {
    testing::LoopbackServer server(testing::LoopbackServer::Fixed(""));
    HttpExchangeResult closed = HttpExchange("127.0.0.1", server.Port(), "GET / HTTP/1.1\r\n\r\n", {});
    EXPECT_EQ(closed.outcome, HttpOutcome::kTruncated);
    EXPECT_FALSE(closed.headReceived);

    HttpExchangeResult refused =
        HttpExchange("127.0.0.1", testing::UnusedPort(), "GET / HTTP/1.1\r\n\r\n", {});
    EXPECT_EQ(refused.outcome, HttpOutcome::kNoConnection);
}

}  // namespace
}  // namespace pellmar
