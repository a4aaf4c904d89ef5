/*
 * Filters announced updates by signature. MayOfferUpdate allows any update when no public key is
 * set, and otherwise only one that VerifyUpdate accepts. WithTrustedForcedUpdate withdraws a
 * forced update that fails this test.
 */
#include "library/UpdateTrust.h"

#include "shared/UpdateSignature.h"

namespace pellmar {

bool MayOfferUpdate(const UpdateTrust& trust, std::string_view version, std::string_view updateUrl) {
    return trust.publicKey.empty() || VerifyUpdate(trust.publicKey, trust.applicationName, version,
                                                   updateUrl) == UpdateVerdict::kAccepted;
}

StartupCheckResult WithTrustedForcedUpdate(StartupCheckResult check, const UpdateTrust& trust) {
    if (check.forcedUpdateUrl && !MayOfferUpdate(trust, check.announcedVersion, *check.forcedUpdateUrl)) {
        check.forcedUpdateUrl.reset();
    }
    return check;
}

}  // namespace pellmar
