// The download against a real HTTP server on loopback, and the progress values it reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "tests/updater/LoopbackDownloadTest.h"
#include "updater/HttpDownloader.h"

namespace pellmar::testing {
namespace {

// The header block every request carries, compared byte for byte below; on a resume a Range line
// follows it after "\r\n".
constexpr char kFixedHeaders[] =
    "Accept: */*\r\n"
    "Accept-Language: zh-cn\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

// The base class's server serves a body of 3000000 bytes, as the totals checked below show.
class DownloadTest : public LoopbackDownloadTest {
  protected:
    // downloader_ is built on the base class's transport_, which is constructed before any member
    // of this class.
    DownloadTest() : LoopbackDownloadTest(3000000), downloader_(transport_) {}

    // progress_ is cleared first, so a test that downloads twice checks only the last run's
    // reports. Without a resumeOffset the download is a fresh one.
    DownloadResult Download(std::optional<std::uint64_t> resumeOffset = std::nullopt) {
        progress_.clear();
        return downloader_.DownloadToFile(
            server_.Url(), path_, [this](const DownloadProgress& p) { progress_.push_back(p); },
            resumeOffset);
    }

    // Every report grows by one chunk of at most 10240 bytes and ends at the file's size.
    void ExpectChunkedProgress(std::int64_t start, std::int64_t total) {
        // On a resume, received counts only this run's bytes. From start 1000000, a first report
        // at 1010240 has received 10240.
        ASSERT_FALSE(progress_.empty());
        std::int64_t previous = start;
        for (const DownloadProgress& p : progress_) {
            EXPECT_GT(p.downloaded, previous);
            EXPECT_LE(p.downloaded - previous, 10240);
            EXPECT_EQ(p.received, p.downloaded - start);
            EXPECT_EQ(p.total, total);
            EXPECT_GT(p.elapsedMs, 0);
            previous = p.downloaded;
        }
        EXPECT_EQ(progress_.back().downloaded, static_cast<std::int64_t>(body_.size()));
    }

