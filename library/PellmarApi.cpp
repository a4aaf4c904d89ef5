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
#include "shared/UpdaterPlacement.h"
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
const FailureLog& Log() {
    static const FailureLog log = FailureLog::ForUser(FileNameBeforeLastDot(ExecutablePath()));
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

// Hands the update over to the updater. Where the program's folder is writable the updater is
// written beside the program and opened: PELLMAR_EXIT, or PELLMAR_ERROR_UPDATER when it did
// not start. Otherwise it is written into the per-user folder and started asking for
// administrator rights (shared/UpdaterPlacement.h); when that fails the user is told why and
// the result is PELLMAR_EXIT for a forced update the user declined (a forced update ends the
// program), PELLMAR_ERROR_NOT_ELEVATED otherwise.
int HandOff(const std::string& updateUrl, bool forcedUpdate) {
    const std::string programDirectory = ExecutableDirectory();
    const std::optional<UpdaterPlacement> placement = DecideUpdaterPlacement(
        programDirectory, IsDirectoryWritable(programDirectory), LocalAppDataDirectory());
    bool refusedByUser = false;
    if (placement && placement->start == UpdaterStart::kOpen) {
        const UpdaterLaunch launch =
            PrepareUpdaterLaunch(updateUrl, CarriedUpdater(), ExecutablePath(), placement->updaterDirectory);
        long long error = 0;
        if (StartUpdater(launch.updaterPath, launch.parameters, error)) {
            return PELLMAR_EXIT;
        }
        Log().WriteSystemError("starting the updater " + launch.updaterPath, error);
        return PELLMAR_ERROR_UPDATER;
    }
    if (placement) {
        // The per-user folder may not exist yet; an existing one is fine.
        CreateOneDirectory(placement->updaterDirectory);
        const UpdaterLaunch launch =
            PrepareUpdaterLaunch(updateUrl, CarriedUpdater(), ExecutablePath(), placement->updaterDirectory);
        long long error = 0;
        if (StartUpdaterElevated(launch.updaterPath, launch.parameters, placement->workingDirectory,
                                 refusedByUser, error)) {
            return PELLMAR_EXIT;
        }
        Log().WriteSystemError("starting the updater with administrator rights " + launch.updaterPath, error);
    } else {
        Log().Write("placing the updater", "the program's folder " + programDirectory +
                                               " cannot be written and there is no per-user folder");
    }
    const HandOffFailureNotice notice = HandOffFailureNoticeFor(forcedUpdate, refusedByUser);
    ShowHandOffFailure(notice.title, notice.text);
    return notice.endProgram ? PELLMAR_EXIT : PELLMAR_ERROR_NOT_ELEVATED;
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

// FillRecord, with a refused record written to the log.
int Fill(const Resolved& resolved, const RecordQueryResult& reply, PellmarRecord& record) {
    std::string refusal;
    const int result = FillRecord(reply, resolved.record, record, &refusal);
    if (result != PELLMAR_OK) {
        Log().Write("update record from " + ServerUrl(resolved.serverAddress, resolved.port), refusal);
    }
    return result;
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
    const StartupCheckResult check = RunCheck(resolved);
    const int filled = record ? Fill(resolved, check.reply, *record) : PELLMAR_OK;
    if (!check.forcedUpdateUrl) {
        return filled;
    }
    // Whatever the answer and whether the updater started, a forced update ends the program;
    // only an update that needs administrator rights which could not be asked for lets the
    // user go on with this version.
    if (AskForcedUpdate() && HandOff(*check.forcedUpdateUrl, true) == PELLMAR_ERROR_NOT_ELEVATED) {
        return filled;
    }
    return PELLMAR_EXIT;
}

int StartUpdate(const PellmarSettings* settings, const PellmarRecord* record) {
    if (!IsValid(settings) || !record) {
        return PELLMAR_ERROR_ARGUMENT;
    }
    const Resolved resolved = Resolve(*settings);
    // Decided afresh from the fields, so that a record changed by the caller is not trusted.
    const std::string version(record->version, strnlen(record->version, sizeof record->version));
    const std::string url(record->updateUrl, strnlen(record->updateUrl, sizeof record->updateUrl));
    if (!IsNewerVersion(version, resolved.record.currentVersion) || url.empty()) {
        return PELLMAR_ERROR_NO_UPDATE;
    }
    if (!MayOfferUpdate(resolved.record.trust, version, url)) {
        return PELLMAR_ERROR_NOT_VERIFIED;
    }
    return HandOff(url, false);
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
