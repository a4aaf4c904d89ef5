#include "shared/KeyText.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "shared/Crypto.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

// The DER before the point in a P-256 SubjectPublicKeyInfo: SEQUENCE { SEQUENCE { OID
// id-ecPublicKey, OID prime256v1 }, BIT STRING { no unused bits, 04 (uncompressed) X Y } }.
constexpr std::uint8_t kPublicKeyPrefix[] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04,
};

// The DER of a P-256 PrivateKeyInfo before the scalar: SEQUENCE { INTEGER 0, the algorithm as
// above, OCTET STRING { ECPrivateKey SEQUENCE { INTEGER 1, OCTET STRING (32 bytes) ...
constexpr std::uint8_t kPrivateKeyPrefix[] = {
    0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
    0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
    0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20,
};
// ... then the scalar, then the public key: [1] { BIT STRING { no unused bits, 04 X Y } } } } }.
constexpr std::uint8_t kPrivateKeyMiddle[] = {0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};

constexpr std::string_view kPemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kPemEnd = "-----END PRIVATE KEY-----";

std::string_view AsText(const std::uint8_t* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

bool StartsWithBytes(std::string_view bytes, const std::uint8_t* prefix, std::size_t size) {
    return bytes.size() >= size && bytes.substr(0, size) == AsText(prefix, size);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string PublicKeyText(const P256PublicKey& publicKey) {
    std::string der(AsText(kPublicKeyPrefix, sizeof kPublicKeyPrefix));
    der += AsText(publicKey.data(), publicKey.size());
    return Base64Encode(der);
}

std::optional<P256PublicKey> ParsePublicKeyText(std::string_view text) {
    const std::optional<std::string> der =
        Base64DecodeStrict(TrimWhere(text, IsBlank), Base64Form::kStandard);
    P256PublicKey key;
    if (!der || der->size() != sizeof kPublicKeyPrefix + key.size() ||
        !StartsWithBytes(*der, kPublicKeyPrefix, sizeof kPublicKeyPrefix)) {
        return std::nullopt;
    }
    std::copy_n(der->begin() + sizeof kPublicKeyPrefix, key.size(), key.begin());
    return key;
}

std::string PrivateKeyPem(const P256KeyPair& keyPair) {
    std::string der(AsText(kPrivateKeyPrefix, sizeof kPrivateKeyPrefix));
    der += AsText(keyPair.privateScalar.data(), keyPair.privateScalar.size());
    der += AsText(kPrivateKeyMiddle, sizeof kPrivateKeyMiddle);
    der += AsText(keyPair.publicKey.data(), keyPair.publicKey.size());
    std::string body = Base64Encode(der);
    WipeSecret(der.data(), der.size());

    std::string pem(kPemBegin);
    pem += '\n';
    for (std::size_t at = 0; at < body.size(); at += 64) {
        pem.append(body, at, 64);
        pem += '\n';
    }
    pem += kPemEnd;
    pem += '\n';
    WipeSecret(body.data(), body.size());
    return pem;
}

std::optional<P256KeyPair> ParsePrivateKeyPem(std::string_view pem) {
    const std::optional<std::size_t> begin = FindText(pem, kPemBegin);
    if (!begin) {
        return std::nullopt;
    }
    const std::string_view afterBegin = pem.substr(*begin + kPemBegin.size());
    const std::optional<std::size_t> end = FindText(afterBegin, kPemEnd);
    if (!end) {
        return std::nullopt;
    }
    std::string body;
    for (char c : afterBegin.substr(0, *end)) {
        if (!IsBlank(c)) {
            body += c;
        }
    }
    std::optional<std::string> der = Base64DecodeStrict(body, Base64Form::kStandard);
    WipeSecret(body.data(), body.size());
    if (!der) {
        return std::nullopt;
    }
    P256KeyPair pair;
    const std::size_t scalarAt = sizeof kPrivateKeyPrefix;
    const std::size_t middleAt = scalarAt + pair.privateScalar.size();
    const std::size_t pointAt = middleAt + sizeof kPrivateKeyMiddle;
    const bool valid =
        der->size() == pointAt + pair.publicKey.size() &&
        StartsWithBytes(*der, kPrivateKeyPrefix, sizeof kPrivateKeyPrefix) &&
        StartsWithBytes(std::string_view(*der).substr(middleAt), kPrivateKeyMiddle, sizeof kPrivateKeyMiddle);
    if (valid) {
        std::copy_n(der->begin() + scalarAt, pair.privateScalar.size(), pair.privateScalar.begin());
        std::copy_n(der->begin() + pointAt, pair.publicKey.size(), pair.publicKey.begin());
    }
    WipeSecret(der->data(), der->size());
    if (!valid) {
        return std::nullopt;
    }
    return pair;
}

}  // namespace pellmar
