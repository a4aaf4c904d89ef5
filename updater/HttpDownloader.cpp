#include "updater/HttpDownloader.h"

#include <utility>

#include "shared/Files.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// The parts of a Content-Range field "bytes <first>-<last>/<complete>" or "bytes */<complete>"
// that a download looks at.
struct ContentRange {
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> completeLength;
};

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
        range.first = ReadDecimalDigits(text, pos);
        if (pos < text.size() && text[pos] == '-') {
            ++pos;
            ReadDecimalDigits(text, pos);
        }
    }
    if (pos < text.size() && text[pos] == '/') {
        ++pos;
        range.completeLength = ReadDecimalDigits(text, pos);
    }
    return range;
}

// A complete answer with a body: 2xx but for a partial one and those that carry no body.
bool IsWholeFileStatus(int status) {
    return status >= 200 && status <= 299 && status != 206 && status != 204 && status != 205;
}

// How one request ended, as far as the receiver decided it.
enum class Verdict {
    kNone,             // the transport's outcome decides
    kRefused,          // no usable answer: nothing was written
    kAlreadyComplete,  // 416 for a file that already holds the whole of the same version
    kStartOver,        // the answer does not fit the part already held
    kFileFailed,
    kWriteFailed,
    kTooLarge,  // a body of unknown length went past the cap
};

// What one request continues: the offset asked for and the record of the bytes before it.
struct Continuation {
    std::uint64_t offset = 0;
    ResumeRecord record;
};

// Writes the body of one response to the local file as it arrives and reports the progress.
class FileReceiver final : public DownloadReceiver {
  public:
    FileReceiver(const std::string& localPath, const std::optional<Continuation>& continuation,
                 const ProgressCallback& progress, const TickClock& clock, std::uint64_t unknownLengthCap)
        : localPath_(localPath),
          continuation_(continuation),
          progress_(progress),
          clock_(clock),
          unknownLengthCap_(unknownLengthCap) {}

    bool OnResponse(const DownloadResponse& response) override {
        verdict_ = continuation_ ? JudgeContinued(response) : JudgeFresh(response);
        if (verdict_ != Verdict::kNone) {
            return false;
        }
        return Open(response);
    }

    bool OnBody(std::string_view piece) override {
        if (!expectedTotal_ && offset_ + received_ + piece.size() > unknownLengthCap_) {
            verdict_ = Verdict::kTooLarge;
            return false;
        }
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
    // True when the file keeps bytes written before this request.
    bool KeptEarlierBytes() const { return (file_ && offset_ > 0) || verdict_ == Verdict::kAlreadyComplete; }

    // The result once the transport has finished with `outcome`.
    DownloadResult Finish(TransportOutcome outcome) {
        switch (verdict_) {
            case Verdict::kRefused:
            case Verdict::kStartOver:
                return DownloadResult::kNoResponse;
            case Verdict::kAlreadyComplete:
                return DownloadResult::kComplete;
            case Verdict::kFileFailed:
                return DownloadResult::kFileFailed;
            case Verdict::kWriteFailed:
                return DownloadResult::kWriteFailed;
            case Verdict::kTooLarge:
                // What arrived is no program and cannot be continued: it goes.
                file_.reset();
                RemoveFile(localPath_);
                RemoveResumeRecord(localPath_);
                return DownloadResult::kReadFailed;
            case Verdict::kNone:
                break;
        }
        switch (outcome) {
            case TransportOutcome::kNoSession:
                return DownloadResult::kNoSession;
            case TransportOutcome::kNoResponse:
                return DownloadResult::kNoResponse;
            case TransportOutcome::kReadFailed:
            case TransportOutcome::kStopped:
                return DownloadResult::kReadFailed;
            case TransportOutcome::kComplete:
                break;
        }
        if (!file_) {
            return DownloadResult::kNoResponse;
        }
        // A connection that closes before the announced length is a broken transfer, not a
        // complete file.
        if (expectedTotal_ && offset_ + received_ < *expectedTotal_) {
            return DownloadResult::kReadFailed;
        }
        return file_->FlushAndClose() ? DownloadResult::kComplete : DownloadResult::kWriteFailed;
    }

  private:
    // An answer to a request for the whole file.
    Verdict JudgeFresh(const DownloadResponse& response) const {
        // A reply without a status line is not HTTP (a mail server's banner); a partial answer
        // to a request without a range would be stored as if it were the whole file.
        return IsWholeFileStatus(response.status) ? Verdict::kNone : Verdict::kRefused;
    }

    // An answer to a request for the rest of a file.
    Verdict JudgeContinued(const DownloadResponse& response) const {
        const Continuation& held = *continuation_;
        const ContentRange range = ParseContentRange(response.contentRange);
        if (response.status == 206) {
            // Only the rest of the very same file may be joined to the part already held.
            const bool fits = range.first == held.offset && held.record.completeLength &&
                              range.completeLength == held.record.completeLength &&
                              !held.record.ContradictedBy(response) &&
                              (!response.contentLength ||
                               *response.contentLength + held.offset == *held.record.completeLength);
            return fits ? Verdict::kNone : Verdict::kStartOver;
        }
        if (response.status == 416) {
            // "Nothing after your last byte": the file is complete only when it is the same
            // version and of the recorded length; an older file of the same size is not.
            const bool complete = held.record.completeLength == held.offset &&
                                  range.completeLength == held.offset && held.record.ConfirmedBy(response);
            return complete ? Verdict::kAlreadyComplete : Verdict::kStartOver;
        }
        // A complete answer (the file changed, or the server ignores ranges) starts the file
        // over once its head is known to be good; an error touches nothing.
        return IsWholeFileStatus(response.status) ? Verdict::kNone : Verdict::kRefused;
    }

    bool Open(const DownloadResponse& response) {
        const bool continued = continuation_ && response.status == 206;
        offset_ = continued ? continuation_->offset : 0;
        expectedTotal_ = continued ? continuation_->record.completeLength : response.contentLength;
        // The file is opened for this writer alone, cut to the offset the request asked for, so
        // that the body lands exactly after the bytes it continues. A part that no longer holds
        // those bytes cannot be continued: the file starts over.
        file_ = AppendFile::OpenExclusive(localPath_, offset_);
        if (!file_) {
            verdict_ = continued ? Verdict::kStartOver : Verdict::kFileFailed;
            return false;
        }
        // Once the file is empty the old record goes, and the new one is written before the
        // first byte, so that no crash leaves bytes beside a record of another version.
        if (!continued) {
            RemoveResumeRecord(localPath_);
            if (!WriteResumeRecord(localPath_, ResumeRecord::Of(response))) {
                verdict_ = Verdict::kFileFailed;
                return false;
            }
        }
        progressValues_.total = static_cast<std::int64_t>(response.contentLength.value_or(0) + offset_);
        progressValues_.downloaded = static_cast<std::int64_t>(offset_);
        startTick_ = clock_();
        return true;
    }

    const std::string& localPath_;
    const std::optional<Continuation>& continuation_;
    const ProgressCallback& progress_;
    const TickClock& clock_;
    std::uint64_t unknownLengthCap_;
    Verdict verdict_ = Verdict::kNone;
    std::optional<AppendFile> file_;
    std::optional<std::uint64_t> expectedTotal_;
    std::uint64_t offset_ = 0;
    std::uint64_t received_ = 0;
    std::int64_t startTick_ = 0;
    DownloadProgress progressValues_;
};

}  // namespace

