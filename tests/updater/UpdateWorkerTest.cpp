// The whole work of the updater against a real HTTP server: download, check, install, start.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shared/Files.h"
#include "shared/KeyText.h"
#include "shared/UpdateSignature.h"
#include "tests/updater/LoopbackDownloadTest.h"
#include "updater/UpdateWorker.h"

namespace pellmar::testing {
namespace {

// Remembers what the window would have shown, in order.
class RecordingView final : public UpdaterView {
  public:
    // Records only the bar position as an event and keeps the latest text apart, since the text
    // carries a speed that varies from run to run.
    void ShowProgress(const std::string& text, int barPosition) override {
        events.push_back("progress " + std::to_string(barPosition));
        lastProgressText = text;
    }
    void ShowStatus(const std::string& text) override { events.push_back("status " + text); }
    void ShowFailure(const std::string& text) override { events.push_back("failure " + text); }

    std::vector<std::string> events;
    std::string lastProgressText;
};

// Fails every operation, as when the old program holds its file and the directory is closed.
class LockedFiles final : public InstallOperations {
  public:
    // Every method reports failure and Pause does nothing, so a retrying move uses up its tries
    // without waiting.
    bool RenameReplacing(const std::string&, const std::string&) override { return false; }
    CheckedRename RenameIfDigestMatches(const std::string&, const std::string&,
                                        const Sha256Digest&) override {
        return CheckedRename::kNotRenamed;
    }
    bool CopyToNewFile(const std::string&, const std::string&) override { return false; }
    bool Remove(const std::string&) override { return false; }
    void Pause(int) override {}
};

// The fixture's argument 500000 is the size of body_, which the progress text shows as 0.48 MB
// (500000 / 1048576 = 0.4768); each test starts with a target file holding "old program".
class UpdateWorkerTest : public LoopbackDownloadTest {
  protected:
    UpdateWorkerTest() : LoopbackDownloadTest(500000) { WriteTestFile(job().targetPath, "old program"); }

    // The job for application "app" in the test directory downloads the server's address, with an
    // optional fragment such as "#sha256=..." appended.
    UpdateJob job(const std::string& fragment = "") const {
        return MakeUpdateJob("app", server_.Url() + fragment, directory_.Path());
    }

    // Runs the update with the fixture's transport and the given file operations; starting a
    // program and sleeping are replaced by functions that only record the path or the
    // milliseconds.
    UpdateOutcome Run(const UpdateJob& job, InstallOperations& files = SystemInstallOperations()) {
        UpdateServices services{transport_, files,
                                [this](const std::string& path) { started_.push_back(path); },
                                [this](int ms) { slept_.push_back(ms); }};
        services.moveRetry = {2, 1};
        // Failures go to Pellmar.log in the test directory, which the logging tests read back.
        services.failureLog = failureLog_;
        return RunUpdate(job, view_, services);
    }

