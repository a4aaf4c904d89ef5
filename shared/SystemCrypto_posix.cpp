// SHA-256 and ECDSA P-256 through OpenSSL's libcrypto (version 3 interfaces). Keys enter and
// leave as raw bytes; signatures are converted between OpenSSL's DER form and raw r || s.

#include "shared/SystemCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace pellmar {
namespace {

// Owners of OpenSSL objects.
template <typename T, void (*Free)(T*)>
struct Freer {
    // Lets std::unique_ptr call the OpenSSL free function named in the template arguments, so each
    // alias below releases its object on every early return in this file.
    void operator()(T* object) const { Free(object); }
};
using UniqueMdContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;
using UniqueKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using UniqueKeyContext = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using UniqueBignum = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_clear_free>>;
using UniqueParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using UniqueParams = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using UniqueSignature = std::unique_ptr<ECDSA_SIG, Freer<ECDSA_SIG, ECDSA_SIG_free>>;

// Reports the failed function with OpenSSL's first queued error code, and empties the queue
// so that a later report does not show this one's cause.
void ReportFailure(const char* function) {
    // ERR_get_error removes and returns the earliest code in the calling thread's queue, or 0 when
    // OpenSSL queued nothing, and that code is handed on as it stands.
    ReportCryptoFailure(function, ERR_get_error());
    ERR_clear_error();
}

// OpenSSL's group name for P-256, pushed as the group-name parameter whenever a key is imported.
constexpr char kCurveName[] = "prime256v1";
// Leading byte of an uncompressed point; GenerateP256KeyPair also checks it so that an exported
// point in any other form is refused.
constexpr std::uint8_t kUncompressedPoint = 0x04;

// The uncompressed point encoding 04 || X || Y.
std::array<std::uint8_t, 1 + sizeof(P256PublicKey)> EncodedPoint(const P256PublicKey& publicKey) {
    // One byte more than the raw key: for P-256's two 32-byte coordinates, that is 65 bytes with
    // the prefix.
    std::array<std::uint8_t, 1 + sizeof(P256PublicKey)> point;
    point[0] = kUncompressedPoint;
    std::copy(publicKey.begin(), publicKey.end(), point.begin() + 1);
    return point;
}

// An EVP_PKEY from the raw key: the public point alone, or with the private scalar.
UniqueKey ImportKey(const P256PublicKey& publicKey, const std::uint8_t* privateScalar) {
    UniqueParamBuilder builder(OSSL_PARAM_BLD_new());
    const auto point = EncodedPoint(publicKey);
    UniqueBignum scalar;
    if (privateScalar != nullptr) {
        // BN_bin2bn reads kP256FieldSize big-endian bytes; a null result from a failed allocation
        // is caught by the check below.
        scalar.reset(BN_bin2bn(privateScalar, kP256FieldSize, nullptr));
    }
    // One condition covers allocation failures and every push. Short-circuit order means the
    // pushes run only on a builder that exists, and the private scalar is pushed only when one was
    // given.
    if (!builder || (privateScalar != nullptr && !scalar) ||
        !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                          point.size()) ||
        (scalar && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()))) {
        ReportFailure("OSSL_PARAM_BLD_push");
        return nullptr;
    }
    // OSSL_PARAM_BLD_to_param returns null on failure, which the next condition catches together
    // with a missing context.
    UniqueParams params(OSSL_PARAM_BLD_to_param(builder.get()));
    UniqueKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    // The selection is EVP_PKEY_KEYPAIR when a scalar was pushed, so the private part is imported;
    // otherwise only the public point is taken.
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) <= 0) {
        // A point that is not on the curve ends here.
        ReportFailure("EVP_PKEY_fromdata");
        return nullptr;
    }
    // EVP_PKEY_fromdata allocated a new key, and the returned owner frees it.
    return UniqueKey(key);
}

}  // namespace

// Backs one Sha256 object; failed marks a context that can give no digest, either after an error
// or once Finish has run.
struct Sha256::State {
    UniqueMdContext context;
    bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context.reset(EVP_MD_CTX_new());
    // On failure the object still exists: Update then does nothing and Finish returns nullopt.
    if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1) {
        ReportFailure("EVP_DigestInit_ex");
        state_->failed = true;
    }
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
    // Once failed, later bytes are dropped without another report, so only the first cause reaches
    // ReportCryptoFailure.
    if (!state_->failed && EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) {
        ReportFailure("EVP_DigestUpdate");
        state_->failed = true;
    }
}

std::optional<Sha256Digest> Sha256::Finish() {
    Sha256Digest digest;
    unsigned int size = 0;
    // The size check refuses a digest whose length differs from Sha256Digest's, even when
    // EVP_DigestFinal_ex succeeded.
    if (state_->failed || EVP_DigestFinal_ex(state_->context.get(), digest.data(), &size) != 1 ||
        size != digest.size()) {
        // An earlier failure was reported when it happened, so only a fresh EVP_DigestFinal_ex
        // failure is reported here.
        if (!state_->failed) {
            ReportFailure("EVP_DigestFinal_ex");
        }
        state_->failed = true;
        return std::nullopt;
    }
    // After a successful finish, a second Finish returns nullopt and a later Update does nothing.
    state_->failed = true;  // spent
    return digest;
}

