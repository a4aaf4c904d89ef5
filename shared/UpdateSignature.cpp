#include "shared/UpdateSignature.h"

#include "shared/Crypto.h"
#include "shared/KeyText.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

constexpr std::string_view kDigestParameter = "sha256";
constexpr std::string_view kSignatureParameter = "sig";

// The digest that is signed: the SHA-256 of the message, as ECDSA with SHA-256 does
// everywhere.
std::optional<Sha256Digest> MessageDigest(std::string_view name, std::string_view version,
                                          const Sha256Digest& fileDigest) {
    const std::optional<std::string> message = SignedUpdateMessage(name, version, fileDigest);
    if (!message) {
        return std::nullopt;
    }
    return Sha256Of(*message);
}

}  // namespace

std::optional<std::string> SignedUpdateMessage(std::string_view name, std::string_view version,
                                               const Sha256Digest& fileDigest) {
    if (name.find('\n') != std::string_view::npos || version.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string message(kSignedMessagePrefix);
    message.append("\n").append(name).append("\n").append(version).append("\n").append(
        DigestToHex(fileDigest));
    return message;
}

UpdateFragment ParseUpdateFragment(std::string_view updateUrl) {
    UpdateFragment fragment;
    const std::optional<std::size_t> hash = FindText(updateUrl, "#");
    if (!hash) {
        return fragment;
    }
    for (const std::string& parameter : SplitText(updateUrl.substr(*hash + 1), "&")) {
        const std::size_t equals = parameter.find('=');
        const std::string_view name = std::string_view(parameter).substr(0, equals);
        const std::string_view value =
            equals == std::string::npos ? std::string_view() : std::string_view(parameter).substr(equals + 1);
        if (EqualsIgnoringAsciiCase(name, kDigestParameter)) {
            // A second digest makes the first one doubtful: neither is taken.
            fragment.digest = fragment.hasDigest ? std::nullopt : DigestFromHex(value);
            fragment.hasDigest = true;
        } else if (EqualsIgnoringAsciiCase(name, kSignatureParameter)) {
            fragment.signature = fragment.signature ? std::string() : std::string(value);
        }
    }
    return fragment;
}

std::string UpdateFragmentText(const Sha256Digest& fileDigest, const P256Signature& signature) {
    std::string text = "#";
    text.append(kDigestParameter).append("=").append(DigestToHex(fileDigest));
    text.append("&").append(kSignatureParameter).append("=");
    text.append(
        Base64Encode(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()),
                     Base64Form::kUrl));
    return text;
}

std::optional<P256Signature> SignUpdate(const P256KeyPair& key, std::string_view name,
                                        std::string_view version, const Sha256Digest& fileDigest) {
    const std::optional<Sha256Digest> digest = MessageDigest(name, version, fileDigest);
    if (!digest) {
        return std::nullopt;
    }
    return SignP256Digest(key, *digest);
}

UpdateVerdict VerifyUpdate(std::string_view publicKeyText, std::string_view name, std::string_view version,
                           std::string_view updateUrl) {
    const std::optional<P256PublicKey> publicKey = ParsePublicKeyText(publicKeyText);
    if (!publicKey) {
        return UpdateVerdict::kInvalidPublicKey;
    }
    const UpdateFragment fragment = ParseUpdateFragment(updateUrl);
    if (!fragment.hasDigest) {
        return UpdateVerdict::kNoDigest;
    }
    if (!fragment.digest) {
        return UpdateVerdict::kInvalidDigest;
    }
    if (!fragment.signature) {
        return UpdateVerdict::kNoSignature;
    }
    const std::optional<std::string> signatureBytes =
        Base64DecodeStrict(*fragment.signature, Base64Form::kUrl);
    P256Signature signature;
    if (!signatureBytes || signatureBytes->size() != signature.size()) {
        return UpdateVerdict::kInvalidSignature;
    }
    std::copy(signatureBytes->begin(), signatureBytes->end(), signature.begin());
    const std::optional<Sha256Digest> digest = MessageDigest(name, version, *fragment.digest);
    if (!digest) {
        return UpdateVerdict::kUnsignableText;
    }
    return VerifyP256Digest(*publicKey, *digest, signature) ? UpdateVerdict::kAccepted
                                                            : UpdateVerdict::kSignatureMismatch;
}

const char* UpdateVerdictText(UpdateVerdict verdict) {
    switch (verdict) {
        case UpdateVerdict::kAccepted:
            return "accepted";
        case UpdateVerdict::kInvalidPublicKey:
            return "the public key is not the text of a P-256 public key";
        case UpdateVerdict::kNoDigest:
            return "the URL has no #sha256= digest";
        case UpdateVerdict::kInvalidDigest:
            return "the URL's sha256 digest is not 64 hexadecimal digits, or is given twice";
        case UpdateVerdict::kNoSignature:
            return "the URL has no &sig= signature";
        case UpdateVerdict::kInvalidSignature:
            return "the URL's signature is not 64 bytes in the Base64 URL form, or is given twice";
        case UpdateVerdict::kUnsignableText:
            return "the name or the version contains a line feed";
        case UpdateVerdict::kSignatureMismatch:
            return "the signature does not match this key, name, version and digest";
    }
    return "unknown";
}

}  // namespace pellmar