    RecordingView view_;
    FailureLog failureLog_ = FailureLog::ToFile(directory_.File("Pellmar.log"));
    std::vector<std::string> started_;
    std::vector<int> slept_;
};

TEST_F(UpdateWorkerTest, ReplacesTheProgramAndStartsIt) {
    const UpdateJob update = job();
    EXPECT_EQ(Run(update), UpdateOutcome::kInstalled);
    EXPECT_TRUE(ReadTestFile(update.targetPath) == body_);
    EXPECT_FALSE(TestFileExists(update.tempPath));
    EXPECT_EQ(started_, std::vector<std::string>{update.targetPath});
    // A successful run asks the recording sleep function for exactly one pause, of 500 ms.
    EXPECT_EQ(slept_, std::vector<int>{500});
    // The last progress shows the whole file before the final text replaces it.
    ASSERT_GE(view_.events.size(), 2u);
    EXPECT_EQ(view_.events[view_.events.size() - 2], "progress 10000");
    EXPECT_EQ(view_.events.back(), std::string("status ") + "更新完成，将自动运行新版。。。");
    // Only the prefix is compared, because the speed that follows depends on timing.
    EXPECT_EQ(view_.lastProgressText.rfind("文件大小：0.48 MB    已下载：0.48 MB\r\n\r\n下载速度：", 0), 0u);
}

TEST_F(UpdateWorkerTest, InstallsUnderTheNameWhenNoProgramIsThere) {
    const UpdateJob update = job();
    ::unlink(update.targetPath.c_str());
    // With no old program in place, the install still succeeds under the target name.
    EXPECT_EQ(Run(update), UpdateOutcome::kInstalled);
    EXPECT_TRUE(ReadTestFile(update.targetPath) == body_);
}

TEST_F(UpdateWorkerTest, ContinuesTheDownloadOfAnEarlierRun) {
    const UpdateJob update = job();
    WriteTestFile(update.tempPath, body_.substr(0, 123456));
    // The partial file and its resume record stand for an earlier run that stopped after 123456
    // bytes.
    WriteResumeRecord(update.tempPath, {"", false, body_.size()});
    EXPECT_EQ(Run(update), UpdateOutcome::kInstalled);
    EXPECT_TRUE(ReadTestFile(update.targetPath) == body_);
    // The last request must ask for the rest, starting at byte 123456, with no space after the
    // colon.
    EXPECT_NE(server_.Requests().back().find("\r\nRange:bytes=123456-\r\n"), std::string::npos);
}

TEST_F(UpdateWorkerTest, AMissingFileOnTheServerInstallsNothing) {
    ServerBehaviour missing;
    missing.forcedStatus = 404;
    server_.SetBehaviour(missing);
    const UpdateJob update = job();
    // The forced 404 comes with an error page as its body. That page must not be installed or kept
    // as a partial download, and the view gets the failure alone, with no progress.
    EXPECT_EQ(Run(update), UpdateOutcome::kDownloadFailed);
    EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
    EXPECT_FALSE(TestFileExists(update.tempPath));
    EXPECT_EQ(view_.events,
              std::vector<std::string>{std::string("failure ") + "下载文件出错，软件升级失败。"});
    EXPECT_TRUE(started_.empty());
}

// Pellmar's failure log: a download that fails leaves one line with the address and the
// reason; an update that succeeds leaves none.
TEST_F(UpdateWorkerTest, AFailedDownloadLeavesOneLineInTheFailureLog) {
    const UpdateJob unreachable = MakeUpdateJob("app", UnreachableUrl(), directory_.Path());
    // Nothing listens on the port of UnreachableUrl, so the connection is refused.
    EXPECT_EQ(Run(unreachable), UpdateOutcome::kDownloadFailed);
    const std::string log = ReadTestFile(failureLog_.Path());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(" download of " + unreachable.downloadAddress + ": result -2: no usable answer"),
              std::string::npos)
        << log;
    // The transport's code of the refused connection.
    EXPECT_NE(log.find("), error "), std::string::npos) << log;

    const UpdateJob update = job();
    EXPECT_EQ(Run(update), UpdateOutcome::kInstalled);
    // The failed run wrote one line, and the successful run after it leaves the log byte for byte
    // the same.
    EXPECT_EQ(ReadTestFile(failureLog_.Path()), log);
}

// A download file that cannot be created says which call failed and why.
TEST_F(UpdateWorkerTest, ADownloadFileThatCannotBeCreatedIsLoggedWithTheCallThatFailed) {
    // The directory "missing" does not exist, so the download file inside it cannot be created.
    const UpdateJob update = MakeUpdateJob("app", job().downloadAddress, directory_.File("missing"));
    EXPECT_EQ(Run(update), UpdateOutcome::kDownloadFailed);
    const std::string log = ReadTestFile(failureLog_.Path());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(": result -3: the local file cannot be opened or created, "), std::string::npos)
        << log;
    // CreateFileW on Windows, open elsewhere; either way with the system's code.
    EXPECT_TRUE(log.find(", CreateFileW: error ") != std::string::npos ||
                log.find(", open: error ") != std::string::npos)
        << log;
}

