// SHA-256 and ECDSA P-256 through Windows CNG (bcrypt). Keys travel as CNG's ECC key blobs: a
// BCRYPT_ECCKEY_BLOB header followed by X, Y and, for a private key, the scalar d, each 32
// bytes big-endian; signatures are CNG's raw r || s.

#include "shared/SystemCrypto.h"

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "shared/UniqueHandle.h"

namespace pellmar {
namespace {

// BCryptVerifySignature's answer for a signature that does not match: an answer, not a failure.
constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);

// Describes provider handles to UniqueHandle: null stands for no handle, and
// BCryptCloseAlgorithmProvider releases one.
struct AlgorithmTraits {
    using Handle = BCRYPT_ALG_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle algorithm) { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
using UniqueAlgorithm = UniqueHandle<AlgorithmTraits>;

// Key handles: null means none, and BCryptDestroyKey releases one.
struct KeyTraits {
    using Handle = BCRYPT_KEY_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle key) { BCryptDestroyKey(key); }
};
using UniqueKey = UniqueHandle<KeyTraits>;

// Hash handles: null means none, and BCryptDestroyHash releases one.
struct HashTraits {
    using Handle = BCRYPT_HASH_HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle hash) { BCryptDestroyHash(hash); }
};
using UniqueHash = UniqueHandle<HashTraits>;

void ReportFailure(const char* function, NTSTATUS status) {
    // NTSTATUS failures have the top bit set; converting to unsigned long keeps the bit pattern,
    // so such a status is reported as a large positive number, not a negative one.
    ReportCryptoFailure(function, static_cast<unsigned long>(status));
}

// The algorithm providers, opened once for the life of the process; a provider handle may be
// used from several threads at once. Null when the provider could not be opened.
BCRYPT_ALG_HANDLE OpenProvider(const wchar_t* algorithm, const char* which) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    // A null implementation name selects the default provider, and flags 0 open a plain algorithm
    // without HMAC.
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) {
        ReportFailure(which, status);
        return nullptr;
    }
    return handle;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
    // A function-local static is opened on the first call, with thread-safe initialization. A
    // failed open stays null for the rest of the process and is not retried, and the handle is
    // closed by the static's destructor at exit.
    static const UniqueAlgorithm provider(
        OpenProvider(BCRYPT_SHA256_ALGORITHM, "BCryptOpenAlgorithmProvider(SHA256)"));
    return provider.Get();
}

BCRYPT_ALG_HANDLE EcdsaP256Provider() {
    // Same pattern for ECDSA P-256, shared by key generation, import, signing and verification.
    static const UniqueAlgorithm provider(
        OpenProvider(BCRYPT_ECDSA_P256_ALGORITHM, "BCryptOpenAlgorithmProvider(ECDSA_P256)"));
    return provider.Get();
}

// A key blob of CNG's ECC form: the header, X, Y and, with a private scalar, d.
std::vector<unsigned char> KeyBlob(const P256PublicKey& publicKey, const std::uint8_t* privateScalar) {
    BCRYPT_ECCKEY_BLOB header;
    // The magic tells BCryptImportKeyPair whether d follows X and Y, so it must agree with the
    // blob type ImportKey passes.
    header.dwMagic =
        privateScalar != nullptr ? BCRYPT_ECDSA_PRIVATE_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    // cbKey is the length of one value (X, Y or d), not of the whole blob.
    header.cbKey = kP256FieldSize;
    // With the 8-byte header, a public blob is 8 + 64 = 72 bytes, and a private blob is 72 + 32 =
    // 104.
    std::vector<unsigned char> blob(sizeof header + publicKey.size() +
                                    (privateScalar != nullptr ? kP256FieldSize : 0));
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, publicKey.data(), publicKey.size());
    if (privateScalar != nullptr) {
        std::memcpy(blob.data() + sizeof header + publicKey.size(), privateScalar, kP256FieldSize);
    }
    return blob;
}

UniqueKey ImportKey(const P256PublicKey& publicKey, const std::uint8_t* privateScalar) {
    BCRYPT_ALG_HANDLE provider = EcdsaP256Provider();
    if (provider == nullptr) {
        return {};
    }
    std::vector<unsigned char> blob = KeyBlob(publicKey, privateScalar);
    BCRYPT_KEY_HANDLE key = nullptr;
    // The blob type is chosen by the same test as KeyBlob's magic, so type and magic always agree.
    const NTSTATUS status = BCryptImportKeyPair(
        provider, nullptr, privateScalar != nullptr ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB, &key,
        blob.data(), static_cast<ULONG>(blob.size()), 0);
    // The blob may hold the private scalar, so it is wiped whether the import succeeded or not,
    // before any return.
    WipeSecret(blob.data(), blob.size());
    if (!BCRYPT_SUCCESS(status)) {
        // A point that is not on the curve ends here.
        ReportFailure("BCryptImportKeyPair", status);
        return {};
    }
    return UniqueKey(key);
}

}  // namespace

