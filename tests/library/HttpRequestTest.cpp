// HttpRequest: how a URL is taken apart, the request that leaves, and what comes back, against
// small servers on loopback.

#include "library/HttpRequest.h"

#include <gtest/gtest.h>

#include "tests/support/LoopbackServer.h"

namespace pellmar {
namespace {

// The general request takes a URL without a scheme for a plain one; the rest of the reading is
// the shared parser's (tests/shared/HttpUrlTest.cpp).
TEST(RequestTarget, TakesAUrlWithoutSchemeForAPlainOne) {
    // Each case pairs a URL with the Host field and target it must give. The host is lowercased
    // but the path keeps its case, so "Example.com/Index.HTML" gives "example.com" and
    // "/Index.HTML". The port stays in the Host field only when the URL names one, and a missing
    // path becomes "/".
    struct Case {
        const char* url;
        const char* hostField;
        const char* target;
    };
    const Case cases[] = {
        {"Example.com/Index.HTML", "example.com", "/Index.HTML"},
        {"example.com:81", "example.com:81", "/"},
        {"http://127.0.0.1:12345", "127.0.0.1:12345", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // An empty optional means the URL was refused. Every case here, including the one without
        // a scheme, must parse as a plain (not secure) URL.
        const std::optional<HttpUrl> target = RequestTarget(c.url);
        ASSERT_TRUE(target);
        EXPECT_FALSE(target->secure);
        EXPECT_EQ(target->hostField, c.hostField);
        EXPECT_EQ(target->target, c.target);
    }
    // The scheme is matched regardless of case, so "HTTPS" still marks the target secure.
    EXPECT_TRUE(RequestTarget("HTTPS://h/x")->secure);
    // Another scheme, or a port that is no number: the request fails as one that cannot connect.
    EXPECT_FALSE(RequestTarget("ftp://h/x"));
    EXPECT_FALSE(RequestTarget("http://h:abc/"));
}

// 1 and 7 both name methods, while 8 and -1 fall back to GET. The requests in the tests below show
// that such a GET also drops the body.
TEST(HttpMethodName, MapsNumbersOutsideTheRangeToGet) {
    EXPECT_EQ(HttpMethodName(1), "POST");
    EXPECT_EQ(HttpMethodName(7), "CONNECT");
    EXPECT_EQ(HttpMethodName(8), "GET");
    EXPECT_EQ(HttpMethodName(-1), "GET");
}

// Each dash-separated word of a header name is capitalised, and values such as "a-b" are left
// alone. Spacing after the colon is kept as given ("content-type:text/plain" stays without a
// space), and "not a header" is dropped.
TEST(RequestHeaders, NormalisesNamesAndDropsLinesWithoutColon) {
    EXPECT_EQ(NormaliseHeaderNames("x-requested-with: a-b\r\nnot a header\r\ncontent-type:text/plain"),
              "X-Requested-With: a-b\r\nContent-Type:text/plain");
}

// Defaults are added only for names the given headers lack, compared without regard to case:
// "referer" and "ACCEPT" block their defaults. With the fourth argument false no default is added
// at all. A bare cookie string gets a "Cookie: " prefix, and one that already starts with
// "Cookie:" is appended unchanged.
TEST(RequestHeaders, CompletesOnlyWhatIsMissing) {
    EXPECT_EQ(CompleteRequestHeaders("", "http://h:1", kHttpPost, true, std::nullopt),
              "Accept: */*\r\nReferer: http://h:1\r\nAccept-Language: zh-cn\r\n"
              "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(
        CompleteRequestHeaders("referer: r\r\nACCEPT: text/html", "u", kHttpGet, true, std::string("a=1")),
        "referer: r\r\nACCEPT: text/html\r\nAccept-Language: zh-cn\r\nCookie: a=1");
    EXPECT_EQ(CompleteRequestHeaders("X: 1", "u", kHttpPost, false, std::string("Cookie: b=2")),
              "X: 1\r\nCookie: b=2");
}

// Only the name=value before the first ';' of each Set-Cookie line (matched in any case) is kept,
// and the pieces are joined with "; ". With merging on, "a=0; d=4; b=2" gives "a=1; c=3; d=4". The
// returned a=1 wins over a=0, b is dropped because its returned value is "deleted", and d is
// appended after the returned ones. With merging off the given cookies are ignored and "deleted"
// stays.
TEST(ReturnedCookies, JoinsSetCookieValuesAndMergesGivenOnes) {
    const std::string headers =
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nset-cookie: b=deleted; Expires=x\r\nSet-Cookie: "
        "c=3\r\n";
    EXPECT_EQ(ReturnedCookies(headers, std::nullopt, true), "a=1; b=deleted; c=3");
    EXPECT_EQ(ReturnedCookies(headers, std::string("a=0; d=4; b=2"), true), "a=1; c=3; d=4");
    EXPECT_EQ(ReturnedCookies(headers, std::string("d=4"), false), "a=1; b=deleted; c=3");
}

TEST(DecodeResponseBody, PercentDecodesConvertsUtf8AndCutsAtZero) {
    struct Case {
        std::string body;
        std::string text;
    };
    const Case cases[] = {
        {"%41+b%4a%4A", "A+bJJ"},
        {"50%", "50%"},
        {"%zz%4", "%zz%4"},
        {std::string("abc\0def", 7), "abc"},
        {"\xe6\xb5\x8b\xe8\xaf\x95", "测试"},  // UTF-8 in, code page 936 out
        {"%E6%B5%8B", "测"},
        // Characters code page 936 lacks would come back as "????": the body stays as it was.
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x82\xf0\x9f\x98\x83",
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x82\xf0\x9f\x98\x83"},
        // A body already in GBK is not UTF-8 and stays as it is.
        {"测试", "测试"},
        {"U2FsdGVkX1+abc/def==", "U2FsdGVkX1+abc/def=="},
    };
    // A '%' is decoded only with two hex digits of either case after it, so "50%" and "%zz%4" pass
    // through and '+' is never turned into a space. Decoding stops at the first zero byte. UTF-8
    // text is converted to code page 936 unless the conversion would lose characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(DecodeResponseBody(c.body), c.text);
    }
}

// A reply with no HTTP status line is handed back byte for byte as the text, with no headers.
TEST(HttpRequest, ReturnsExactlyTheBytesOfABareReply) {
    testing::LoopbackServer server(testing::LoopbackServer::Fixed("U2FsdGVkX1/bare+reply=="));
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.bodyText = "<U2FsdGVkX1query>";
    HttpRequestResult result = HttpRequest("http://127.0.0.1:" + std::to_string(server.Port()), options);
    EXPECT_EQ(result.text, "U2FsdGVkX1/bare+reply==");
    EXPECT_EQ(result.returnedHeaders, "");
}

// firstRead is what the server received in its first read, so the whole request must go out in one
// write. Content-Length 7 is the size of "<query>". The default User-Agent and "Connection: close"
// come after the completed headers.
TEST(HttpRequest, SendsTheStartupRequestInOneWrite) {
    testing::LoopbackServer server(testing::LoopbackServer::Fixed("reply"));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.bodyText = "<query>";
    HttpRequest(url, options);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string expected =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
        "\r\nAccept: */*\r\nReferer: " + url +
        "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n"
        "Content-Length: 7\r\nConnection: close\r\n\r\n<query>";
    EXPECT_EQ(server.Requests()[0].firstRead, expected);
}

// Only the body after the blank line is decoded ("%e6%b5%8b body" becomes "测 body").
// returnedHeaders keeps every header line with its CRLF but not the blank line. Returned cookies
// come first and the given "k=1" follows them.
TEST(HttpRequest, ReturnsOnlyTheBodyOfAnOrdinaryResponse) {
    testing::LoopbackServer server(
        testing::LoopbackServer::Fixed("HTTP/1.1 500 Internal Server Error\r\nSet-Cookie: s=9; "
                                       "Path=/\r\nContent-Length: 14\r\n\r\n%e6%b5%8b body"));
    HttpRequestOptions options;
    options.cookies = "k=1";
    HttpRequestResult result =
        HttpRequest("127.0.0.1:" + std::to_string(server.Port()) + "/Path?A=1", options);
    EXPECT_EQ(result.text, "测 body");  // the status is not examined
    EXPECT_EQ(result.returnedHeaders,
              "HTTP/1.1 500 Internal Server Error\r\nSet-Cookie: s=9; Path=/\r\nContent-Length: 14\r\n");
    EXPECT_EQ(result.returnedCookies, "s=9; k=1");
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0].bytes;
    EXPECT_EQ(request.rfind("GET /Path?A=1 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nCookie: k=1\r\n"), std::string::npos) << request;
}

// Both out-of-range numbers must send a GET without the body and without Content-Type, even though
// bodyText is set.
TEST(HttpRequest, MethodsOutsideTheRangeSendAGetWithoutBody) {
    for (int method : {8, -1}) {
        testing::LoopbackServer server(testing::LoopbackServer::Fixed("ok"));
        HttpRequestOptions options;
        options.method = method;
        options.bodyText = "body";
        EXPECT_EQ(HttpRequest("http://127.0.0.1:" + std::to_string(server.Port()) + "/m", options).text,
                  "ok");
        ASSERT_EQ(server.Requests().size(), 1u);
        const std::string request = server.Requests()[0].bytes;
        EXPECT_EQ(request.rfind("GET /m HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_EQ(request.find("body"), std::string::npos) << request;
        EXPECT_EQ(request.find("Content-Type"), std::string::npos) << request;
    }
}

// bodyBytes replaces bodyText and may hold a zero byte, so the last 6 bytes of the request must be
// exactly those. A PUT gets no Content-Type in requestHeaders, and the given User-Agent
// (normalised) keeps the Mozilla default out.
TEST(HttpRequest, SendsTheBodyBytesInsteadOfTheText) {
    testing::LoopbackServer server(testing::LoopbackServer::Fixed("ok"));
    HttpRequestOptions options;
    options.method = kHttpPut;
    options.bodyText = "text";
    options.bodyBytes = std::string("by\0tes", 6);
    options.headers = "user-agent: Tester/1";
    HttpRequestResult result = HttpRequest("http://127.0.0.1:" + std::to_string(server.Port()), options);
    EXPECT_EQ(result.requestHeaders, "User-Agent: Tester/1\r\nAccept: */*\r\nReferer: http://127.0.0.1:" +
                                         std::to_string(server.Port()) + "\r\nAccept-Language: zh-cn");
    const std::string request = server.Requests().at(0).bytes;
    EXPECT_EQ(request.substr(request.size() - 6), std::string("by\0tes", 6));
    EXPECT_EQ(request.find("Mozilla"), std::string::npos) << request;
}

// The 302 is followed to its Location with a GET, even though the first request was a POST. With
// noRedirect the 302's own body "moved" is returned, and the target's request count stays at 1.
TEST(HttpRequest, FollowsRedirectionsUnlessAskedNotTo) {
    testing::LoopbackServer target(
        testing::LoopbackServer::Fixed("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhere"));
    const std::string location = "http://127.0.0.1:" + std::to_string(target.Port()) + "/new";
    testing::LoopbackServer moved(testing::LoopbackServer::Fixed(
        "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nmoved"));
    const std::string url = "http://127.0.0.1:" + std::to_string(moved.Port()) + "/old";
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.bodyText = "x";
    EXPECT_EQ(HttpRequest(url, options).text, "here");
    EXPECT_EQ(target.Requests().at(0).bytes.rfind("GET /new HTTP/1.1\r\n", 0), 0u);

    options.noRedirect = true;
    EXPECT_EQ(HttpRequest(url, options).text, "moved");
    EXPECT_EQ(target.Requests().size(), 1u);
}

// One proxy server answers every case, so the i-th case must be its (i+1)-th request. The proxy
// may be given bare, after "http=", or padded with spaces, a scheme and a trailing slash. In each
// form the request line carries the absolute URL with a lowercased host, and the default port 80
// is left out ("origin.example:80/x" becomes "origin.example/x").
TEST(HttpRequest, SendsAPlainRequestThroughAGivenProxy) {
    testing::LoopbackServer proxy(
        testing::LoopbackServer::Fixed("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied"));
    const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
    struct ProxyCase {
        std::string proxy;
        std::string url;
        std::string requestHead;  // request line and Host line as the proxy receives them
    };
    const ProxyCase cases[] = {
        {address, "http://Origin.Example:8080/a/B?c=1",
         "POST http://origin.example:8080/a/B?c=1 HTTP/1.1\r\nHost: origin.example:8080\r\n"},
        {"http=" + address, "origin.example",
         "POST http://origin.example/ HTTP/1.1\r\nHost: origin.example\r\n"},
        {" http://" + address + "/ ", "http://origin.example:80/x",
         "POST http://origin.example/x HTTP/1.1\r\nHost: origin.example\r\n"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ProxyCase& c = cases[i];
        SCOPED_TRACE(c.proxy + " " + c.url);
        HttpRequestOptions options;
        options.method = kHttpPost;
        options.bodyText = "<q>";
        options.proxy = c.proxy;
        EXPECT_EQ(HttpRequest(c.url, options).text, "proxied");
        ASSERT_EQ(proxy.Requests().size(), i + 1);
        const std::string request = proxy.Requests()[i].bytes;
        EXPECT_EQ(request.rfind(c.requestHead, 0), 0u) << request;
        // The Referer names the URL as it was passed.
        EXPECT_NE(request.find("\r\nReferer: " + c.url + "\r\n"), std::string::npos) << request;
    }

    // A proxy without a host cannot be used: nothing is sent anywhere.
    HttpRequestOptions options;
    // A proxy with only a port gives the empty text. The proxy's count staying at the number of
    // cases shows nothing reached it.
    options.proxy = ":" + std::to_string(proxy.Port());
    EXPECT_EQ(HttpRequest("http://127.0.0.1:" + std::to_string(proxy.Port()), options).text, "");
    EXPECT_EQ(proxy.Requests().size(), std::size(cases));
}

// Any failure to connect yields the empty text, not an error, so an unused port and a port above
// 65535 look the same to the caller.
TEST(HttpRequest, GivesTheEmptyTextWhenNothingListens) {
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.bodyText = "<q>";
    EXPECT_EQ(HttpRequest("http://127.0.0.1:" + std::to_string(testing::UnusedPort()), options).text, "");
    // A port outside 1 to 65535 cannot be connected to.
    EXPECT_EQ(HttpRequest("http://127.0.0.1:99999", options).text, "");
}

#ifndef _WIN32
// On builds other than Windows an "https" URL yields the empty text even though a plain server
// listens on that port.
TEST(HttpRequest, HasNoSecureTransportOnThisPlatform) {
    testing::LoopbackServer server(testing::LoopbackServer::Fixed("plain"));
    EXPECT_EQ(HttpRequest("https://127.0.0.1:" + std::to_string(server.Port())).text, "");
}
#endif

}  // namespace
}  // namespace pellmar
