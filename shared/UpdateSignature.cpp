/*
 * Builds and checks signatures that bind an application's name, version and file digest, carried
 * in an update URL's fragment. SignUpdate and VerifyUpdate both go through MessageDigest, which
 * hashes the text from SignedUpdateMessage, so a signer and a verifier given the same name,
 * version and digest hash identical bytes. ParseUpdateFragment reads the fragment that
 * UpdateFragmentText writes and that WithSignedNameAndVersion extends. VerifyUpdate takes the name
 * and version from its own arguments, not from the fragment. Percent coding is used only for the
 * name and version parameters.
 */
#include "shared/UpdateSignature.h"

#include "shared/Crypto.h"
#include "shared/KeyText.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// These are the parameter names as written. Reading compares them without regard to ASCII case, so
// "SHA256=" is taken too.
constexpr std::string_view kDigestParameter = "sha256";
constexpr std::string_view kSignatureParameter = "sig";
constexpr std::string_view kNameParameter = "name";
constexpr std::string_view kVersionParameter = "version";

// Every byte but the unreserved characters of a URL as "%XX", so that a GBK name, a space, "&"
// or "#" stands safely in a fragment parameter.
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += c;
        } else {
            // Each byte becomes two upper-case digits, one for its high half and one for its low
            // half: GBK byte 0xC4 gives "%C4", and a space gives "%20".
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// "%XX" back to its byte; a "%" not followed by two hexadecimal digits stays as it is.
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            // Two digits give high times 16 plus low: "%4a" gives 4*16+10 = 74, the byte "J". Then
            // i skips both digits.
            decoded += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// A parameter's value, or the empty text when it comes a second time.
void TakeOnce(std::optional<std::string>& slot, std::string_view value) {
    // The first occurrence fills the slot. A later one finds it filled and leaves the empty text,
    // which still counts as filled, so a third occurrence changes nothing.
    slot = slot ? std::string() : PercentDecoded(value);
}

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
    // For name "app" and version "1.6" the message is four lines: the prefix, "app", "1.6", then
    // the digest's hexadecimal digits.
    std::string message(kSignedMessagePrefix);
    message.append("\n").append(name).append("\n").append(version).append("\n").append(
        DigestToHex(fileDigest));
    return message;
}

UpdateFragment ParseUpdateFragment(std::string_view updateUrl) {
    UpdateFragment fragment;
    // FindText keeps a "#" trail byte inside a GBK character from starting the fragment.
    // WithSignedNameAndVersion uses the same search, so both agree on where the fragment begins.
    const std::optional<std::size_t> hash = FindText(updateUrl, "#");
    if (!hash) {
        return fragment;
    }
    // SplitText drops an empty piece after a final "&". A piece with no "=" has the whole piece as
    // its name and an empty value.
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
            // A second "sig" leaves the empty text, which VerifyUpdate rejects as an invalid
            // signature because it cannot decode to a full signature.
            fragment.signature = fragment.signature ? std::string() : std::string(value);
        } else if (EqualsIgnoringAsciiCase(name, kNameParameter)) {
            TakeOnce(fragment.name, value);
        } else if (EqualsIgnoringAsciiCase(name, kVersionParameter)) {
            TakeOnce(fragment.version, value);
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

std::string WithSignedNameAndVersion(std::string_view updateUrl, std::string_view name,
                                     std::string_view version) {
    const UpdateFragment fragment = ParseUpdateFragment(updateUrl);
    std::string url(updateUrl);
    const auto add = [&url](std::string_view parameter, std::string_view value) {
        if (!FindText(url, "#")) {
            url += '#';
        } else if (url.back() != '#' && url.back() != '&') {
            url += '&';
        }
        url.append(parameter).append("=").append(PercentEncoded(value));
    };
    // A name or version already present is left untouched, even one emptied by a duplicate, so a
    // second copy is never added.
    if (!fragment.name) {
        add(kNameParameter, name);
    }
    if (!fragment.version) {
        add(kVersionParameter, version);
    }
    return url;
}

std::optional<P256Signature> SignUpdate(const P256KeyPair& key, std::string_view name,
                                        std::string_view version, const Sha256Digest& fileDigest) {
    // This is the same message hash that VerifyUpdate recomputes. A line feed in the name or
    // version stops signing here.
    const std::optional<Sha256Digest> digest = MessageDigest(name, version, fileDigest);
    if (!digest) {
        return std::nullopt;
    }
    return SignP256Digest(key, *digest);
}

UpdateVerdict VerifyUpdate(std::string_view publicKeyText, std::string_view name, std::string_view version,
                           std::string_view updateUrl) {
    // The checks run in this order, and the first failure is the verdict: a URL with neither
    // digest nor signature reports kNoDigest, not kNoSignature.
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
    // The decoded bytes must number exactly what P256Signature holds. The size check comes before
    // the copy, so the fixed array is only filled from input of its own length.
    const std::optional<std::string> signatureBytes =
        Base64DecodeStrict(*fragment.signature, Base64Form::kUrl);
    P256Signature signature;
    if (!signatureBytes || signatureBytes->size() != signature.size()) {
        return UpdateVerdict::kInvalidSignature;
    }
    std::copy(signatureBytes->begin(), signatureBytes->end(), signature.begin());
    // This checks only the digest the URL states. Matching the download against fragment.digest is
    // left to the caller.
    const std::optional<Sha256Digest> digest = MessageDigest(name, version, *fragment.digest);
    if (!digest) {
        return UpdateVerdict::kUnsignableText;
    }
    return VerifyP256Digest(*publicKey, *digest, signature) ? UpdateVerdict::kAccepted
                                                            : UpdateVerdict::kSignatureMismatch;
}

// These are reasons for the authors' tool. A value outside the listed verdicts falls through the
// switch to "unknown".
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