TEST_F(UpdateWorkerTest, AnEmptyAnswerIsNoProgramAndInstallsNothing) {
    // This server answers 200 with an empty body, which counts as a failed download rather than as
    // an empty program.
    TestHttpServer empty("");
    const UpdateJob update = MakeUpdateJob("app", empty.Url(), directory_.Path());
    EXPECT_EQ(Run(update), UpdateOutcome::kDownloadFailed);
    EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
    EXPECT_FALSE(TestFileExists(update.tempPath));
    EXPECT_EQ(view_.events.back(), std::string("failure ") + "下载文件出错，软件升级失败。");
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateWorkerTest, ABrokenConnectionKeepsThePartForTheNextRun) {
    ServerBehaviour cut;
    // The server sends 200000 bytes and closes. Those bytes are kept, and the second run, with the
    // default behaviour, finishes from there and installs.
    cut.dropAfter = 200000;
    server_.SetBehaviour(cut);
    const UpdateJob update = job();
    EXPECT_EQ(Run(update), UpdateOutcome::kDownloadFailed);
    EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
    EXPECT_EQ(ReadTestFile(update.tempPath).size(), 200000u);

    server_.SetBehaviour({});
    EXPECT_EQ(Run(update), UpdateOutcome::kInstalled);
    EXPECT_TRUE(ReadTestFile(update.targetPath) == body_);
}

TEST_F(UpdateWorkerTest, AMatchingDigestIsInstalledAndNeverSent) {
    const UpdateJob update = job("#sha256=" + DigestToHex(*Sha256Of(body_)));
    EXPECT_EQ(Run(update), UpdateOutcome::kInstalled);
    EXPECT_TRUE(ReadTestFile(update.targetPath) == body_);
    // The request line starts with the bare path, so the "#sha256=" fragment never reaches the
    // server.
    EXPECT_EQ(server_.Requests().back().rfind("GET /app.exe HTTP/1.1\r\n", 0), 0u);
}

TEST_F(UpdateWorkerTest, ADigestMismatchDeletesTheDownloadAndKeepsTheOldProgram) {
    for (const std::string& fragment :
         {"#sha256=" + DigestToHex(*Sha256Of("something else")), std::string("#sha256=not-a-digest")}) {
        // The view is cleared each round so that its last event belongs to this run. Both a wrong
        // digest and one that does not parse give kDigestMismatch and delete the download.
        view_.events.clear();
        const UpdateJob update = job(fragment);
        EXPECT_EQ(Run(update), UpdateOutcome::kDigestMismatch) << fragment;
        EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
        EXPECT_FALSE(TestFileExists(update.tempPath));
        EXPECT_EQ(view_.events.back(), std::string("failure ") + "文件校验出错，软件升级失败。");
        EXPECT_TRUE(started_.empty());
    }
}

TEST_F(UpdateWorkerTest, ARequiredDigestThatIsMissingRefusesBeforeAnyDownload) {
    // As Pellmar does when built with the author's key and given a URL without a digest.
    UpdateJob update = job();
    update.digestRequired = true;
    // A required digest that the job lacks is refused before any request, so the server has seen
    // nothing and no temporary file appears.
    EXPECT_EQ(Run(update), UpdateOutcome::kDigestMismatch);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
    EXPECT_FALSE(TestFileExists(update.tempPath));
    EXPECT_EQ(view_.events,
              std::vector<std::string>{std::string("failure ") + "文件校验出错，软件升级失败。"});
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateWorkerTest, AnAlreadyCompleteDownloadIsCheckedAndInstalled) {
    // A run whose move failed left the whole file; the server answers the range with 416.
    const UpdateJob update = job("#sha256=" + DigestToHex(*Sha256Of(body_)));
    // The whole body is already in the temporary file, with no resume record written beside it.
    WriteTestFile(update.tempPath, body_);
    EXPECT_EQ(Run(update), UpdateOutcome::kInstalled);
    EXPECT_TRUE(ReadTestFile(update.targetPath) == body_);
}

