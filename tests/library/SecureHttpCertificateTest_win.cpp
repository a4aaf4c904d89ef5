// HttpRequest over "https://": a server whose certificate no trusted authority signed is refused.
// run-with-tls-server.py starts such a server (a self-signed certificate for 127.0.0.1, made
// afresh for each run) and passes its port in PELLMAR_TLS_PORT. Name and dates of the
// certificate are right, so its one fault is that no authority the client trusts signed it.

#include <windows.h>
// After windows.h, which it needs.
#include <wininet.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "library/HttpRequest.h"
#include "shared/win/WinHandles.h"

namespace pellmar {
namespace {

// The body the server sends for every GET.
constexpr char kServedBody[] = "served over TLS";

struct Fetch {
    std::string body;
    DWORD error = 0;  // GetLastError of the step that failed; 0 when the body arrived
};

// A GET through WinINet that accepts any certificate: unknown authority, wrong name, out of date.
// It shows that the server answers and that WinINet can speak TLS to it, so that the refusal
// HttpRequest meets has no other cause than the certificate.
Fetch FetchAcceptingAnyCertificate(INTERNET_PORT port, const char* path) {
    Fetch fetch;
    auto failed = [&fetch] {
        fetch.error = GetLastError();
        return fetch;
    };
    win::InternetHandle root(InternetOpenA("pellmar-test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!root) {
        return failed();
    }
    win::InternetHandle connection(
        InternetConnectA(root.Get(), "127.0.0.1", port, "", "", INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        return failed();
    }
    win::InternetHandle request(HttpOpenRequestA(connection.Get(), "GET", path, "HTTP/1.1", nullptr, nullptr,
                                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE, 0));
    if (!request) {
        return failed();
    }
    DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                     SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
    if (!InternetSetOptionA(request.Get(), INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security) ||
        !HttpSendRequestA(request.Get(), nullptr, 0, nullptr, 0)) {
        return failed();
    }
    char piece[1024];
    DWORD read = 0;
    while (InternetReadFile(request.Get(), piece, sizeof piece, &read) && read > 0) {
        fetch.body.append(piece, read);
    }
    return fetch;
}

TEST(HttpRequestOverTls, RefusesACertificateNoTrustedAuthoritySigned) {
    const char* portText = std::getenv("PELLMAR_TLS_PORT");
    if (portText == nullptr || *portText == '\0') {
        GTEST_SKIP() << "PELLMAR_TLS_PORT is not set: run this program through run-with-tls-server.py, "
                        "which starts the server it needs";
    }
    const int port = std::atoi(portText);
    ASSERT_GT(port, 0) << portText;
    ASSERT_LE(port, 65535) << portText;

    // HttpRequest goes first: a connection the accepting request below left open must not be
    // there for it to reuse (the server also closes every connection after one answer).
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/update.txt";
    EXPECT_EQ(HttpRequest(url).text, "") << "the self-signed certificate was accepted";

    // The same request with the certificate checks switched off gets the body, so the empty text
    // above is the certificate's refusal, not an absent server or a missing TLS implementation.
    // A failure here names WinINet's error: 12029 when nothing answers the connection, 12157
    // when no TLS session can be made at all.
    Fetch control = FetchAcceptingAnyCertificate(static_cast<INTERNET_PORT>(port), "/update.txt");
    EXPECT_EQ(control.error, 0u) << "WinINet could not fetch from the server even accepting its certificate";
    EXPECT_EQ(control.body, kServedBody);
}

}  // namespace
}  // namespace pellmar
