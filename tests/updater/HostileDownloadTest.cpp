// Downloads and whole updates against web servers that stall, trickle, send without end, answer
// a range wrongly or changed the file since an earlier run: each ends within its limits with
// the right code, never calls complete a file that differs from the server's current one, and
// leaves the partial file and its resume record in a state the next run can trust.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shared/Crypto.h"
#include "shared/HttpClient.h"
#include "shared/TickCount.h"
#include "tests/support/HostileServers.h"
#include "tests/support/TestDirectory.h"
#include "updater/HttpClientTransport.h"
#include "updater/HttpDownloader.h"
#include "updater/UpdateWorker.h"

namespace pellmar::testing {
namespace {

constexpr std::int64_t kCaseBoundMs = 9000;
// The idle timer ends a silence; a whole-transfer deadline, shorter than the idle timer, ends a
// trickle (downloads have none by default, a test sets one to see that it holds). The other
// cases have time to spare on a busy machine, and a deadline within the bound all the same.
constexpr HttpTimeouts kShortIdle{2000, 300, kWaitForever};
constexpr HttpTimeouts kShortTotal{2000, 10000, 1500};
constexpr HttpTimeouts kPatient{5000, 5000, 8000};
constexpr std::uint64_t kTestLengthCap = 1024 * 1024;

constexpr std::size_t kFileSize = 300000;
constexpr std::size_t kPartSize = 100000;

// Another release of the same size: every byte differs.
std::string OtherRelease(std::string bytes) {
    for (char& c : bytes) {
        c = static_cast<char>(c ^ 0x5A);
    }
    return bytes;
}

// The text of a resume record as the updater stores it; "<missing>" for none.
std::string Record(std::uint64_t length, const std::string& validatorLine = "") {
    return "length=" + std::to_string(length) + "\r\n" + validatorLine;
}
const std::string kNoRecord = "<missing>";
const std::string kNoFile = "<missing>";

struct DownloadCase {
    const char* name;
    // What an earlier run left: the partial file (none when empty) and its record.
    std::string partial;
    std::optional<ResumeRecord> record;
    ConnectionHandler server;
    HttpTimeouts timeouts;
    DownloadResult result;
    // Afterwards: the file (or, with `filePrefix`, a non-empty start of it) and the record.
    std::string file;
    bool filePrefix;
    std::string recordText;
    std::size_t requests;
};

TEST(HostileDownload, EveryCaseEndsWithTheRightCodeAndATrustworthyFile) {
    const std::string v1 = SampleBody(kFileSize);
    const std::string v2 = OtherRelease(v1);
    const std::string v3 = v1 + "and a longer tail";
    const std::string tagV1 = "ETag: \"v1\"\r\n";
    const std::string tagV2 = "ETag: \"v2\"\r\n";
    const std::string dateV1 = "Last-Modified: Mon, 01 Dec 2025 08:00:00 GMT\r\n";
    const std::string dateV2 = "Last-Modified: Sat, 12 Dec 2026 08:00:00 GMT\r\n";
    const std::string part = v1.substr(0, kPartSize);
    const ResumeRecord recordV1{"\"v1\"", true, kFileSize};
    const ResumeRecord recordDateV1{"Mon, 01 Dec 2025 08:00:00 GMT", false, kFileSize};
    const ResumeRecord recordLengthOnly{"", false, kFileSize};
    const std::string storedV1 = Record(kFileSize, "etag=\"v1\"\r\n");
    const std::string storedV2 = Record(kFileSize, "etag=\"v2\"\r\n");
    const std::string fullHead =
        HttpReply("200 OK", tagV1 + "Content-Length: " + std::to_string(kFileSize) + "\r\n");
    const std::string restOfV1 = HttpReply(
        "206 Partial Content", "Content-Range: bytes 100000-299999/300000\r\nContent-Length: 200000\r\n",
        v1.substr(kPartSize));

    const DownloadCase cases[] = {
        // Silence and trickles.
        {"silent after the request",
         "",
         {},
         SilentAfterRequest(),
         kShortIdle,
         DownloadResult::kNoResponse,
         kNoFile,
         false,
         kNoRecord,
         1},
        {"silent after a resume request", part, recordV1, SilentAfterRequest(), kShortIdle,
         DownloadResult::kNoResponse, part, false, storedV1, 1},
        {"stall in the body",
         "",
         {},
         StallAfter(fullHead + part),
         kShortIdle,
         DownloadResult::kReadFailed,
         part,
         false,
         storedV1,
         1},
        {"body trickled past the deadline",
         "",
         {},
         Trickle(fullHead, v1, 100, 20),
         kShortTotal,
         DownloadResult::kReadFailed,
         v1,
         true,
         storedV1,
         1},
        {"head trickled past the deadline", part, recordV1,
         Trickle("HTTP/1.1 200 OK\r\n", std::string(60000, 'X'), 1, 20), kShortTotal,
         DownloadResult::kNoResponse, part, false, storedV1, 1},
        // Bodies and heads without end.
        {"endless body without length",
         "",
         {},
         SendForever(HttpReply("200 OK", tagV1), std::string(65536, 'b')),
         kPatient,
         DownloadResult::kReadFailed,
         kNoFile,
         false,
         kNoRecord,
         1},
        {"endless chunked body",
         "",
         {},
         SendForever(HttpReply("200 OK", "Transfer-Encoding: chunked\r\n"),
                     "10000\r\n" + std::string(65536, 'c') + "\r\n"),
         kPatient,
         DownloadResult::kReadFailed,
         kNoFile,
         false,
         kNoRecord,
         1},
        {"endless interim heads", part, recordV1, SendForever("", "HTTP/1.1 100 Continue\r\n\r\n"), kPatient,
         DownloadResult::kNoResponse, part, false, storedV1, 1},
        // Answers that are no usable HTTP response touch no file.
        {"reply without a status line",
         "",
         {},
         AnswerAndClose("220 mail.example.com ESMTP ready\r\n"),
         kPatient,
         DownloadResult::kNoResponse,
         kNoFile,
         false,
         kNoRecord,
         1},
        {"reply without a status line to a resume", part, recordV1, AnswerAndClose("SSH-2.0-OpenSSH_9.2\r\n"),
         kPatient, DownloadResult::kNoResponse, part, false, storedV1, 1},
        {"conflicting lengths",
         "",
         {},
         AnswerAndClose(HttpReply("200 OK", "Content-Length: 300000\r\nContent-Length: 100000\r\n", v1)),
         kPatient,
         DownloadResult::kNoResponse,
         kNoFile,
         false,
         kNoRecord,
         1},
        {"conflicting lengths answering a resume", part, recordV1,
         AnswerAndClose(HttpReply("200 OK", "Content-Length: 300000, 100000\r\n", v2)), kPatient,
         DownloadResult::kNoResponse, part, false, storedV1, 1},
        {"206 to a request without a range",
         "",
         {},
         AnswerAndClose(restOfV1),
         kPatient,
         DownloadResult::kNoResponse,
         kNoFile,
         false,
         kNoRecord,
         1},
        {"error status answering a resume", part, recordV1,
         AnswerAndClose(HttpReply("503 Busy", "Content-Length: 4\r\n", "busy")), kPatient,
         DownloadResult::kNoResponse, part, false, storedV1, 1},
        // Partial answers that do not fit the part held start the file over, once.
        {"206 without Content-Range", part, recordV1,
         OneAfterAnother(
             {AnswerAndClose(HttpReply("206 Partial Content", tagV1 + "Content-Length: 200000\r\n",
                                       v1.substr(kPartSize))),
              FileServer(v1, tagV1)}),
         kPatient, DownloadResult::kComplete, v1, false, storedV1, 2},
        {"206 starting elsewhere", part, recordV1,
         OneAfterAnother({AnswerAndClose(HttpReply("206 Partial Content",
                                                   tagV1 + "Content-Range: bytes 0-299999/300000\r\n"
                                                           "Content-Length: 300000\r\n",
                                                   v1)),
                          FileServer(v1, tagV1)}),
         kPatient, DownloadResult::kComplete, v1, false, storedV1, 2},
        {"206 of a file of another length, neither validator", part, recordLengthOnly, FileServer(v3, ""),
         kPatient, DownloadResult::kComplete, v3, false, Record(v3.size()), 2},
        // The file changed behind the same address since the part was written.
        {"changed file, ETag, If-Range honoured", part, recordV1, FileServer(v2, tagV2, IfRange::kHonoured),
         kPatient, DownloadResult::kComplete, v2, false, storedV2, 1},
        {"changed file, ETag, If-Range ignored", part, recordV1, FileServer(v2, tagV2), kPatient,
         DownloadResult::kComplete, v2, false, storedV2, 2},
        {"changed file, Last-Modified only, If-Range ignored", part, recordDateV1, FileServer(v2, dateV2),
         kPatient, DownloadResult::kComplete, v2, false,
         Record(kFileSize, "last-modified=Sat, 12 Dec 2026 08:00:00 GMT\r\n"), 2},
        {"416 for an older complete file", v1, recordV1, FileServer(v2, tagV2), kPatient,
         DownloadResult::kComplete, v2, false, storedV2, 2},
        {"416 that no validator confirms", v1, recordLengthOnly, FileServer(v1, ""), kPatient,
         DownloadResult::kComplete, v1, false, Record(kFileSize), 2},
        {"partial file without a record", part, std::nullopt, FileServer(v1, tagV1), kPatient,
         DownloadResult::kComplete, v1, false, storedV1, 1},
        // The same file: the part is continued, or found complete.
        {"unchanged file, ETag", part, recordV1, FileServer(v1, tagV1, IfRange::kHonoured), kPatient,
         DownloadResult::kComplete, v1, false, storedV1, 1},
        {"unchanged file, Last-Modified only", part, recordDateV1, FileServer(v1, dateV1), kPatient,
         DownloadResult::kComplete, v1, false,
         Record(kFileSize, "last-modified=Mon, 01 Dec 2025 08:00:00 GMT\r\n"), 1},
        {"unchanged file, neither validator, same length", part, recordLengthOnly, FileServer(v1, ""),
         kPatient, DownloadResult::kComplete, v1, false, Record(kFileSize), 1},
        {"416 confirming the same complete file", v1, recordV1, FileServer(v1, tagV1), kPatient,
         DownloadResult::kComplete, v1, false, storedV1, 1},
    };
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDirectory directory;
        const std::string path = directory.File("app.exe.tmp");
        std::optional<std::uint64_t> resumeOffset;
        if (!c.partial.empty()) {
            WriteTestFile(path, c.partial);
            resumeOffset = c.partial.size();
        }
        if (c.record) {
            ASSERT_TRUE(WriteResumeRecord(path, *c.record));
        }
        LoopbackServer server(c.server);
        HttpClientTransport transport(c.timeouts);
        HttpDownloader downloader(transport, SteadyTickCount, kTestLengthCap);

        const std::int64_t start = SteadyTickCount();
        EXPECT_EQ(downloader.DownloadToFile(server.Url("/app.exe"), path, {}, resumeOffset), c.result);
        EXPECT_LT(SteadyTickCount() - start, kCaseBoundMs);

        const std::string file = ReadTestFile(path);
        if (c.filePrefix) {
            EXPECT_TRUE(!file.empty() && file.size() < c.file.size() &&
                        c.file.compare(0, file.size(), file) == 0)
                << file.size() << " bytes";
        } else {
            // Compared as a flag: a failure must not print 300000 bytes.
            EXPECT_TRUE(file == c.file) << file.size() << " bytes, " << c.file.size() << " expected";
        }
        EXPECT_EQ(ReadTestFile(ResumeRecordPath(path)), c.recordText);

        const std::vector<ReceivedRequest> requests = server.Requests();
        EXPECT_EQ(requests.size(), c.requests);
        // A part is continued only with the validator of the version it came from.
        if (c.record && !c.record->validator.empty() && !requests.empty()) {
            EXPECT_NE(requests[0].bytes.find("\r\nIf-Range: " + c.record->validator + "\r\n"),
                      std::string::npos);
        }
        if (requests.size() > 1) {
            EXPECT_EQ(requests.back().bytes.find("Range"), std::string::npos);
        }
    }
}

// The updater as a whole: a part left by a run against one release of the file, continued by a
// run after the server received the next release, installs the new release whole.
struct TwoRunsCase {
    const char* name;
    std::string validatorsV1;
    std::string validatorsV2;
    bool digestGiven;
    std::size_t secondRunRequests;
};

TEST(HostileDownload, AFileChangedBetweenTwoRunsIsInstalledWhole) {
    const std::string v1 = SampleBody(kFileSize);
    const std::string v2 = OtherRelease(v1);
    const TwoRunsCase cases[] = {
        {"ETag, If-Range ignored", "ETag: \"v1\"\r\n", "ETag: \"v2\"\r\n", false, 2},
        {"Last-Modified only", "Last-Modified: Mon, 01 Dec 2025 08:00:00 GMT\r\n",
         "Last-Modified: Sat, 12 Dec 2026 08:00:00 GMT\r\n", false, 2},
        // Nothing tells the releases apart but the digest: the joined file fails it, and the
        // whole file is fetched once more.
        {"neither validator, digest given", "", "", true, 2},
    };
    for (const TwoRunsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestDirectory directory;
        // The first run meets a stall; the second a server that answers at once.
        HttpClientTransport impatient(kShortIdle);
        HttpClientTransport patient(kPatient);
        std::vector<std::string> started;
        const auto start = [&started](const std::string& path) { started.push_back(path); };
        UpdateServices firstRun{impatient, SystemInstallOperations(), start, [](int) {}};
        UpdateServices secondRun{patient, SystemInstallOperations(), start, [](int) {}};
        class SilentView final : public UpdaterView {
            void ShowProgress(const std::string&, int) override {}
            void ShowStatus(const std::string&) override {}
            void ShowFailure(const std::string&) override {}
        } view;

        // The first run stalls after a third of the first release.
        LoopbackServer first(StallAfter(
            HttpReply("200 OK", c.validatorsV1 + "Content-Length: " + std::to_string(kFileSize) + "\r\n",
                      v1.substr(0, kPartSize))));
        const UpdateJob firstJob = MakeUpdateJob("app", first.Url("/app.exe"), directory.Path());
        WriteTestFile(firstJob.targetPath, "old program");
        EXPECT_EQ(RunUpdate(firstJob, view, firstRun), UpdateOutcome::kDownloadFailed);
        EXPECT_EQ(ReadTestFile(firstJob.tempPath).size(), kPartSize);

        LoopbackServer second(FileServer(v2, c.validatorsV2));
        const std::string fragment = c.digestGiven ? "#sha256=" + DigestToHex(*Sha256Of(v2)) : "";
        const UpdateJob secondJob = MakeUpdateJob("app", second.Url("/app.exe") + fragment, directory.Path());
        ASSERT_EQ(secondJob.tempPath, firstJob.tempPath);
        EXPECT_EQ(RunUpdate(secondJob, view, secondRun), UpdateOutcome::kInstalled);
        EXPECT_TRUE(ReadTestFile(secondJob.targetPath) == v2);
        EXPECT_FALSE(TestFileExists(secondJob.tempPath));
        EXPECT_FALSE(TestFileExists(ResumeRecordPath(secondJob.tempPath)));
        EXPECT_EQ(started, std::vector<std::string>{secondJob.targetPath});
        EXPECT_EQ(second.Requests().size(), c.secondRunRequests);
    }
}

}  // namespace
}  // namespace pellmar::testing
