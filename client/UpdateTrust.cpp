/*
 * Decides whether an announced update may be offered. MayOfferUpdate passes every update when no
 * public key is set, otherwise only one that VerifyUpdate accepts for the name, version and URL;
 * the other two functions apply it to the start-up and the manual path.
 */
#include "client/UpdateTrust.h"

#include "shared/UpdateSignature.h"

namespace pellmar {

bool MayOfferUpdate(const UpdateTrust& trust, std::string_view version, std::string_view updateUrl) {
    return trust.publicKey.empty() || VerifyUpdate(trust.publicKey, trust.applicationName, version,
                                                   updateUrl) == UpdateVerdict::kAccepted;
}

StartupCheckResult WithTrustedForcedUpdate(StartupCheckResult check, const UpdateTrust& trust) {
    // Only the URL is withdrawn; the display text and reply stay, so the main window still shows
    // the record.
    if (check.forcedUpdateUrl && !MayOfferUpdate(trust, check.announcedVersion, *check.forcedUpdateUrl)) {
        check.forcedUpdateUrl.reset();
    }
    return check;
}

ManualUpdateStep DecideTrustedManualUpdate(const std::vector<std::string>& fields,
                                           std::string_view currentVersion, const UpdateTrust& trust) {
    const ManualUpdateStep step = DecideManualUpdate(fields, currentVersion);
    // kAsk guarantees fields 2 to 4.
    if (step == ManualUpdateStep::kAsk && !MayOfferUpdate(trust, fields[1], fields[3])) {
        return ManualUpdateStep::kNotVerified;
    }
    return step;
}

}  // namespace pellmar
