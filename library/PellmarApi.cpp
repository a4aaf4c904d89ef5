// The C interface of include/pellmar.h over the client's own pieces: the query, the start-up
// decision, the trust in signed updates and the hand-off are the ones client-shell uses. Every
// entry point catches what the C++ library might throw (allocation failure), so nothing crosses
// into the caller.

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "client/RecordQuery.h"
#include "client/StartupCheck.h"
#include "client/UpdateTrust.h"
#include "client/UpdaterHandOff.h"
#include "include/pellmar.h"
#include "library/LibraryPlatform.h"
#include "shared/Files.h"
#include "shared/SoftwareRecord.h"
#include "shared/Text.h"
#include "shared/UpdateQuery.h"

namespace pellmar::library {
namespace {

constexpr char kDefaultServerAddress[] = "http://127.0.0.1";

std::string TextOr(const char* text, std::string_view fallback) {
    return text && *text ? std::string(text) : std::string(fallback);
}

// The settings with their defaults filled in.
struct Resolved {
    std::string url;
    std::string applicationName;
    std::string password;
    std::string currentVersion;
    UpdateTrust trust;
};

bool IsValid(const PellmarSettings* settings) {
    return settings && settings->size == sizeof(PellmarSettings) && settings->currentVersion;
}

Resolved Resolve(const PellmarSettings& settings) {
    Resolved resolved;
    resolved.url = ServerUrl(TextOr(settings.serverAddress, kDefaultServerAddress),
                             TextOr(settings.port, kDefaultServerPortText));
    resolved.applicationName = BareFileName(TextOr(settings.applicationName, ExecutablePath()));
    resolved.password = TextOr(settings.password, kDefaultNetworkPassword);
    resolved.currentVersion = settings.currentVersion;
    resolved.trust = {TextOr(settings.publicKey, ""), resolved.applicationName};
    return resolved;
}

// Copies at most size - 1 bytes and the terminating zero, never cutting a double-byte character.
template <std::size_t size>
void CopyText(char (&buffer)[size], std::string_view text) {
    std::size_t length = 0;
    while (length < text.size()) {
        const std::size_t next = length + CharLengthAt(text, length);
        if (next > size - 1) {
            break;
        }
        length = next;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void FillRecord(const Resolved& resolved, const RecordQueryResult& reply, PellmarRecord& record) {
    record = PellmarRecord{};
    record.answered = reply.answered ? 1 : 0;
    std::optional<SoftwareRecord> parsed = ParseRecord(reply.plainReply);
    if (!parsed) {
        return;
    }
    record.hasRecord = 1;
    record.isNewer = IsNewerVersion(parsed->version, resolved.currentVersion) ? 1 : 0;
    record.isForced = IsForcedFlag(parsed->forcedFlag) ? 1 : 0;
    record.isVerified = MayOfferUpdate(resolved.trust, parsed->version, parsed->updateUrl) ? 1 : 0;
    CopyText(record.version, parsed->version);
    CopyText(record.forcedFlag, parsed->forcedFlag);
    CopyText(record.updateUrl, parsed->updateUrl);
    CopyText(record.otherInformation, parsed->otherInformation);
}

int HandOff(const std::string& updateUrl) {
    const UpdaterLaunch launch =
        PrepareUpdaterLaunch(updateUrl, CarriedUpdater(), ExecutablePath(), ExecutableDirectory());
    return StartUpdater(launch.updaterPath, launch.parameters) ? PELLMAR_EXIT : PELLMAR_ERROR_UPDATER;
}

int Check(const PellmarSettings* settings, PellmarRecord* record) {
    if (!IsValid(settings) || !record) {
        return PELLMAR_ERROR_ARGUMENT;
    }
    const Resolved resolved = Resolve(*settings);
    FillRecord(resolved, QueryRecord(resolved.url, resolved.applicationName, resolved.password), *record);
    return PELLMAR_OK;
}

int Startup(const PellmarSettings* settings, PellmarRecord* record) {
    if (!IsValid(settings)) {
        return PELLMAR_ERROR_ARGUMENT;
    }
    const Resolved resolved = Resolve(*settings);
    const RecordQueryResult reply = QueryRecord(resolved.url, resolved.applicationName, resolved.password);
    if (record) {
        FillRecord(resolved, reply, *record);
    }
    // The decision of client-shell: newer, forced, with a URL, and trusted.
    const StartupCheckResult check =
        WithTrustedForcedUpdate(DecideStartupUpdate(reply.plainReply, resolved.currentVersion), resolved.trust);
    if (!check.forcedUpdateUrl) {
        return PELLMAR_OK;
    }
    if (AskForcedUpdate()) {
        HandOff(*check.forcedUpdateUrl);
    }
    // Whatever the answer and whether the updater started: a forced update ends the program.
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
    if (!record->hasRecord || !IsNewerVersion(version, resolved.currentVersion) || url.empty()) {
        return PELLMAR_ERROR_NO_UPDATE;
    }
    if (!MayOfferUpdate(resolved.trust, version, url)) {
        return PELLMAR_ERROR_NOT_VERIFIED;
    }
    return HandOff(url);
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
    return "1.0";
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
        default:
            return "未知错误。";
    }
}

}  // extern "C"