std::optional<P256KeyPair> GenerateP256KeyPair() {
    // For "EC", EVP_PKEY_Q_keygen takes the curve name as its extra argument.
    UniqueKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        ReportFailure("EVP_PKEY_Q_keygen");
        return std::nullopt;
    }
    P256KeyPair pair;
    BIGNUM* scalarOut = nullptr;
    // EVP_PKEY_get_bn_param allocates a new BIGNUM that the caller must free; it is handed to a
    // UniqueBignum at once.
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &scalarOut) != 1) {
        ReportFailure("EVP_PKEY_get_bn_param");
        return std::nullopt;
    }
    UniqueBignum scalar(scalarOut);
    std::array<std::uint8_t, 1 + sizeof(P256PublicKey)> point;
    std::size_t pointSize = 0;
    // BN_bn2binpad left-pads with zeros, so a scalar with leading zero bytes still fills all
    // kP256FieldSize bytes; it returns -1 when the scalar needs more room. The point must come
    // back as exactly 65 bytes starting with 04.
    if (BN_bn2binpad(scalar.get(), pair.privateScalar.data(), kP256FieldSize) != int(kP256FieldSize) ||
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                        &pointSize) != 1 ||
        pointSize != point.size() || point[0] != kUncompressedPoint) {
        ReportFailure("EVP_PKEY_get_octet_string_param");
        return std::nullopt;
    }
    // Drops the 04 prefix, leaving X || Y.
    std::copy(point.begin() + 1, point.end(), pair.publicKey.begin());
    return pair;
}

std::optional<P256Signature> SignP256Digest(const P256KeyPair& keyPair, const Sha256Digest& digest) {
    // The EVP_PKEY is rebuilt from the raw pair on each call; ImportKey reports its own failures,
    // so none is reported here.
    UniqueKey key = ImportKey(keyPair.publicKey, keyPair.privateScalar.data());
    if (!key) {
        return std::nullopt;
    }
    UniqueKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    unsigned char der[80];  // at most 72 bytes for P-256
    // Passed in as the buffer's capacity and set by EVP_PKEY_sign to the length of the DER
    // signature it wrote.
    std::size_t derSize = sizeof der;
    // With no message digest set on the context, EVP_PKEY_sign signs the given 32 bytes as a
    // digest and does not hash them again.
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_sign(context.get(), der, &derSize, digest.data(), digest.size()) <= 0) {
        ReportFailure("EVP_PKEY_sign");
        return std::nullopt;
    }
    const unsigned char* read = der;
    // d2i_ECDSA_SIG parses the DER sequence into r and s and moves `read` past the bytes it
    // consumed.
    UniqueSignature parsed(d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(derSize)));
    P256Signature signature;
    // Each of r and s is left-padded to kP256FieldSize bytes; for example, an r with 31
    // significant bytes gets one leading zero, so the result is always a fixed-width r || s.
    if (!parsed ||
        BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), signature.data(), kP256FieldSize) !=
            int(kP256FieldSize) ||
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), signature.data() + kP256FieldSize, kP256FieldSize) !=
            int(kP256FieldSize)) {
        ReportFailure("d2i_ECDSA_SIG");
        return std::nullopt;
    }
    return signature;
}

bool VerifyP256Digest(const P256PublicKey& publicKey, const Sha256Digest& digest,
                      const P256Signature& signature) {
    // Public point only, so no private scalar passes through verification.
    UniqueKey key = ImportKey(publicKey, nullptr);
    if (!key) {
        return false;
    }
    UniqueSignature parsed(ECDSA_SIG_new());
    // Each half is read as a big-endian integer of kP256FieldSize bytes: r from the first half, s
    // from the second.
    UniqueBignum r(BN_bin2bn(signature.data(), kP256FieldSize, nullptr));
    UniqueBignum s(BN_bin2bn(signature.data() + kP256FieldSize, kP256FieldSize, nullptr));
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so the releases come after
    // this check; releasing earlier would leak them on failure.
    if (!parsed || !r || !s || ECDSA_SIG_set0(parsed.get(), r.get(), s.get()) != 1) {
        ReportFailure("ECDSA_SIG_set0");
        return false;
    }
    r.release();  // owned by `parsed` now
    s.release();
    unsigned char* der = nullptr;
    // Given a pointer to null, i2d_ECDSA_SIG allocates the DER buffer itself and returns its
    // length.
    const int derSize = i2d_ECDSA_SIG(parsed.get(), &der);
    if (derSize <= 0) {
        ReportFailure("i2d_ECDSA_SIG");
        return false;
    }
    // The buffer came from OpenSSL's allocator, so it is freed with OPENSSL_free on every return
    // below.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
        der, [](unsigned char* p) { OPENSSL_free(p); });
    UniqueKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) <= 0) {
        ReportFailure("EVP_PKEY_verify_init");
        return false;
    }
    // 1: valid; 0: a signature that does not match, which is an answer, not a failure.
    const int verdict =
        EVP_PKEY_verify(context.get(), der, static_cast<std::size_t>(derSize), digest.data(), digest.size());
    // Only a negative verdict is an error; 0 is a mismatch, and that is not reported.
    if (verdict < 0) {
        ReportFailure("EVP_PKEY_verify");
    }
    // A mismatch can still leave entries in the error queue; clearing them keeps them out of a
    // later ReportFailure.
    ERR_clear_error();
    return verdict == 1;
}

void WipeSecret(void* bytes, std::size_t size) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead store.
    OPENSSL_cleanse(bytes, size);
}

}  // namespace pellmar
