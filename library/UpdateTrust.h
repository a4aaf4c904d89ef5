#pragma once
// Which announced updates the library may offer. Without the author's public key (the empty
// text) every update may be offered, as before updates were signed. With it, only an update
// whose URL carries the author's signature over the program's own name, the record's version and
// the URL's digest (shared/UpdateSignature.h); anything else is never offered, neither forced
// at start-up nor by PellmarStartUpdate.

#include <string>
#include <string_view>

#include "library/StartupCheck.h"

namespace pellmar {

struct UpdateTrust {
    // The text that `pellmar-tool keygen` printed; empty when no key was built in.
    std::string publicKey;
    // The application's name as the library asks the server for its record.
    std::string applicationName;
};

bool MayOfferUpdate(const UpdateTrust& trust, std::string_view version, std::string_view updateUrl);

// The start-up check's result with the forced update withdrawn when it may not be offered: the
// main window opens instead.
StartupCheckResult WithTrustedForcedUpdate(StartupCheckResult check, const UpdateTrust& trust);

}  // namespace pellmar
