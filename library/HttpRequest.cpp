/*
 * Sends one HTTP request, follows plain redirections and turns the response into the text, headers
 * and cookies a caller gets back. HttpRequest first rewrites and completes the header lines, then
 * loops over hops. Each hop goes through PlainExchange (own transport, optional proxy) or
 * SecureExchange (platform client), and both fill the same Exchange record. A plain 3xx answer
 * with a Location is resolved against the current URL and asked again, up to kMaxRedirects times,
 * all under one deadline. Only the last successful Exchange is decoded, by ReturnedCookies and
 * DecodeResponseBody.
 */
#include "library/HttpRequest.h"

#include <vector>

#include "library/SecureHttp.h"
#include "shared/Codepage.h"
#include "shared/HttpClient.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// Redirections followed before the last response is taken as it stands.
constexpr int kMaxRedirects = 8;

// Each valid "%XY" becomes one byte and the loop skips its two digits, so "a%41b" gives "aAb". The
// bound check needs two characters after the "%", so a "%4" at the very end is kept as text.
std::string PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            // A "%" without two hexadecimal digits stays as it is.
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// One cookie "name=value" split at its first "=".
std::string_view CookieName(std::string_view cookie) {
    // When there is no "=", find gives npos and the whole trimmed piece is the name.
    return TrimHttpBlanks(cookie.substr(0, cookie.find('=')));
}

// The "name=value" pieces of a cookie text, which may begin with "Cookie:".
std::vector<std::string> CookiePieces(std::string_view cookies) {
    // The 7 skipped characters are the length of "Cookie:", so only what follows the prefix is
    // split.
    if (auto colon = FindText(cookies, "Cookie:", 0, true)) {
        cookies = cookies.substr(*colon + 7);
    }
    std::vector<std::string> pieces;
    for (const std::string& piece : SplitText(cookies, ";")) {
        std::string_view trimmed = TrimHttpBlanks(piece);
        // Line ends left inside a piece by a multi-line cookie text are dropped, so that "a=1\r\n"
        // and "a=1" compare as the same cookie.
        while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n')) {
            trimmed.remove_suffix(1);
        }
        if (!trimmed.empty()) {
            pieces.emplace_back(trimmed);
        }
    }
    return pieces;
}

struct Proxy {
    std::string host;
    long long port = 80;
};

// "host:port", optionally with "http=" and "http://" in front; port 80 when none is given.
std::optional<Proxy> ParseProxy(std::string_view proxy) {
    std::string text = LowerAsciiText(TrimHttpBlanks(proxy));
    std::string_view rest = text;
    if (rest.starts_with("http=")) {
        rest.remove_prefix(5);
    }
    if (rest.starts_with("http://")) {
        rest.remove_prefix(7);
    }
    rest = rest.substr(0, rest.find('/'));
    Proxy result;
    // rfind takes the last colon. With none it is npos, the whole rest becomes the host and the
    // port stays 80. A port that cannot be read is rejected later by IsValidPort.
    std::size_t colon = rest.rfind(':');
    result.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
        result.port = ReadInteger(rest.substr(colon + 1));
    }
    if (result.host.empty()) {
        return std::nullopt;
    }
    return result;
}

bool IsValidPort(long long port) {
    return port > 0 && port <= 65535;
}

// Result of one hop, shared by both transports. ok is set only when a response counts as received.
// location and status are filled only by the plain transport, so a secure hop never redirects in
// the loop.
struct Exchange {
    bool ok = false;
    HttpOutcome outcome = HttpOutcome::kNoConnection;
    long long systemError = 0;
    int status = 0;
    std::string body;
    std::string rawHeaders;
    std::optional<std::string> location;
};

