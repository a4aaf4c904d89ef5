#pragma once
// HttpRequest: the library's general web access, kept whole as it was designed: every method,
// cookies given and returned, a proxy, and redirections followed. One HTTP exchange, the response
// body back as text in the ANSI code page. "http://" goes through the project's own transport
// (shared/HttpClient.h), which also accepts update-server's bare reply; "https://" goes through
// the platform's secure client (WinINet on Windows, with certificate checks on; not available
// elsewhere, where the result is the empty text). Never shows a message, never throws.
//
// The update query (library/RecordQuery.h) uses only what it needs of it: one POST of the query
// with its own time-outs, the other options left as they are.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shared/HttpClient.h"
#include "shared/HttpUrl.h"

namespace pellmar {

// Method numbers; any other value counts as kGet.
enum HttpMethod : int {
    kHttpGet = 0,
    kHttpPost = 1,
    kHttpHead = 2,
    kHttpPut = 3,
    kHttpOptions = 4,
    kHttpDelete = 5,
    kHttpTrace = 6,
    kHttpConnect = 7,
};

// Far above any reply the client asks for, and far below what would exhaust its memory.
inline constexpr std::size_t kDefaultMaxResponseBytes = 64 * 1024 * 1024;

inline constexpr char kHttpUserAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

struct HttpRequestOptions {
    int method = kHttpGet;
    // Body of every method but GET, unless bodyBytes is given and not empty.
    std::string bodyText;
    // Sent as a "Cookie:" header; the platform's own cookie handling is then switched off.
    std::optional<std::string> cookies;
    // Extra request header lines separated by CR LF.
    std::string headers;
    bool noRedirect = false;
    std::optional<std::string> bodyBytes;
    // Proxy address ("host:port"); empty for a direct connection.
    std::string proxy;
    bool mergeCookies = true;
    bool completeHeaders = true;
    bool normaliseHeaderNames = true;
    // How long the exchange may wait: for the connection, for each next byte, and in all. A
    // request that runs out of time gives the empty text, like a server that cannot be reached.
    HttpTimeouts timeouts = {30000, 30000, 60000};
    // The most body bytes a response may bring. A response that goes on past this (a server that
    // sends without end) gives the empty text, like one that cannot be reached, and the memory
    // it takes stays bounded.
    std::size_t maxResponseBytes = kDefaultMaxResponseBytes;
};

struct HttpRequestResult {
    // The decoded response body; the empty text when the exchange failed.
    std::string text;
    // The request header text as it was rewritten and sent (normalised and completed).
    std::string requestHeaders;
    // The "Set-Cookie" values of the response (merged with the given cookies when asked).
    std::string returnedCookies;
    // The raw response headers, lines separated by CR LF; empty for a bare reply.
    std::string returnedHeaders;
    // How the last exchange ended (kComplete, or how a response that did arrive ended early);
    // kNoConnection also for a URL or proxy that cannot be used and for a failed secure
    // exchange. The system's error code of a failed plain connection, 0 otherwise.
    HttpOutcome outcome = HttpOutcome::kNoConnection;
    long long systemError = 0;
};

HttpRequestResult HttpRequest(std::string_view url, const HttpRequestOptions& options = {});

// The pieces below are the steps of HttpRequest, exposed for tests.

// Where a request goes: the URL as ParseHttpUrl reads it, one without a scheme taken as
// "http://". nullopt for a URL that cannot be used (another scheme, no host, a wrong port).
std::optional<HttpUrl> RequestTarget(std::string_view url);

// "GET", "POST", ... for a method number; "GET" for numbers outside 0 to 7.
std::string_view HttpMethodName(int method);

// The given header lines with each "-"-separated piece of every name starting with an upper-case
// letter; lines without ":" dropped. Lines stay separated by CR LF.
std::string NormaliseHeaderNames(std::string_view headers);

// The header text that goes out: the given lines ("Accept: */*" when none), then the standard
// headers that are missing (Accept, Referer with the URL, Accept-Language, Content-Type for
// POST) when `complete`, then the cookies. Lines separated by CR LF, no final CR LF.
std::string CompleteRequestHeaders(std::string_view headers, std::string_view url, int method, bool complete,
                                   const std::optional<std::string>& cookies);

// The cookies a response returned (each "Set-Cookie" value up to its first ";", joined with
// "; "), merged with the given cookies when `merge` is set: given cookies whose names were not
// returned are added, and cookies whose value is "deleted" drop out.
std::string ReturnedCookies(std::string_view rawHeaders, const std::optional<std::string>& given, bool merge);

// A response body as text: cut at its first zero byte, percent-decoded, then read as UTF-8 and
// converted to code page 936 unless that conversion would lose characters.
std::string DecodeResponseBody(std::string_view body);

}  // namespace pellmar
