#pragma once
// Downloading one file over HTTP into a local file, resuming where an earlier run stopped,
// with a progress report after every chunk.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "updater/DownloadTransport.h"
#include "updater/ProgressText.h"

namespace pellmar {

// Result codes of DownloadToFile.
enum DownloadResult : int {
    kDownloadComplete = 0,      // the whole body has been read and written
    kDownloadNoSession = -1,    // the network layer cannot be used
    kDownloadNoResponse = -2,   // the address cannot be opened, or the server refused (status not 2xx)
    kDownloadFileFailed = -3,   // the local file cannot be opened or created
    kDownloadReadFailed = -4,   // the connection failed during the transfer, or ended it early
    kDownloadWriteFailed = -5,  // the local file could not take the bytes (disk full)
};

// The request header lines of a download: Accept, Accept-Language, Accept-Encoding and
// User-Agent, joined by CR LF, and with a resume offset "Range:bytes=<offset>-" after them.
std::string DownloadRequestHeaders(std::optional<std::uint64_t> resumeOffset);

// Milliseconds of a steady clock (GetTickCount64 on Windows, CLOCK_MONOTONIC elsewhere); only
// differences are used.
using TickClock = std::function<std::int64_t()>;
std::int64_t SteadyTickCount();

using ProgressCallback = std::function<void(const DownloadProgress&)>;

// Used by one thread at a time; lives as long as the process.
class HttpDownloader {
  public:
    explicit HttpDownloader(DownloadTransport& transport, TickClock clock = SteadyTickCount);

    // Downloads `address` into `localPath`. Without a resume offset the file is created or
    // emptied; with one, the file keeps its content and the server is asked for the bytes from
    // that offset on. `progress` runs on the calling thread after every chunk written.
    //
    // The local file is touched only after the server has answered with a success: an error
    // status gives kDownloadNoResponse and leaves the file as it was. A complete answer (200)
    // to a ranged request starts the file over; a 416 answer whose Content-Range names the
    // offset as the full size means the file is already complete; any other 416, or a partial
    // answer that starts elsewhere, starts the download over without a range. A body shorter
    // than its announced length is a failed read.
    int DownloadToFile(const std::string& address, const std::string& localPath,
                       const ProgressCallback& progress,
                       std::optional<std::uint64_t> resumeOffset = std::nullopt);

    // The address of the last download asked for.
    const std::string& LastAddress() const { return address_; }

  private:
    DownloadTransport& transport_;
    TickClock clock_;
    std::string address_;
};

}  // namespace pellmar
