#include "updater/HttpDownloader.h"

#include <limits>
#include <utility>

#include "shared/Files.h"

namespace pellmar {
namespace {

// The parts of a Content-Range field "bytes <first>-<last>/<complete>" or "bytes */<complete>"
// that a download looks at.
struct ContentRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> completeLength;
};

// Reads the decimal number at `pos`, moving past it; nullopt when there is none or it overflows.
std::optional<std::uint64_t> ReadDecimal(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    std::uint64_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const unsigned digit = static_cast<unsigned>(text[pos] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        ++pos;
    }
    if (pos == start) {
        return std::nullopt;
    }
    return value;
}

ContentRange ParseContentRange(const std::optional<std::string>& field) {
    ContentRange range;
    if (!field) {
        return range;
    }
    std::string_view text = *field;
    constexpr std::string_view kUnit = "bytes";
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    if (text.substr(pos, kUnit.size()) != kUnit) {
        return range;
    }
    pos += kUnit.size();
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    if (pos < text.size() && text[pos] == '*') {
        ++pos;
    } else {
        range.first = ReadDecimal(text, pos);
        if (pos < text.size() && text[pos] == '-') {
            ++pos;
            ReadDecimal(text, pos);
        }
    }
    if (pos < text.size() && text[pos] == '/') {
        ++pos;
        range.completeLength = ReadDecimal(text, pos);
    }
    return range;
}

bool IsSuccess(int status) {
    return status == 0 || (status >= 200 && status <= 299);
}

// How one request ended, as far as the receiver decided it.
enum class Verdict {
    kNone,             // the transport's outcome decides
    kRefused,          // error status: nothing was written
    kAlreadyComplete,  // 416 for a file that already holds the whole content
    kStartOver,        // the answer does not fit the range asked for
    kFileFailed,
    kWriteFailed,
};

// Writes the body of one response to the local file as it arrives and reports the progress.
class FileReceiver final : public DownloadReceiver {
  public:
    FileReceiver(const std::string& localPath, std::optional<std::uint64_t> resumeOffset,
                 const ProgressCallback& progress, const TickClock& clock)
        : localPath_(localPath), resumeOffset_(resumeOffset), progress_(progress), clock_(clock) {}

    bool OnResponse(const DownloadResponse& response) override {
        const bool resuming = resumeOffset_.has_value();
        const std::uint64_t offset = resumeOffset_.value_or(0);
        if (!IsSuccess(response.status)) {
            if (resuming && response.status == 416) {
                const ContentRange range = ParseContentRange(response.contentRange);
                verdict_ = range.completeLength == offset ? Verdict::kAlreadyComplete : Verdict::kStartOver;
            } else {
                verdict_ = Verdict::kRefused;
            }
            return false;
        }
        bool keepContent = resuming;
        if (resuming && response.status == 200) {
            // The server ignored the range and sends the whole file: start the file over.
            keepContent = false;
            offset_ = 0;
        } else {
            if (resuming && response.status == 206) {
                const ContentRange range = ParseContentRange(response.contentRange);
                if (range.first && *range.first != offset) {
                    verdict_ = Verdict::kStartOver;
                    return false;
                }
            }
            offset_ = offset;
        }
        file_ = AppendFile::OpenShared(localPath_, keepContent);
        if (!file_) {
            verdict_ = Verdict::kFileFailed;
            return false;
        }
        expectedLength_ = response.contentLength;
        progressValues_.total = static_cast<std::int64_t>(response.contentLength.value_or(0) + offset_);
        progressValues_.downloaded = static_cast<std::int64_t>(offset_);
        startTick_ = clock_();
        return true;
    }

    bool OnBody(std::string_view piece) override {
        if (!file_->Append(piece)) {
            verdict_ = Verdict::kWriteFailed;
            return false;
        }
        received_ += piece.size();
        progressValues_.downloaded = static_cast<std::int64_t>(offset_ + received_);
        progressValues_.received = static_cast<std::int64_t>(received_);
        const std::int64_t elapsed = clock_() - startTick_;
        progressValues_.elapsedMs = elapsed == 0 ? 10 : elapsed;
        if (progress_) {
            progress_(progressValues_);
        }
        return true;
    }

    Verdict GetVerdict() const { return verdict_; }

    // The result once the transport has finished with `outcome`.
    int Finish(TransportOutcome outcome) {
        switch (verdict_) {
            case Verdict::kRefused:
                return kDownloadNoResponse;
            case Verdict::kAlreadyComplete:
                return kDownloadComplete;
            case Verdict::kFileFailed:
                return kDownloadFileFailed;
            case Verdict::kWriteFailed:
                return kDownloadWriteFailed;
            case Verdict::kStartOver:
            case Verdict::kNone:
                break;
        }
        switch (outcome) {
            case TransportOutcome::kNoSession:
                return kDownloadNoSession;
            case TransportOutcome::kNoResponse:
                return kDownloadNoResponse;
            case TransportOutcome::kReadFailed:
            case TransportOutcome::kStopped:
                return kDownloadReadFailed;
            case TransportOutcome::kComplete:
                break;
        }
        if (!file_) {
            return kDownloadNoResponse;
        }
        // A connection that closes before the announced length is a broken transfer, not a
        // complete file.
        if (expectedLength_ && received_ < *expectedLength_) {
            return kDownloadReadFailed;
        }
        return file_->FlushAndClose() ? kDownloadComplete : kDownloadWriteFailed;
    }

  private:
    const std::string& localPath_;
    std::optional<std::uint64_t> resumeOffset_;
    const ProgressCallback& progress_;
    const TickClock& clock_;
    Verdict verdict_ = Verdict::kNone;
    std::optional<AppendFile> file_;
    std::optional<std::uint64_t> expectedLength_;
    std::uint64_t offset_ = 0;
    std::uint64_t received_ = 0;
    std::int64_t startTick_ = 0;
    DownloadProgress progressValues_;
};

}  // namespace

std::string DownloadRequestHeaders(std::optional<std::uint64_t> resumeOffset) {
    std::string headers =
        "Accept: */*\r\n"
        "Accept-Language: zh-cn\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
    if (resumeOffset) {
        headers += "\r\nRange:bytes=";
        headers += std::to_string(*resumeOffset);
        headers += "-";
    }
    return headers;
}

HttpDownloader::HttpDownloader(DownloadTransport& transport, TickClock clock)
    : transport_(transport), clock_(std::move(clock)) {}

int HttpDownloader::DownloadToFile(const std::string& address, const std::string& localPath,
                                   const ProgressCallback& progress,
                                   std::optional<std::uint64_t> resumeOffset) {
    address_ = address;
    {
        FileReceiver receiver(localPath, resumeOffset, progress, clock_);
        const TransportOutcome outcome =
            transport_.Fetch(address, DownloadRequestHeaders(resumeOffset), receiver);
        if (receiver.GetVerdict() != Verdict::kStartOver) {
            return receiver.Finish(outcome);
        }
    }
    // The partial file does not fit what the server holds now: fetch the whole file again.
    FileReceiver receiver(localPath, std::nullopt, progress, clock_);
    const TransportOutcome outcome =
        transport_.Fetch(address, DownloadRequestHeaders(std::nullopt), receiver);
    return receiver.Finish(outcome);
}

}  // namespace pellmar
