#pragma once
// The secure ("https://") exchange of HttpRequest, through the platform's own HTTP client:
// WinINet on Windows, with every certificate check on, so a server whose certificate is not
// valid gives no response. Elsewhere there is no secure transport and every call fails.

#include <cstddef>
#include <optional>
#include <string>

#include "shared/HttpClient.h"

namespace pellmar {

struct SecureHttpCall {
    std::string agent;
    std::string proxy;  // empty: direct access
    std::string host;
    unsigned short port = 443;
    std::string method;
    std::string path;
    std::string headers;  // request header lines separated by CR LF
    std::string body;
    bool sendBody = false;
    bool noCookies = false;
    bool noRedirect = false;
    HttpTimeouts timeouts;
    // A response whose body goes past this many bytes gives no response.
    std::size_t maxResponseBytes = static_cast<std::size_t>(-1);
};

struct SecureHttpResponse {
    std::string body;        // raw bytes, undecoded
    std::string rawHeaders;  // lines separated by CR LF
};

// nullopt when the exchange could not be made (no connection, certificate rejected, time-out).
std::optional<SecureHttpResponse> SecureHttpExchange(const SecureHttpCall& call);

}  // namespace pellmar
