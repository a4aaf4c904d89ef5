#pragma once
// The network side of a download, behind a small interface: WinINet in the Windows program,
// the project's own HTTP client elsewhere, fakes in tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/HttpClient.h"

namespace pellmar {

// The largest piece of body a transport hands out at once; the download keeps only this one
// piece in memory.
inline constexpr std::size_t kDownloadChunkSize = 10240;

// What a response says about itself before its body.
struct DownloadResponse {
    // The HTTP status code; 0 when the transport has none (a reply without status line, or a
    // protocol other than HTTP).
    int status = 0;
    std::optional<std::uint64_t> contentLength;
    // The Content-Range field as received, when present.
    std::optional<std::string> contentRange;
    // The validators that tell one version of the file from another, when present.
    std::optional<std::string> entityTag;
    std::optional<std::string> lastModified;
};

// How long a download waits: 30 s for the connection, 30 s for each next byte (a stall is a
// broken read), and no limit for the whole transfer, which may be long on a slow line.
inline constexpr HttpTimeouts kDownloadTimeouts{30000, 30000, kWaitForever};

// Receives one response. Returning false stops the transfer (outcome kStopped).
class DownloadReceiver {
  public:
    virtual ~DownloadReceiver() = default;
    // Called once, when the response's head has arrived.
    virtual bool OnResponse(const DownloadResponse& response) = 0;
    // Called with each piece of the body in order, never empty, at most kDownloadChunkSize.
    virtual bool OnBody(std::string_view piece) = 0;
};

enum class TransportOutcome {
    kComplete,    // the body has been read to its end
    kNoSession,   // the network layer itself cannot be used
    kNoResponse,  // the address cannot be opened: no connection, or no response head that can be read
    kReadFailed,  // the connection failed or stalled while the body was read
    kStopped,     // the receiver returned false
};

class DownloadTransport {
  public:
    virtual ~DownloadTransport() = default;
    // Sends a GET of `address` with `headers` (header lines joined by CR LF, no final CR LF)
    // and hands the response to `receiver`. Blocking; calls the receiver on the calling thread.
    virtual TransportOutcome Fetch(const std::string& address, const std::string& headers,
                                   DownloadReceiver& receiver) = 0;
    // The system's error code of the call that made the last Fetch fail: 0 when it succeeded,
    // and when the failure has no such code (an error status, a time-out measured here).
    virtual long long LastFailureCode() const { return 0; }
};

}  // namespace pellmar