// failed is set when the hash could not be created, after a failed BCryptHashData, or once Finish
// has started.
struct Sha256::State {
    UniqueHash hash;
    bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE provider = Sha256Provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Without a buffer of its own the hash object is kept by CNG (Windows 7 and later).
    const NTSTATUS status =
        provider != nullptr ? BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) : NTSTATUS(-1);
    // With no provider, OpenProvider has already reported the failure, so only a failed
    // BCryptCreateHash is reported here.
    if (!BCRYPT_SUCCESS(status)) {
        if (provider != nullptr) {
            ReportFailure("BCryptCreateHash", status);
        }
        state_->failed = true;
        return;
    }
    // The handle is taken over only on success, so a failed object holds no hash handle.
    state_->hash.Reset(hash);
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    while (!state_->failed && !bytes.empty()) {
        // Each call takes at most 0x40000000 bytes, which fits a ULONG; for example, a 2.5 GiB
        // input is hashed in calls of 1, 1 and 0.5 GiB.
        const ULONG chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
        const NTSTATUS status = BCryptHashData(
            state_->hash.Get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), chunk, 0);
        if (!BCRYPT_SUCCESS(status)) {
            ReportFailure("BCryptHashData", status);
            state_->failed = true;
        }
        // After a failure the prefix is still removed, and the loop then stops because failed is
        // set.
        bytes.remove_prefix(chunk);
    }
}

std::optional<Sha256Digest> Sha256::Finish() {
    if (state_->failed) {
        return std::nullopt;
    }
    // Marked spent before finishing, so a failed BCryptFinishHash also leaves the object refusing
    // further use.
    state_->failed = true;  // spent
    Sha256Digest digest;
    const NTSTATUS status = BCryptFinishHash(state_->hash.Get(), digest.data(), digest.size(), 0);
    if (!BCRYPT_SUCCESS(status)) {
        ReportFailure("BCryptFinishHash", status);
        return std::nullopt;
    }
    return digest;
}

std::optional<P256KeyPair> GenerateP256KeyPair() {
    BCRYPT_ALG_HANDLE provider = EcdsaP256Provider();
    if (provider == nullptr) {
        return std::nullopt;
    }
    BCRYPT_KEY_HANDLE handle = nullptr;
    // 256 is the key length in bits that the P-256 provider expects.
    NTSTATUS status = BCryptGenerateKeyPair(provider, &handle, 256, 0);
    if (!BCRYPT_SUCCESS(status)) {
        ReportFailure("BCryptGenerateKeyPair", status);
        return std::nullopt;
    }
    UniqueKey key(handle);
    // CNG needs a generated key pair finalized before it can be used or exported.
    status = BCryptFinalizeKeyPair(key.Get(), 0);
    if (!BCRYPT_SUCCESS(status)) {
        ReportFailure("BCryptFinalizeKeyPair", status);
        return std::nullopt;
    }
    // Room for the header plus X, Y and d, each kP256FieldSize bytes.
    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kP256FieldSize];
    ULONG blobSize = 0;
    status = BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob, sizeof blob, &blobSize, 0);
    BCRYPT_ECCKEY_BLOB header;
    std::memcpy(&header, blob, sizeof header);
    // The size check makes sure all three values were written before they are copied out.
    if (!BCRYPT_SUCCESS(status) || blobSize != sizeof blob || header.cbKey != kP256FieldSize) {
        ReportFailure("BCryptExportKey", status);
        WipeSecret(blob, sizeof blob);
        return std::nullopt;
    }
    P256KeyPair pair;
    // After the header come X || Y, which is the public key, and then d.
    std::memcpy(pair.publicKey.data(), blob + sizeof header, pair.publicKey.size());
    std::memcpy(pair.privateScalar.data(), blob + sizeof header + pair.publicKey.size(), kP256FieldSize);
    // The stack copy of the scalar is wiped before returning; the scalar survives only in the
    // returned pair.
    WipeSecret(blob, sizeof blob);
    return pair;
}

std::optional<P256Signature> SignP256Digest(const P256KeyPair& keyPair, const Sha256Digest& digest) {
    UniqueKey key = ImportKey(keyPair.publicKey, keyPair.privateScalar.data());
    if (!key) {
        return std::nullopt;
    }
    P256Signature signature;
    ULONG size = 0;
    // The padding info is null for ECDSA, and CNG writes raw r || s straight into the signature,
    // so no DER conversion is needed, unlike with OpenSSL.
    const NTSTATUS status = BCryptSignHash(key.Get(), nullptr, const_cast<PUCHAR>(digest.data()),
                                           static_cast<ULONG>(digest.size()), signature.data(),
                                           static_cast<ULONG>(signature.size()), &size, 0);
    // A written size other than 64 bytes is refused, so a short signature is never returned.
    if (!BCRYPT_SUCCESS(status) || size != signature.size()) {
        ReportFailure("BCryptSignHash", status);
        return std::nullopt;
    }
    return signature;
}

bool VerifyP256Digest(const P256PublicKey& publicKey, const Sha256Digest& digest,
                      const P256Signature& signature) {
    UniqueKey key = ImportKey(publicKey, nullptr);
    if (!key) {
        return false;
    }
    const NTSTATUS status = BCryptVerifySignature(
        key.Get(), nullptr, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
        const_cast<PUCHAR>(signature.data()), static_cast<ULONG>(signature.size()), 0);
    // A mismatch is an answer, not a failure; only other failing statuses are reported.
    if (!BCRYPT_SUCCESS(status) && status != kInvalidSignature) {
        ReportFailure("BCryptVerifySignature", status);
    }
    // A mismatch and an error both give false.
    return BCRYPT_SUCCESS(status);
}

void WipeSecret(void* bytes, std::size_t size) {
    // SecureZeroMemory is not removed by the optimizer, even when the bytes are not read again.
    SecureZeroMemory(bytes, size);
}

}  // namespace pellmar