TEST_F(UpdateWorkerTest, AProgramThatCannotBeReplacedStays) {
    LockedFiles locked;
    const UpdateJob update = job();
    // With every file operation failing, the outcome is kMoveFailed; the old program stays, and
    // the complete download remains in the temporary file for a later run.
    EXPECT_EQ(Run(update, locked), UpdateOutcome::kMoveFailed);
    EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
    EXPECT_TRUE(ReadTestFile(update.tempPath) == body_);
    EXPECT_EQ(view_.events.back(), std::string("failure ") + "复制文件出错，软件升级失败。");
    EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateWorkerTest, RealFilesAreReplacedWithoutALeftover) {
    const UpdateJob update = job();
    WriteTestFile(update.tempPath, "new program");
    EXPECT_EQ(MoveIntoPlace(update.tempPath, update.targetPath, SystemInstallOperations()),
              MoveResult::kMoved);
    EXPECT_EQ(ReadTestFile(update.targetPath), "new program");
    EXPECT_FALSE(TestFileExists(update.tempPath));
    // MoveIntoPlace with the real operations leaves neither the temporary file nor a file named
    // after the target with ".new" added.
    EXPECT_FALSE(TestFileExists(update.targetPath + ".new"));
}

TEST_F(UpdateWorkerTest, TheRealCopyMakesAnIdenticalNewFile) {
    const std::string source = directory_.File("source");
    WriteTestFile(source, body_);
    WriteTestFile(directory_.File("copy"), "leftover of an earlier run");
    // An existing destination is replaced with an identical copy; a missing source fails and
    // creates no destination.
    EXPECT_TRUE(SystemInstallOperations().CopyToNewFile(source, directory_.File("copy")));
    EXPECT_TRUE(ReadTestFile(directory_.File("copy")) == body_);
    EXPECT_FALSE(
        SystemInstallOperations().CopyToNewFile(directory_.File("absent"), directory_.File("copy2")));
    EXPECT_FALSE(TestFileExists(directory_.File("copy2")));
}

// With the author's key the updater decides from the signature itself, not from whoever started
// it: only an address signed for this application and the version it names is downloaded.
TEST_F(UpdateWorkerTest, WithTheAuthorsKeyOnlyASignedAddressIsDownloaded) {
    const std::optional<P256KeyPair> key = GenerateP256KeyPair();
    ASSERT_TRUE(key);
    const Sha256Digest digest = *Sha256Of(body_);
    // Builds the fragment from the digest of body_ and a signature over name, version and that
    // digest, made with the freshly generated key.
    const auto signedFor = [&](const std::string& name, const std::string& version) {
        return UpdateFragmentText(digest, *SignUpdate(*key, name, version, digest));
    };
    struct Case {
        const char* name;
        std::string fragment;
        UpdateOutcome outcome;
    } cases[] = {
        {"signed for this application", signedFor("app", "1.6") + "&version=1.6", UpdateOutcome::kInstalled},
        // The trap: a foreign address with the right digest, as a caller can always give.
        {"a matching digest without a signature", "#sha256=" + DigestToHex(digest) + "&version=1.6",
         UpdateOutcome::kNotVerified},
        {"signed for another application", signedFor("other", "1.6") + "&version=1.6",
         UpdateOutcome::kNotVerified},
        {"a version that was not signed", signedFor("app", "1.6") + "&version=1.7",
         UpdateOutcome::kNotVerified},
        {"no version", signedFor("app", "1.6"), UpdateOutcome::kNotVerified},
    };
    for (const Case& c : cases) {
        // The target is rewritten each round because the signed case replaces it; requests counts
        // what the server saw before this run, so a refused case must add none.
        WriteTestFile(job().targetPath, "old program");
        view_.events.clear();
        const std::size_t requests = server_.Requests().size();
        UpdateJob update = job(c.fragment);
        update.publicKey = PublicKeyText(key->publicKey);
        // The job carries the public key in text form and demands a digest, so the signature
        // decides the outcome.
        update.digestRequired = true;
        EXPECT_EQ(Run(update), c.outcome) << c.name;
        if (c.outcome == UpdateOutcome::kInstalled) {
            EXPECT_TRUE(ReadTestFile(update.targetPath) == body_) << c.name;
            continue;
        }
        EXPECT_EQ(server_.Requests().size(), requests) << c.name;
        EXPECT_EQ(ReadTestFile(update.targetPath), "old program") << c.name;
        EXPECT_EQ(view_.events,
                  std::vector<std::string>{std::string("failure ") + "无法验证软件更新信息，软件升级失败。"})
            << c.name;
    }
    // At least one refused case left the signature-mismatch reason in the failure log.
    EXPECT_NE(ReadTestFile(failureLog_.Path())
                  .find("the signature does not match this key, name, version and digest"),
              std::string::npos);
}

