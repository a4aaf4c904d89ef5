// The C interface of include/pellmar.h over the engine beside it: the query, the start-up
// decision, the trust in signed updates and the hand-off. Every
// entry point catches what the C++ library might throw (allocation failure), so nothing crosses
// into the caller.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "include/pellmar.h"
#include "library/LibraryPlatform.h"
#include "library/RecordFill.h"
#include "library/RecordQuery.h"
#include "library/StartupCheck.h"
#include "library/UpdateTrust.h"
#include "library/UpdaterHandOff.h"
#include "shared/CheckinHeader.h"
#include "shared/FailureLog.h"
#include "shared/Files.h"
#include "shared/SoftwareRecord.h"
#include "shared/Text.h"
#include "shared/UpdateQuery.h"
#include "shared/UpdateSignature.h"
#include "shared/UpdaterPlacement.h"
#include "shared/UpdaterSettings.h"
#include "updater/InstallRecovery.h"

namespace pellmar::library {
namespace {

constexpr char kDefaultServerAddress[] = "http://127.0.0.1";

std::string TextOr(const char* text, std::string_view fallback) {
    return text && *text ? std::string(text) : std::string(fallback);
}

// The library's failure log: "<program>.log" in the user's Pellmar folder, named after the
// program's file without its extension (client-shell.exe writes client-shell.log). The C
// interface has no handle of its own that could carry it, and calls from several threads must
// share its one lock, so it is kept once per process; it is made at the first failure, so that a
// program that meets none never creates the folder.
//
// The process that runs with administrator rights for an update (ElevatedUpdate) writes its log
// beside the program instead, in the folder that only administrators can write: in the user's
// folder a link planted by the user could lead its writes elsewhere.
const FailureLog& Log() {
    static const FailureLog log =
        StartedWithArgument(kElevatedUpdateArgument)
            ? FailureLog::ToFile(
                  JoinPath(ExecutableDirectory(), FileNameBeforeLastDot(ExecutablePath()) + ".log"))
            : FailureLog::ForUser(FileNameBeforeLastDot(ExecutablePath()));
    return log;
}

// The settings with their defaults filled in.
struct Resolved {
    std::string serverAddress;
    std::string port;
    std::string applicationName;
    std::string password;
    int timeoutMilliseconds = kDefaultQueryTimeoutMilliseconds;
    std::string channel;  // empty: the default channel
    RecordContext record;
};

// The settings as the first release's header declared them, before recordSize, and as the second
// declared them, before channel.
constexpr unsigned int kFirstSettingsSize = offsetof(PellmarSettings, recordSize);
constexpr unsigned int kSecondSettingsSize = offsetof(PellmarSettings, channel);

bool IsValid(const PellmarSettings* settings) {
    if (!settings || !settings->currentVersion) {
        return false;
    }
    if (settings->size == sizeof(PellmarSettings)) {
        return !settings->channel || !*settings->channel || IsChannelName(settings->channel);
    }
    return settings->size == kSecondSettingsSize || settings->size == kFirstSettingsSize;
}

// How much of the caller's record exists: a caller built with the first header passes the
// shorter settings and has the shorter record; one built with a later header names its record's
// size, and a size that no header declared is taken for the first one.
std::size_t CallersRecordSize(const PellmarSettings& settings) {
    if (settings.size >= kSecondSettingsSize &&
        (settings.recordSize == sizeof(PellmarRecord) || settings.recordSize == kSecondReleaseRecordSize)) {
        return settings.recordSize;
    }
    return kFirstReleaseRecordSize;
}

Resolved Resolve(const PellmarSettings& settings) {
    Resolved resolved;
    resolved.serverAddress = TextOr(settings.serverAddress, kDefaultServerAddress);
    resolved.port = TextOr(settings.port, kDefaultServerPortText);
    resolved.applicationName = FileNameBeforeFirstDot(TextOr(settings.applicationName, ExecutablePath()));
    resolved.password = TextOr(settings.password, kDefaultNetworkPassword);
    if (settings.timeoutMilliseconds != 0) {
        resolved.timeoutMilliseconds = static_cast<int>(
            std::min<unsigned int>(settings.timeoutMilliseconds, kMaxQueryTimeoutMilliseconds));
    }
    resolved.record.currentVersion = settings.currentVersion;
    resolved.record.trust = {TextOr(settings.publicKey, ""), resolved.applicationName};
    resolved.record.recordSize = CallersRecordSize(settings);
    if (settings.size == sizeof(PellmarSettings)) {
        resolved.channel = TextOr(settings.channel, "");
    }
    return resolved;
}

// The start-up check (the query, with a failure written to the log, and the
// decision), with the forced update withdrawn when it may not be offered.
StartupCheckResult RunCheck(const Resolved& resolved) {
    return WithTrustedForcedUpdate(
        RunStartupCheck(resolved.serverAddress, resolved.port, resolved.applicationName,
                        resolved.record.currentVersion, resolved.password, resolved.timeoutMilliseconds,
                        Log(), resolved.channel),
        resolved.record.trust);
}

// Writes the updater beside the program and starts it with the rights this process has:
// PELLMAR_EXIT, or PELLMAR_ERROR_UPDATER (the user told) when it could not be written or
// started.
int StartUpdaterBesideProgram(const Resolved& resolved, const std::string& recordUrl,
                              const std::string& version, bool forcedUpdate) {
    // With the author's key the updater checks the signature itself: it learns the name and the
    // version that the signature covers from the address's fragment, where clients that do not
    // know them ignore them.
    const std::string updateUrl =
        resolved.record.trust.publicKey.empty()
            ? recordUrl
            : WithSignedNameAndVersion(TrimSpaces(recordUrl), resolved.applicationName, version);
    // The updater learns the author's key and how to ask the server from its own image, where
    // whoever starts it cannot change them.
    const std::optional<std::string> filledImage = WithUpdaterSettings(
        CarriedUpdater(), UpdaterSettings{resolved.record.trust.publicKey, resolved.serverAddress,
                                          resolved.port, resolved.password, resolved.applicationName});
    const std::string_view image = filledImage ? std::string_view(*filledImage) : CarriedUpdater();
    const UpdaterLaunch launch =
        PrepareUpdaterLaunch(updateUrl, image, ExecutablePath(), ExecutableDirectory());
    // An updater that cannot be written or started means going on with this version, never a
    // program that ends at every start.
    if (launch.file == UpdaterFileState::kFailed) {
        Log().Write("writing the updater " + launch.updaterPath, LastFileFailure());
    } else {
        long long error = 0;
        if (StartUpdater(launch.updaterPath, launch.parameters, error)) {
            return PELLMAR_EXIT;
        }
        Log().WriteSystemError("starting the updater " + launch.updaterPath, error);
    }
    const HandOffFailureNotice notice = UpdaterUnavailableNotice(forcedUpdate);
    ShowHandOffFailure(notice.title, notice.text);
    return PELLMAR_ERROR_UPDATER;
}

// Hands the update over to the updater. Where the program's folder is writable the updater is
// written beside the program and started (StartUpdaterBesideProgram). Otherwise nothing that
// the user can write is run with administrator rights: the program's own file, which an
// administrator installed in a folder the user cannot write, is started again asking for those
// rights, with the argument kElevatedUpdateArgument and nothing else; that process asks the
// server itself (ElevatedUpdate). When the start fails the user is told why and the result is
// PELLMAR_EXIT for a forced update the user declined (a forced update ends the program),
// PELLMAR_ERROR_NOT_ELEVATED otherwise.
int HandOff(const Resolved& resolved, const std::string& recordUrl, const std::string& version,
            bool forcedUpdate) {
    if (IsDirectoryWritable(ExecutableDirectory())) {
        return StartUpdaterBesideProgram(resolved, recordUrl, version, forcedUpdate);
    }
    bool refusedByUser = false;
    long long error = 0;
    if (StartProgramElevated(kElevatedUpdateArgument, refusedByUser, error)) {
        return PELLMAR_EXIT;
    }
    Log().WriteSystemError("starting " + ExecutablePath() + " with administrator rights to update it", error);
    const HandOffFailureNotice notice = HandOffFailureNoticeFor(forcedUpdate, refusedByUser);
    ShowHandOffFailure(notice.title, notice.text);
    return notice.endProgram ? PELLMAR_EXIT : PELLMAR_ERROR_NOT_ELEVATED;
}

// FillRecord, with a refused record written to the log.
int Fill(const Resolved& resolved, const RecordQueryResult& reply, PellmarRecord& record) {
    std::string refusal;
    const int result = FillRecord(reply, resolved.record, record, &refusal);
    if (result != PELLMAR_OK) {
        Log().Write("update record from " + ServerUrl(resolved.serverAddress, resolved.port), refusal);
    }
    return result;
}

// The process that HandOff started with administrator rights. It believes nothing of its
// command line but the argument: it asks the server itself, takes only an update that
// PellmarStartUpdate would hand over (newer, with a URL, signed when a key is set), writes the
// updater beside the program, in the folder that only administrators can write, and starts it
// with the same rights. It never goes on to the program's window: always PELLMAR_EXIT.
int ElevatedUpdate(const Resolved& resolved) {
    LoadLibrariesFromTheSystemOnly();
    Resolved whole = resolved;
    whole.record.recordSize = sizeof(PellmarRecord);
    PellmarRecord record{};
    const int filled = Fill(whole, RunCheck(whole).reply, record);
    const std::string version(record.version, strnlen(record.version, sizeof record.version));
    const std::string url(record.updateUrl, strnlen(record.updateUrl, sizeof record.updateUrl));
    int refusal = PELLMAR_OK;
    if (filled != PELLMAR_OK || !record.hasRecord ||
        !IsNewerVersion(version, resolved.record.currentVersion) || url.empty()) {
        refusal = PELLMAR_ERROR_NO_UPDATE;
    } else if (!MayOfferUpdate(resolved.record.trust, version, url)) {
        refusal = PELLMAR_ERROR_NOT_VERIFIED;
    }
    if (refusal != PELLMAR_OK) {
        Log().Write("update with administrator rights",
                    "the server announces no update that may be installed");
        ShowHandOffFailure(kHandOffNoticeTitle, PellmarErrorText(refusal));
        return PELLMAR_EXIT;
    }
    // The rights were asked for but not given (the platform started the program as the user):
    // the user is told so, as the updater would.
    if (!IsDirectoryWritable(ExecutableDirectory())) {
        Log().Write("update with administrator rights",
                    "the program's folder " + ExecutableDirectory() + " cannot be written");
        ShowHandOffFailure(kHandOffNoticeTitle, kNoAdministratorRightsText);
        return PELLMAR_EXIT;
    }
    StartUpdaterBesideProgram(resolved, url, version, false);
    return PELLMAR_EXIT;
}

int Check(const PellmarSettings* settings, PellmarRecord* record) {
    if (!IsValid(settings) || !record) {
        return PELLMAR_ERROR_ARGUMENT;
    }
    const Resolved resolved = Resolve(*settings);
    return Fill(resolved, RunCheck(resolved).reply, *record);
}

// How long the start waits for the install's lock; the updater holds it only while it moves
// files, and a program started by hand meanwhile leaves the journal to it.
constexpr long long kInstallLockWaitMs = 1000;

// This start settles what an update left in the program's folder: an install's old files go,
// since this is the good start the updater waits for, and an install that a kill or a power
// loss cut short is undone (updater/InstallRecovery.h).
void SettleLastUpdate() {
    const std::string program = ExecutablePath();
    SettleInterruptedInstall(MakeInstallLayout(ExecutableDirectory(), ClientNameForUpdater(program)),
                             kInstallLockWaitMs, Log());
}

int Startup(const PellmarSettings* settings, PellmarRecord* record) {
    if (!IsValid(settings)) {
        return PELLMAR_ERROR_ARGUMENT;
    }
    SettleLastUpdate();
    const Resolved resolved = Resolve(*settings);
    if (StartedWithArgument(kElevatedUpdateArgument)) {
        return ElevatedUpdate(resolved);
    }
    const StartupCheckResult check = RunCheck(resolved);
    const int filled = record ? Fill(resolved, check.reply, *record) : PELLMAR_OK;
    if (!check.forcedUpdateUrl) {
        return filled;
    }
    // Whatever the answer, a forced update ends the program, unless the update could not be
    // handed over at all (the updater could not be written or started, or administrator rights
    // could not be asked for): the user, who was told, then goes on with this version.
    if (AskForcedUpdate()) {
        const int handedOff = HandOff(resolved, *check.forcedUpdateUrl, check.announcedVersion, true);
        if (handedOff == PELLMAR_ERROR_NOT_ELEVATED || handedOff == PELLMAR_ERROR_UPDATER) {
            return filled;
        }
    }
    return PELLMAR_EXIT;
}

int StartUpdate(const PellmarSettings* settings, const PellmarRecord* record) {
    if (!IsValid(settings) || !record) {
        return PELLMAR_ERROR_ARGUMENT;
    }
    const Resolved resolved = Resolve(*settings);
    if (StartedWithArgument(kElevatedUpdateArgument)) {
        return ElevatedUpdate(resolved);
    }
    // Decided afresh from the fields, so that a record changed by the caller is not trusted.
    const std::string version(record->version, strnlen(record->version, sizeof record->version));
    const std::string url(record->updateUrl, strnlen(record->updateUrl, sizeof record->updateUrl));
    if (!IsNewerVersion(version, resolved.record.currentVersion) || url.empty()) {
        return PELLMAR_ERROR_NO_UPDATE;
    }
    if (!MayOfferUpdate(resolved.record.trust, version, url)) {
        return PELLMAR_ERROR_NOT_VERIFIED;
    }
    return HandOff(resolved, url, version, false);
}

// Runs an entry point with nothing thrown across the boundary.
template <typename Function>
int Guarded(Function function) {
    try {
        return function();
    } catch (const std::bad_alloc&) {
        return PELLMAR_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return PELLMAR_ERROR_ARGUMENT;
    }
}

}  // namespace
}  // namespace pellmar::library