std::string DownloadRequestHeaders(std::optional<std::uint64_t> resumeOffset, std::string_view ifRange) {
    std::string headers =
        "Accept: */*\r\n"
        "Accept-Language: zh-cn\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
    if (resumeOffset) {
        headers += "\r\nRange:bytes=";
        headers += std::to_string(*resumeOffset);
        headers += "-";
        if (!ifRange.empty()) {
            headers += "\r\nIf-Range: ";
            headers += ifRange;
        }
    }
    return headers;
}

HttpDownloader::HttpDownloader(DownloadTransport& transport, TickClock clock, std::uint64_t unknownLengthCap)
    : transport_(transport), clock_(std::move(clock)), unknownLengthCap_(unknownLengthCap) {}

std::string_view DownloadResultText(DownloadResult result) {
    switch (result) {
        case DownloadResult::kComplete:
            return "complete";
        case DownloadResult::kNoSession:
            return "the network layer cannot be used";
        case DownloadResult::kNoResponse:
            return "no usable answer (no connection, no status line, unreadable framing, an error status "
                   "or an unasked partial answer)";
        case DownloadResult::kFileFailed:
            return "the local file cannot be opened or created";
        case DownloadResult::kReadFailed:
            return "the connection failed, stalled or ended early during the transfer";
        case DownloadResult::kWriteFailed:
            return "the local file could not take the bytes";
    }
    return "unknown result";
}

DownloadResult HttpDownloader::DownloadToFile(const std::string& address, const std::string& localPath,
                                              const ProgressCallback& progress,
                                              std::optional<std::uint64_t> resumeOffset) {
    address_ = address;
    resumed_ = false;
    // A partial file is continued only with the record of where its bytes came from.
    std::optional<Continuation> continuation;
    if (resumeOffset) {
        if (std::optional<ResumeRecord> record = ReadResumeRecord(localPath)) {
            continuation = Continuation{*resumeOffset, std::move(*record)};
        }
    }
    if (continuation) {
        FileReceiver receiver(localPath, continuation, progress, clock_, unknownLengthCap_);
        const TransportOutcome outcome = transport_.Fetch(
            address, DownloadRequestHeaders(continuation->offset, continuation->record.validator), receiver);
        if (receiver.GetVerdict() != Verdict::kStartOver) {
            const DownloadResult result = receiver.Finish(outcome);
            resumed_ = result == DownloadResult::kComplete && receiver.KeptEarlierBytes();
            return result;
        }
    }
    // No part to continue, or one that does not fit what the server holds now: the whole file.
    const std::optional<Continuation> none;
    FileReceiver receiver(localPath, none, progress, clock_, unknownLengthCap_);
    const TransportOutcome outcome =
        transport_.Fetch(address, DownloadRequestHeaders(std::nullopt), receiver);
    return receiver.Finish(outcome);
}

}  // namespace pellmar