Exchange PlainExchange(const HttpUrl& url, std::string_view method, std::string_view headers,
                       std::string_view body, bool sendBody, const HttpRequestOptions& options,
                       const HttpTimeouts& timeouts) {
    const std::string& proxy = options.proxy;
    Exchange exchange;
    std::string target = url.target;
    std::string connectHost = url.host;
    long long connectPort = url.port;
    if (!TrimHttpBlanks(proxy).empty()) {
        std::optional<Proxy> parsed = ParseProxy(proxy);
        if (!parsed) {
            // A proxy that is set but unreadable returns the default Exchange: not ok,
            // kNoConnection.
            return exchange;
        }
        connectHost = parsed->host;
        connectPort = parsed->port;
        // Through a proxy the request line carries the absolute URL, while the connection goes to
        // the proxy's host and port.
        target = "http://" + url.hostField + url.target;
    }
    if (!IsValidPort(connectPort) || connectHost.empty()) {
        return exchange;
    }
    const std::string request = BuildHttpRequest(method, target, url.hostField, headers, body, sendBody);
    HttpResponseHandler handler;
    bool tooLarge = false;
    handler.onBody = [&exchange, &tooLarge, &options](std::string_view piece) {
        // Written as a subtraction, the limit check cannot overflow. The body never grows past
        // maxResponseBytes, so the difference cannot wrap below zero. Returning false stops the
        // transport from reading more.
        if (piece.size() > options.maxResponseBytes - exchange.body.size()) {
            tooLarge = true;
            return false;
        }
        exchange.body.append(piece);
        return true;
    };
    HttpExchangeOptions exchangeOptions;
    // A HEAD response has headers but no body, so the transport must not wait for one.
    exchangeOptions.headRequest = method == "HEAD";
    exchangeOptions.timeouts = timeouts;
    HttpExchangeResult result =
        HttpExchange(connectHost, static_cast<std::uint16_t>(connectPort), request, handler, exchangeOptions);
    // Outcome and error code are copied before the failure checks, so a timed-out or refused hop
    // still reports how it ended.
    exchange.outcome = result.outcome;
    exchange.systemError = result.systemError;
    // A peer that stalled gave no answer, whatever part of one arrived, and neither did one whose
    // body went past the limit: the caller goes on as with a server that cannot be reached.
    if (result.outcome == HttpOutcome::kNoConnection || result.outcome == HttpOutcome::kSendFailed ||
        result.outcome == HttpOutcome::kTimedOut || tooLarge) {
        return exchange;
    }
    // Whatever arrived before the connection ended is the response, as a browser shows it.
    exchange.ok = true;
    exchange.status = result.head.status;
    exchange.rawHeaders = result.head.rawHeaders;
    exchange.location = result.head.Field("Location");
    return exchange;
}

Exchange SecureExchange(const HttpUrl& url, std::string_view method, std::string_view headers,
                        std::string_view body, bool sendBody, const HttpRequestOptions& options,
                        const HttpTimeouts& timeouts) {
    Exchange exchange;
    SecureHttpCall call;
    // The secure client takes the agent separately, so a User-Agent line in the headers wins over
    // the default.
    call.agent = std::string(FindHeaderField(headers, "User-Agent").value_or(kHttpUserAgent));
    call.proxy = options.proxy;
    call.host = url.host;
    call.port = static_cast<unsigned short>(url.port);
    call.method = std::string(method);
    call.path = url.target;
    call.headers = std::string(headers);
    call.body = std::string(body);
    call.sendBody = sendBody;
    // Given cookies go out as a header line, so the client's own cookie store is switched off to
    // avoid a second, conflicting set.
    call.noCookies = options.cookies.has_value();
    call.noRedirect = options.noRedirect;
    call.timeouts = timeouts;
    call.maxResponseBytes = options.maxResponseBytes;
    std::optional<SecureHttpResponse> response = SecureHttpExchange(call);
    if (!response) {
        return exchange;
    }
    exchange.ok = true;
    exchange.outcome = HttpOutcome::kComplete;
    exchange.body = std::move(response->body);
    exchange.rawHeaders = std::move(response->rawHeaders);
    return exchange;
}

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The URL a Location value points to, relative to the URL of the request that received it.
std::string ResolveLocation(const HttpUrl& from, std::string_view location) {
    location = TrimHttpBlanks(location);
    std::string lower = LowerAsciiText(location);
    if (lower.starts_with("http://") || lower.starts_with("https://")) {
        return std::string(location);
    }
    const std::string scheme = from.secure ? "https:" : "http:";
    if (location.starts_with("//")) {
        return scheme + std::string(location);
    }
    std::string base = scheme + "//" + from.hostField;
    if (location.starts_with("/")) {
        return base + std::string(location);
    }
    // Relative locations are joined to the directory of the current path, query removed. For
    // example, target "/a/b?x=1" and location "c" give "/a/" and then "scheme//host/a/c".
    std::string directory = from.target.substr(0, from.target.find('?'));
    directory = directory.substr(0, directory.rfind('/') + 1);
    // A target with no "/" makes rfind return npos, and npos + 1 wraps to 0. The empty result is
    // replaced by the root.
    if (directory.empty()) {
        directory = "/";
    }
    return base + directory + std::string(location);
}

}  // namespace

