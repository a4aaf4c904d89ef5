#include <windows.h>
// After windows.h, which it needs.
#include <wininet.h>

#include "library/SecureHttp.h"
#include "shared/Codepage.h"
#include "shared/win/InternetTimeouts.h"
#include "shared/win/WinHandles.h"

namespace pellmar {
namespace {

using win::InternetHandle;

std::string RawHeaders(HINTERNET request) {
    DWORD size = 5000;
    std::string buffer(size, '\0');
    if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return {};
        }
        // Longer headers are read whole rather than lost.
        buffer.assign(size, '\0');
        if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
            return {};
        }
    }
    buffer.resize(size);
    while (buffer.size() >= 2 && buffer.compare(buffer.size() - 2, 2, "\r\n") == 0) {
        buffer.resize(buffer.size() - 2);
    }
    return buffer;
}

}  // namespace

std::optional<SecureHttpResponse> SecureHttpExchange(const SecureHttpCall& call) {
    // Handles are declared in opening order, so they close in the reverse: request,
    // connection, root.
    // Texts go to WinINet through the W functions, converted from GBK, so that they are the same
    // on a machine of any code page.
    const std::wstring agent = GbkToWide(call.agent);
    const std::wstring proxy = GbkToWide(call.proxy);
    InternetHandle root(InternetOpenW(
        agent.c_str(), call.proxy.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
        call.proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0));
    if (!root) {
        return std::nullopt;
    }
    const Deadline deadline = Deadline::In(call.timeouts.totalMs);
    win::SetInternetTimeouts(root.Get(), call.timeouts);
    InternetHandle connection(InternetConnectW(root.Get(), GbkToWide(call.host).c_str(), call.port, L"", L"",
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        return std::nullopt;
    }
    // Certificate checks stay on: no security flags are relaxed, so a certificate that is not
    // valid for this host makes the request fail.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_SECURE;
    if (call.noCookies) {
        flags |= INTERNET_FLAG_NO_COOKIES;
    }
    if (call.noRedirect) {
        flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    }
    InternetHandle request(HttpOpenRequestW(connection.Get(), GbkToWide(call.method).c_str(),
                                            GbkToWide(call.path).c_str(), L"HTTP/1.1", nullptr, nullptr,
                                            flags, 0));
    if (!request) {
        return std::nullopt;
    }
    // Redirections may pass between HTTP and HTTPS, as for a plain request; these two bits relax
    // no certificate check.
    DWORD security = 0;
    DWORD securitySize = sizeof security;
    InternetQueryOptionA(request.Get(), INTERNET_OPTION_SECURITY_FLAGS, &security, &securitySize);
    security |= SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTP | SECURITY_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    InternetSetOptionA(request.Get(), INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
    std::string body = call.sendBody ? call.body : std::string();
    const std::wstring headers = GbkToWide(call.headers);
    if (!HttpSendRequestW(request.Get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()))) {
        return std::nullopt;
    }
    SecureHttpResponse response;
    char piece[1024];
    DWORD read = 0;
    for (;;) {
        if (!InternetReadFile(request.Get(), piece, sizeof piece, &read)) {
            // A stalled peer gave no answer; any other failure ends the body where it stands.
            if (GetLastError() == ERROR_INTERNET_TIMEOUT) {
                return std::nullopt;
            }
            break;
        }
        if (read == 0) {
            break;
        }
        if (read > call.maxResponseBytes - response.body.size()) {
            return std::nullopt;  // a body without end must not take all memory
        }
        response.body.append(piece, read);
        if (deadline.Passed()) {
            return std::nullopt;  // a peer that trickles without end is as good as silent
        }
    }
    response.rawHeaders = RawHeaders(request.Get());
    return response;
}

}  // namespace pellmar
