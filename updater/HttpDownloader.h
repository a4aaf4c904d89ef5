#pragma once
// Downloading one file over HTTP into a local file, resuming where an earlier run stopped,
// with a progress report after every chunk.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/TickCount.h"
#include "updater/DownloadTransport.h"
#include "updater/ProgressText.h"
#include "updater/ResumeRecord.h"

namespace pellmar {

// How a download ended. The values are the updater's result codes.
enum class DownloadResult : int {
    kComplete = 0,      // the whole file has been read and written
    kNoSession = -1,    // the network layer cannot be used
    kNoResponse = -2,   // no usable answer: no connection, no status line, unreadable framing,
                        // an error status, or a partial answer that was never asked for
    kFileFailed = -3,   // the local file cannot be opened or created
    kReadFailed = -4,   // the connection failed or stalled during the transfer, or ended it early
    kWriteFailed = -5,  // the local file could not take the bytes (disk full)
};

// What a result means, in a few words for a failure log.
std::string_view DownloadResultText(DownloadResult result);

// The request header lines of a download: Accept, Accept-Language, Accept-Encoding and
// User-Agent, joined by CR LF; with a resume offset "Range:bytes=<offset>-" after them, and
// "If-Range: <validator>" when the earlier part's validator is known.
std::string DownloadRequestHeaders(std::optional<std::uint64_t> resumeOffset, std::string_view ifRange = {});

// Milliseconds of a steady clock; only differences are used.
using TickClock = std::function<std::int64_t()>;

using ProgressCallback = std::function<void(const DownloadProgress&)>;

// A body whose length the server does not announce (chunked, or ended by the close) stops
// here: no program file is this large, and an endless body must not fill the disk.
inline constexpr std::uint64_t kUnknownLengthCap = 1024ull * 1024 * 1024;

// Used by one thread at a time; lives as long as the process.
class HttpDownloader {
  public:
    explicit HttpDownloader(DownloadTransport& transport, TickClock clock = SteadyTickCount,
                            std::uint64_t unknownLengthCap = kUnknownLengthCap);

    // Downloads `address` into `localPath`. Without a resume offset the file is created or
    // emptied; with one, the bytes already in the file are continued when that is safe. Beside
    // the file lies its resume record (ResumeRecord.h): the validator and complete length of
    // the version its bytes come from, written when a download starts from the first byte.
    // `progress` runs on the calling thread after every chunk written.
    //
    // The local file is touched only after the server's head is known to be good: a reply
    // without a status line, an error status, unreadable framing, or a 206 to a request without
    // a range give kNoResponse and leave the file as it was. A continued download sends its
    // validator in If-Range; the answer is accepted only when it is a 206 that starts at the
    // offset with the recorded complete length and no other validator, or a 416 that confirms
    // the recorded validator for a file already complete. Any other answer, and a partial file
    // without a record, starts over from byte 0 (once). A body shorter than announced, or a
    // body of unknown length beyond the cap, is a failed read.
    DownloadResult DownloadToFile(const std::string& address, const std::string& localPath,
                                  const ProgressCallback& progress,
                                  std::optional<std::uint64_t> resumeOffset = std::nullopt);

    // The address of the last download asked for.
    const std::string& LastAddress() const { return address_; }
    // True when the last complete download kept bytes of an earlier run.
    bool LastDownloadResumed() const { return resumed_; }

  private:
    DownloadTransport& transport_;
    TickClock clock_;
    std::uint64_t unknownLengthCap_;
    std::string address_;
    bool resumed_ = false;
};

}  // namespace pellmar
