// The readers of a signed update's outside input: the record's URL fragment, the strict Base64
// forms and the key texts. No crash, and what is read back is written the same way, so that
// every accepted value has exactly one text.

#include <cstdlib>
#include <string>

#include "shared/Crypto.h"
#include "shared/KeyText.h"
#include "shared/UpdateSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const pellmar::UpdateFragment fragment = pellmar::ParseUpdateFragment(input);
    if (fragment.digest && !fragment.hasDigest) {
        std::abort();
    }

    for (pellmar::Base64Form form : {pellmar::Base64Form::kStandard, pellmar::Base64Form::kUrl}) {
        const std::optional<std::string> bytes = pellmar::Base64DecodeStrict(input, form);
        if (bytes && pellmar::Base64Encode(*bytes, form) != input) {
            std::abort();
        }
    }

    if (const std::optional<pellmar::P256PublicKey> key = pellmar::ParsePublicKeyText(input)) {
        if (pellmar::ParsePublicKeyText(pellmar::PublicKeyText(*key)) != key) {
            std::abort();
        }
    }
    if (const std::optional<pellmar::P256KeyPair> pair = pellmar::ParsePrivateKeyPem(input)) {
        const std::optional<pellmar::P256KeyPair> again =
            pellmar::ParsePrivateKeyPem(pellmar::PrivateKeyPem(*pair));
        if (!again || again->privateScalar != pair->privateScalar || again->publicKey != pair->publicKey) {
            std::abort();
        }
    }
    return 0;
}
