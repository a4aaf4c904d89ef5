#pragma once
// The download transport of the Windows program: WinINet, which also speaks HTTPS and FTP and
// follows the machine's proxy settings.

#include "updater/DownloadTransport.h"

namespace pellmar {

class WinInetTransport final : public DownloadTransport {
  public:
    // A connection must be made within `timeouts.connectMs`; a server that sends nothing for
    // `timeouts.idleMs` fails the read that waits for it.
    explicit WinInetTransport(const HttpTimeouts& timeouts = kDownloadTimeouts);

    // Opens a fresh WinINet session for every request and reads the body in pieces of 10240
    // bytes. Call from any thread.
    TransportOutcome Fetch(const std::string& address, const std::string& headers,
                           DownloadReceiver& receiver) override;
    // GetLastError of the WinINet call that failed.
    long long LastFailureCode() const override { return failureCode_; }

  private:
    HttpTimeouts timeouts_;
    long long failureCode_ = 0;
};

}  // namespace pellmar