using namespace pellmar::library;

extern "C" {

int PELLMAR_CALL PellmarCheck(const PellmarSettings* settings, PellmarRecord* record) {
    return Guarded([&] { return Check(settings, record); });
}

int PELLMAR_CALL PellmarStartup(const PellmarSettings* settings, PellmarRecord* record) {
    return Guarded([&] { return Startup(settings, record); });
}

int PELLMAR_CALL PellmarStartUpdate(const PellmarSettings* settings, const PellmarRecord* record) {
    return Guarded([&] { return StartUpdate(settings, record); });
}

const char* PELLMAR_CALL PellmarVersion(void) {
    return PELLMAR_LIBRARY_VERSION;
}

const char* PELLMAR_CALL PellmarErrorText(int code) {
    switch (code) {
        case PELLMAR_OK:
            return "完成。";
        case PELLMAR_EXIT:
            return "软件升级已经开始，请退出程序。";
        case PELLMAR_ERROR_ARGUMENT:
            return "参数错误。";
        case PELLMAR_ERROR_NO_UPDATE:
            return "没有可用的软件更新。";
        case PELLMAR_ERROR_NOT_VERIFIED:
            return "无法验证软件更新信息，软件升级失败。";
        case PELLMAR_ERROR_UPDATER:
            return "无法启动软件更新工具。";
        case PELLMAR_ERROR_OUT_OF_MEMORY:
            return "内存不足。";
        case PELLMAR_ERROR_NOT_ELEVATED:
            return "软件升级需要管理员权限，没有获得。";
        case PELLMAR_ERROR_TEXT_TOO_LONG:
            return "服务器发来的软件更新信息过长，无法接收。";
        default:
            return "未知错误。";
    }
}

}  // extern "C"