std::string_view HttpMethodName(int method) {
    static constexpr std::string_view kNames[] = {"GET",     "POST",   "HEAD",  "PUT",
                                                  "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    // Out-of-range numbers fall back to index 0, which is "GET", the same fallback HttpRequest
    // uses.
    return method >= 0 && method <= 7 ? kNames[method] : kNames[0];
}

std::optional<HttpUrl> RequestTarget(std::string_view url) {
    // A URL written without a scheme, as in a browser's address bar, is a plain one; a URL of
    // another scheme ("ftp://") cannot be asked.
    if (url.find("://") == std::string_view::npos) {
        return ParseHttpUrl("http://" + std::string(url));
    }
    return ParseHttpUrl(url);
}

std::string NormaliseHeaderNames(std::string_view headers) {
    std::string result;
    for (std::string_view line : SplitHeaderLines(headers)) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string normalised(line);
        bool pieceStart = true;
        // Only the first letter of the name and each letter after a "-" is raised; the rest is
        // left as written. So "content-type: x" becomes "Content-Type: x" and "x-ID" stays "X-ID".
        // The value after the colon is never touched.
        for (std::size_t i = 0; i < colon; ++i) {
            if (pieceStart) {
                normalised[i] = UpperAscii(normalised[i]);
            }
            pieceStart = normalised[i] == '-';
        }
        if (!result.empty()) {
            result.append("\r\n");
        }
        result.append(normalised);
    }
    return result;
}

std::string CompleteRequestHeaders(std::string_view headers, std::string_view url, int method, bool complete,
                                   const std::optional<std::string>& cookies) {
    std::string text;
    // Rejoining the split lines strips any final or doubled line break, so the text never ends in
    // CR LF.
    for (std::string_view line : SplitHeaderLines(headers)) {
        if (!text.empty()) {
            text.append("\r\n");
        }
        text.append(line);
    }
    if (complete) {
        if (text.empty()) {
            // Seeding the empty text with an Accept line means every later append can start with
            // CR LF without leaving a leading blank line.
            text = "Accept: */*";
        }
        auto addMissing = [&text](std::string_view name, std::string_view value) {
            if (!FindHeaderField(text, name)) {
                text.append("\r\n").append(name).append(": ").append(value);
            }
        };
        addMissing("Accept", "*/*");
        addMissing("Referer", url);
        addMissing("Accept-Language", "zh-cn");
        if (method == kHttpPost) {
            addMissing("Content-Type", "application/x-www-form-urlencoded");
        }
    }
    if (cookies) {
        if (!text.empty()) {
            text.append("\r\n");
        }
        // A cookie text that already carries its own "Cookie:" prefix is appended unchanged, so
        // the prefix is not doubled.
        if (FindText(*cookies, "Cookie:", 0, true)) {
            text.append(*cookies);
        } else {
            text.append("Cookie: ").append(*cookies);
        }
    }
    return text;
}

