#pragma once
// The download transport over the project's own HTTP/1.1 client (shared/HttpClient.h): plain
// "http://" addresses on every platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/HttpClient.h"
#include "updater/DownloadTransport.h"

namespace pellmar {

// The parts of an "http://" address that a request needs.
struct HttpAddress {
    std::string host;  // without brackets for an IPv6 literal
    std::uint16_t port = 80;
    std::string hostField;  // the Host header's value: the host, with ":port" when not 80
    std::string target;     // path and query, "/" when the address has none; never a fragment
};

// Splits "http://host[:port][/path][?query][#fragment]" (scheme in either case); nullopt for
// any other scheme or a malformed authority.
std::optional<HttpAddress> ParseHttpAddress(std::string_view address);

class HttpClientTransport final : public DownloadTransport {
  public:
    // A connection must be accepted within `timeouts.connectMs`; a server that sends no byte
    // for `timeouts.idleMs` has stalled: a failed read once the head has come, no response
    // before.
    explicit HttpClientTransport(const HttpTimeouts& timeouts = kDownloadTimeouts);

    TransportOutcome Fetch(const std::string& address, const std::string& headers,
                           DownloadReceiver& receiver) override;
    // A connection's failure code; no other failure of this transport has one.
    long long LastFailureCode() const override { return failureCode_; }

  private:
    HttpTimeouts timeouts_;
    long long failureCode_ = 0;
};

}  // namespace pellmar
