#pragma once
// Which announced updates the client may offer. Without the author's public key (the empty
// text) every update may be offered, as before updates were signed. With it, only an update
// whose URL carries the author's signature over the client's own name, the record's version and
// the URL's digest (shared/UpdateSignature.h); anything else is never offered, neither forced
// at start-up nor by the manual button.

#include <string>
#include <string_view>
#include <vector>

#include "client/ClientRecord.h"
#include "client/StartupCheck.h"

namespace pellmar {

struct UpdateTrust {
    // The text that `pellmar-tool keygen` printed; empty when no key was built in.
    std::string publicKey;
    // The application's name as the client asks the server for its record.
    std::string applicationName;
};

// The client's message when the manual button finds a newer version that is not signed by the
// author, shown with the title "软件更新：".
inline constexpr char kUnverifiedUpdateText[] = "无法验证软件更新信息，软件升级失败。";

bool MayOfferUpdate(const UpdateTrust& trust, std::string_view version, std::string_view updateUrl);

// The start-up check's result with the forced update withdrawn when it may not be offered: the
// main window opens instead.
StartupCheckResult WithTrustedForcedUpdate(StartupCheckResult check, const UpdateTrust& trust);

// DecideManualUpdate, with kNotVerified in place of kAsk when the update may not be offered.
ManualUpdateStep DecideTrustedManualUpdate(const std::vector<std::string>& fields,
                                           std::string_view currentVersion, const UpdateTrust& trust);

}  // namespace pellmar