std::string ReturnedCookies(std::string_view rawHeaders, const std::optional<std::string>& given,
                            bool merge) {
    std::vector<std::string> cookies;
    for (std::string_view value : FindHeaderFields(rawHeaders, "Set-Cookie")) {
        // Only the name=value part before the first ";" is kept. "a=1; Path=/" gives "a=1".
        cookies.emplace_back(TrimHttpBlanks(value.substr(0, value.find(';'))));
    }
    if (merge && given) {
        for (const std::string& piece : CookiePieces(*given)) {
            bool returned = false;
            for (const std::string& cookie : cookies) {
                // Matching is by trimmed name. Returned "a=2" with given "a=1; b=3" keeps "a=2"
                // and adds "b=3".
                returned = returned || CookieName(cookie) == CookieName(piece);
            }
            if (!returned) {
                cookies.push_back(piece);
            }
        }
        // The "=deleted" filter runs only when merging, and it also removes returned cookies with
        // that value.
        std::erase_if(cookies, [](const std::string& cookie) {
            constexpr std::string_view kDeleted = "=deleted";
            return cookie.size() >= kDeleted.size() &&
                   cookie.compare(cookie.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0;
        });
    }
    std::string joined;
    for (const std::string& cookie : cookies) {
        if (!joined.empty()) {
            joined.append("; ");
        }
        joined.append(cookie);
    }
    return joined;
}

std::string DecodeResponseBody(std::string_view body) {
    std::string decoded = PercentDecode(CutAtZero(body));
    // Only a body that is UTF-8 is converted: a body already in the ANSI code page would come
    // out as question marks.
    if (!IsValidUtf8(decoded)) {
        return decoded;
    }
    std::string converted = Utf8ToCodePage936Lossy(decoded);
    // The lossy conversion puts "?" in place of characters it cannot map. A run of four is taken
    // as real loss, and the unconverted UTF-8 is kept instead.
    if (converted.find("????") != std::string::npos) {
        return decoded;
    }
    return converted;
}

HttpRequestResult HttpRequest(std::string_view url, const HttpRequestOptions& options) {
    HttpRequestResult result;
    // An out-of-range method is treated as GET, the same fallback HttpMethodName applies, so
    // sendBody and Content-Type agree with the name sent.
    const int method = options.method >= 0 && options.method <= 7 ? options.method : kHttpGet;

    std::string given =
        options.normaliseHeaderNames ? NormaliseHeaderNames(options.headers) : options.headers;
    result.requestHeaders =
        CompleteRequestHeaders(given, url, method, options.completeHeaders, options.cookies);
    // WinINet sends the agent of its root handle itself; the own transport sends it as a line.
    std::string plainHeaders = result.requestHeaders;
    if (!FindHeaderField(plainHeaders, "User-Agent")) {
        plainHeaders.append(plainHeaders.empty() ? "" : "\r\n").append("User-Agent: ").append(kHttpUserAgent);
    }

    std::string_view methodName = HttpMethodName(method);
    // Every method other than GET sends a body, even an empty one.
    bool sendBody = method != kHttpGet;
    std::string_view body =
        options.bodyBytes && !options.bodyBytes->empty() ? *options.bodyBytes : options.bodyText;

    std::optional<HttpUrl> target = RequestTarget(url);
    Exchange exchange;
    // The whole request, redirections included, keeps to one deadline: a chain of slow answers
    // must not take the limit once per hop.
    const Deadline deadline = Deadline::In(options.timeouts.totalMs);
    for (int hop = 0;; ++hop) {
        // The first hop always runs; later hops stop with kTimedOut once the shared deadline has
        // passed.
        if (hop > 0 && deadline.Passed()) {
            exchange = Exchange{};
            exchange.outcome = HttpOutcome::kTimedOut;
            break;
        }
        HttpTimeouts timeouts = options.timeouts;
        // Each hop's total time limit comes from the shared deadline rather than from the full
        // option value.
        timeouts.totalMs = deadline.Limit(options.timeouts.totalMs);
        if (!target) {
            // A URL that cannot be used, first or redirected to: as a server that cannot be
            // reached.
            exchange = Exchange{};
            break;
        }
        exchange = target->secure
                       ? SecureExchange(*target, methodName, result.requestHeaders, body, sendBody, options,
                                        timeouts)
                       : PlainExchange(*target, methodName, plainHeaders, body, sendBody, options, timeouts);
        // WinINet follows redirections itself; the plain transport follows them here.
        if (!exchange.ok || target->secure || options.noRedirect || !IsRedirectStatus(exchange.status) ||
            !exchange.location || hop == kMaxRedirects) {
            break;
        }
        // 301, 302 and 303 turn the next request into a bodiless GET, while 307 and 308 repeat the
        // same method and body. A HEAD request stays HEAD in every case.
        if (exchange.status != 307 && exchange.status != 308 && method != kHttpHead) {
            methodName = "GET";
            sendBody = false;
        }
        // The new location is resolved against the hop that received it, so a chain of relative
        // redirects builds on the latest URL.
        target = RequestTarget(ResolveLocation(*target, *exchange.location));
    }
    result.outcome = exchange.outcome;
    result.systemError = exchange.systemError;
    // On failure only outcome, systemError and requestHeaders are filled. The text, returned
    // headers and cookies stay empty.
    if (!exchange.ok) {
        return result;
    }
    result.returnedHeaders = exchange.rawHeaders;
    result.returnedCookies = ReturnedCookies(exchange.rawHeaders, options.cookies, options.mergeCookies);
    result.text = DecodeResponseBody(exchange.body);
    return result;
}

}  // namespace pellmar