// A second updater for the same program, while the first still writes the download: it cannot
// open the download, so it never writes into it nor installs it, and the first one's bytes stay
// whole.
TEST_F(UpdateWorkerTest, ASecondUpdaterCannotWriteTheDownloadTheFirstHolds) {
    const UpdateJob update = job("#sha256=" + DigestToHex(*Sha256Of(body_)));
    // The first holder opens the download exclusively and writes 1000 bytes; the worker then
    // cannot open it, so it fails the download without installing.
    std::optional<AppendFile> first = AppendFile::OpenExclusive(update.tempPath, 0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->Append(body_.substr(0, 1000)));
    EXPECT_EQ(Run(update), UpdateOutcome::kDownloadFailed);
    EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
    // The first holder finishes writing, and a file equal to body_ shows that the second run
    // neither wrote into it nor truncated it.
    ASSERT_TRUE(first->Append(body_.substr(1000)));
    ASSERT_TRUE(first->FlushAndClose());
    EXPECT_TRUE(ReadTestFile(update.tempPath) == body_);
}

// Without the author's key, an updater that knows the program's server asks it first: an address
// the server does not announce, or a server that cannot be asked, downloads nothing.
TEST_F(UpdateWorkerTest, WithoutAKeyTheServerMustAnnounceTheAddress) {
    for (const ServerAnswer answer :
         {ServerAnswer::kNotAnnounced, ServerAnswer::kNoAnswer, ServerAnswer::kAnnounced}) {
        // The target is restored each round because the announced case installs the new program.
        WriteTestFile(job().targetPath, "old program");
        view_.events.clear();
        const std::size_t requests = server_.Requests().size();
        const UpdateJob update = job();
        std::vector<std::string> asked;
        UpdateServices services{transport_, SystemInstallOperations(), [](const std::string&) {}, [](int) {}};
        // The injected check records the update URL it is asked about and returns the answer under
        // test.
        services.askServer = [&](const UpdateJob& j) {
            asked.push_back(j.updateUrl);
            return answer;
        };
        const UpdateOutcome outcome = RunUpdate(update, view_, services);
        // Each run asks the server exactly once, about the job's updateUrl.
        EXPECT_EQ(asked, std::vector<std::string>{update.updateUrl});
        if (answer == ServerAnswer::kAnnounced) {
            EXPECT_EQ(outcome, UpdateOutcome::kInstalled);
            EXPECT_TRUE(ReadTestFile(update.targetPath) == body_);
            continue;
        }
        EXPECT_EQ(outcome, UpdateOutcome::kNotVerified);
        // When the address is not announced or no answer comes, the outcome is kNotVerified and no
        // download request reaches the server.
        EXPECT_EQ(server_.Requests().size(), requests);
        EXPECT_EQ(ReadTestFile(update.targetPath), "old program");
    }
}

}  // namespace
}  // namespace pellmar::testing
