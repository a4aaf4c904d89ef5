#pragma once
// The download transport over the project's own HTTP/1.1 client (shared/HttpClient.h): plain
// "http://" addresses on every platform.

#include <string>

#include "shared/HttpClient.h"
#include "updater/DownloadTransport.h"

namespace pellmar {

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