    // path_ relies on the base class's directory_ already existing, and declaration order
    // guarantees that.
    HttpDownloader downloader_;
    std::string path_ = directory_.File("app.exe.tmp");
    std::vector<DownloadProgress> progress_;
};

TEST_F(DownloadTest, FreshDownloadStoresTheBodyWithTheFixedHeaders) {
    ASSERT_EQ(Download(), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
    ExpectChunkedProgress(0, 3000000);
    EXPECT_EQ(downloader_.LastAddress(), server_.Url());

    const std::vector<std::string> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 matches only at the very start, so this checks the request line comes
    // first.
    EXPECT_EQ(requests[0].rfind("GET /app.exe HTTP/1.1\r\n", 0), 0u) << requests[0];
    // The "\r\n" on both sides makes the fixed headers appear as whole lines, in this order.
    EXPECT_NE(requests[0].find(std::string("\r\n") + kFixedHeaders + "\r\n"), std::string::npos)
        << requests[0];
    // A fresh download asks for no range.
    EXPECT_EQ(requests[0].find("Range"), std::string::npos);
}

// The old file is 5000000 bytes, longer than the body. A download that did not truncate it would
// leave a tail past 3000000.
TEST_F(DownloadTest, FreshDownloadEmptiesAnOldFile) {
    WriteTestFile(path_, std::string(5000000, 'x'));
    ASSERT_EQ(Download(), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
}

// dropAfter makes the server close the connection after that many body bytes.
TEST_F(DownloadTest, ResumesAfterTheConnectionBreaks) {
    ServerBehaviour cut;
    cut.dropAfter = 1000000;
    server_.SetBehaviour(cut);
    ASSERT_EQ(Download(), DownloadResult::kReadFailed);
    // The bytes received so far stay for the next run.
    EXPECT_TRUE(ReadTestFile(path_) == body_.substr(0, 1000000));

    // A default behaviour serves the whole file and honours ranges.
    server_.SetBehaviour({});
    ASSERT_EQ(Download(1000000), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
    ExpectChunkedProgress(1000000, 3000000);
    // The resume names its offset without a space after the colon, matching the form built in the
    // downloader test further down.
    EXPECT_NE(server_.Requests().back().find("\r\nRange:bytes=1000000-\r\n"), std::string::npos);
}

// The cut counts from each run's own start. Two broken runs of 700000 leave 1400000 bytes, and the
// third run continues from there.
TEST_F(DownloadTest, ResumingABrokenResumeKeepsEveryByte) {
    ServerBehaviour cut;
    cut.dropAfter = 700000;
    server_.SetBehaviour(cut);
    ASSERT_EQ(Download(), DownloadResult::kReadFailed);
    ASSERT_EQ(Download(700000), DownloadResult::kReadFailed);
    EXPECT_TRUE(ReadTestFile(path_) == body_.substr(0, 1400000));
    server_.SetBehaviour({});
    ASSERT_EQ(Download(1400000), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
}

// Without a Content-Length the total is reported as 0. The body ends when the connection ends and
// still arrives whole.
TEST_F(DownloadTest, WithoutContentLengthTheSizeStaysUnknown) {
    ServerBehaviour unframed;
    unframed.sendContentLength = false;
    server_.SetBehaviour(unframed);
    ASSERT_EQ(Download(), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
    ExpectChunkedProgress(0, 0);
}

// Each error status ends as kNoResponse. A fresh attempt creates no file, and a resume leaves the
// 7-byte part as it was.
TEST_F(DownloadTest, AnErrorStatusIsAFailedDownloadThatTouchesNoFile) {
    for (int status : {404, 403, 500}) {
        ServerBehaviour failing;
        failing.forcedStatus = status;
        server_.SetBehaviour(failing);

        EXPECT_EQ(Download(), DownloadResult::kNoResponse) << status;
        EXPECT_FALSE(TestFileExists(path_)) << status;

        WriteTestFile(path_, "partial");
        EXPECT_EQ(Download(7), DownloadResult::kNoResponse) << status;
        EXPECT_EQ(ReadTestFile(path_), "partial") << status;
        ::unlink(path_.c_str());
        // Download clears progress_, so this checks that the resume attempt reported nothing.
        EXPECT_TRUE(progress_.empty());
    }
}

// The server answers the range with a full 200 response. The 1000 held bytes are dropped, and
// progress restarts from 0, not 1000.
TEST_F(DownloadTest, ACompleteAnswerToARangeStartsTheFileOver) {
    ServerBehaviour noRanges;
    noRanges.honourRanges = false;
    server_.SetBehaviour(noRanges);
    WriteTestFile(path_, std::string(1000, 'x'));
    ASSERT_EQ(Download(1000), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
    ExpectChunkedProgress(0, 3000000);
}

// The range starts at the body's end. The test expects one request and counts the answer as
// complete without rewriting the file.
TEST_F(DownloadTest, AlreadyCompleteFileAnsweredWith416CountsAsComplete) {
    WriteTestFile(path_, body_);
    ASSERT_EQ(Download(body_.size()), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

// The held part is 10 bytes longer than the server's file, so a second request without a range
// fetches the file whole.
TEST_F(DownloadTest, FileLongerThanTheServersStartsOver) {
    WriteTestFile(path_, body_ + "stale tail");
    WriteResumeRecord(path_, {"", false, body_.size() + 10});
    ASSERT_EQ(Download(body_.size() + 10), DownloadResult::kComplete);
    EXPECT_TRUE(ReadTestFile(path_) == body_);
    const std::vector<std::string> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].find("Range"), std::string::npos);
}

// Neither an address that cannot be reached nor one with a non-http scheme may touch the partial
// file.
TEST_F(DownloadTest, UnreachableServerLeavesThePartialFile) {
    WriteTestFile(path_, "partial");
    EXPECT_EQ(downloader_.DownloadToFile(testing::UnreachableUrl(), path_, {}, 7),
              DownloadResult::kNoResponse);
    EXPECT_EQ(ReadTestFile(path_), "partial");
    EXPECT_EQ(downloader_.DownloadToFile("ftp://127.0.0.1/app.exe", path_, {}), DownloadResult::kNoResponse);
    EXPECT_EQ(ReadTestFile(path_), "partial");
}

// A target in a folder that does not exist cannot be opened, which gives kFileFailed.
TEST_F(DownloadTest, LocalFileThatCannotBeOpenedOrWritten) {
    EXPECT_EQ(downloader_.DownloadToFile(server_.Url(), directory_.File("missing/app.exe.tmp"), {}),
              DownloadResult::kFileFailed);
    // /dev/full takes no bytes: a full disk is a failure, not a complete download.
    EXPECT_EQ(downloader_.DownloadToFile(server_.Url(), "/dev/full", {}), DownloadResult::kWriteFailed);
}

// A transport that answers with a fixed head and body chunks, and remembers what it was asked.
class ScriptedTransport final : public DownloadTransport {
  public:
    // The test records each call's headers, hands over response_, then feeds each chunk. It stops
    // with kStopped as soon as the receiver refuses, and otherwise returns outcome_, so a test can
    // break the transfer after the chunks.
    TransportOutcome Fetch(const std::string& address, const std::string& headers,
                           DownloadReceiver& receiver) override {
        headers_.push_back(headers);
        if (!receiver.OnResponse(response_)) {
            return TransportOutcome::kStopped;
        }
        for (const std::string& chunk : chunks_) {
            if (!receiver.OnBody(chunk)) {
                return TransportOutcome::kStopped;
            }
        }
        return outcome_;
    }

    DownloadResponse response_;
    std::vector<std::string> chunks_;
    TransportOutcome outcome_ = TransportOutcome::kComplete;
    std::vector<std::string> headers_;
};

// The held 1000000 bytes plus one chunk of 10240, then a read failure. The clock starts at 5000
// and advances 7 on each read.
TEST(DownloadProgressTest, ResumeAsksForTheRestAndPlacesTheBar) {
    TestDirectory directory;
    const std::string path = directory.File("app.exe.tmp");
    WriteTestFile(path, std::string(1000000, 'a'));
    WriteResumeRecord(path, {"", false, 3000000});
    ScriptedTransport transport;
    transport.response_ = {206, 2000000, "bytes 1000000-2999999/3000000"};
    transport.chunks_ = {std::string(10240, 'b')};
    transport.outcome_ = TransportOutcome::kReadFailed;
    std::int64_t now = 5000;
    HttpDownloader downloader(transport, [&now] { return now += 7; });

    std::vector<DownloadProgress> progress;
    EXPECT_EQ(downloader.DownloadToFile(
                  "http://h/a.exe", path, [&](const DownloadProgress& p) { progress.push_back(p); }, 1000000),
              DownloadResult::kReadFailed);
    ASSERT_EQ(transport.headers_.size(), 1u);
    // On a resume the Range line is joined after one "\r\n", with no trailing line end.
    EXPECT_EQ(transport.headers_[0], std::string(kFixedHeaders) + "\r\nRange:bytes=1000000-");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].total, 3000000);
    EXPECT_EQ(progress[0].downloaded, 1010240);
    EXPECT_EQ(progress[0].received, 10240);
    EXPECT_EQ(progress[0].elapsedMs, 7);
    // 1010240 of 3000000 on a scale of 10000, truncated, gives 3367.
    EXPECT_EQ(ProgressBarPosition(progress[0].total, progress[0].downloaded), 3367);
    // The chunk is appended after the part and kept, even though the transfer failed.
    EXPECT_EQ(ReadTestFile(path).size(), 1010240u);
}

// 5000000000 is above 2^32 (4294967296), so a 32-bit offset, total or file size anywhere would
// show here.
TEST(DownloadProgressTest, OffsetsAndSizesBeyondFourGigabytesStayWhole) {
    TestDirectory directory;
    ScriptedTransport transport;
    const std::uint64_t offset = 5000000000;
    // The part held: a sparse file of that size, which costs no disk space. The body is written
    // after exactly those bytes.
    { std::ofstream(directory.File("a.tmp"), std::ios::binary); }
    std::filesystem::resize_file(directory.File("a.tmp"), offset);
    WriteResumeRecord(directory.File("a.tmp"), {"", false, 5001000000});
    transport.response_ = {206, 1000000, "bytes 5000000000-5000999999/5001000000"};
    transport.chunks_ = {std::string(10240, 'b')};
    transport.outcome_ = TransportOutcome::kReadFailed;
    HttpDownloader downloader(transport);
    std::vector<DownloadProgress> progress;
    downloader.DownloadToFile(
        "http://h/a.exe", directory.File("a.tmp"), [&](const DownloadProgress& p) { progress.push_back(p); },
        offset);
    EXPECT_EQ(transport.headers_[0], std::string(kFixedHeaders) + "\r\nRange:bytes=5000000000-");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].total, 5001000000);
    EXPECT_EQ(progress[0].downloaded, 5000010240);
    // 5000010240 of 5001000000 on a scale of 10000 is 9998.02, truncated to 9998.
    EXPECT_EQ(ProgressBarPosition(progress[0].total, progress[0].downloaded), 9998);
    EXPECT_EQ(std::filesystem::file_size(directory.File("a.tmp")), offset + 10240);
}

// The clock never moves, so each chunk's elapsed time would be 0. The test expects 10 instead.
TEST(DownloadProgressTest, AChunkWithinTheStartMillisecondCountsTenMilliseconds) {
    TestDirectory directory;
    ScriptedTransport transport;
    transport.response_ = {200, 20480, std::nullopt};
    transport.chunks_ = {std::string(10240, 'a'), std::string(10240, 'b')};
    HttpDownloader downloader(transport, [] { return std::int64_t{42}; });
    std::vector<DownloadProgress> progress;
    EXPECT_EQ(downloader.DownloadToFile("http://h/a.exe", directory.File("a.tmp"),
                                        [&](const DownloadProgress& p) { progress.push_back(p); }),
              DownloadResult::kComplete);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].elapsedMs, 10);
    EXPECT_EQ(progress[1].elapsedMs, 10);
    // A fresh download sends exactly the fixed headers, with no Range line.
    EXPECT_EQ(transport.headers_[0], kFixedHeaders);
}

// 30000 bytes are announced but 10240 arrive, and the transport still says kComplete. The
// downloader must count the short body itself.
TEST(DownloadProgressTest, ABodyShorterThanAnnouncedIsABrokenTransfer) {
    TestDirectory directory;
    ScriptedTransport transport;
    // A transport that reports an early close as the end of the body.
    transport.response_ = {200, 30000, std::nullopt};
    transport.chunks_ = {std::string(10240, 'a')};
    HttpDownloader downloader(transport);
    EXPECT_EQ(downloader.DownloadToFile("http://h/a.exe", directory.File("a.tmp"), {}),
              DownloadResult::kReadFailed);
}

// Each transport failure maps to the result of the same name.
TEST(DownloadProgressTest, TransportFailuresKeepTheirCodes) {
    TestDirectory directory;
    struct Case {
        TransportOutcome outcome;
        DownloadResult code;
    };
    for (const Case& c : {Case{TransportOutcome::kNoSession, DownloadResult::kNoSession},
                          Case{TransportOutcome::kNoResponse, DownloadResult::kNoResponse},
                          Case{TransportOutcome::kReadFailed, DownloadResult::kReadFailed}}) {
        // A transport that fails before any response never calls the receiver.
        class FailingTransport final : public DownloadTransport {
          public:
            explicit FailingTransport(TransportOutcome outcome) : outcome_(outcome) {}
            TransportOutcome Fetch(const std::string&, const std::string&, DownloadReceiver&) override {
                return outcome_;
            }
            TransportOutcome outcome_;
        } failing(c.outcome);
        // A new downloader for each case keeps no state from the previous outcome.
        HttpDownloader downloader(failing);
        EXPECT_EQ(downloader.DownloadToFile("http://h/a.exe", directory.File("a.tmp"), {}), c.code);
    }
}

}  // namespace
}  // namespace pellmar::testing
