#pragma once
// SHA-256 and ECDSA on the curve P-256 from the operating system's cryptography: Windows CNG
// (bcrypt) in SystemCrypto_win.cpp, OpenSSL's libcrypto in SystemCrypto_posix.cpp. Both
// back-ends give the same bytes: a signature made by one verifies with the other. Every
// function may be called from any thread. A failed library call is reported on standard error
// with the library function's name and returned as a value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/FailureLog.h"

namespace pellmar {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256: Update any number of times, then Finish once.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::string_view bytes);
    // The digest of everything fed so far; nullopt when the library failed at any step. The
    // object is spent afterwards.
    std::optional<Sha256Digest> Finish();

  private:
    struct State;  // the back-end's hash object
    std::unique_ptr<State> state_;
};

// The digest of one byte string, at once; nullopt when the library failed.
std::optional<Sha256Digest> Sha256Of(std::string_view bytes);

// The digest of a file's content, read in pieces; nullopt when it cannot be read or hashed.
std::optional<Sha256Digest> FileDigest(const std::string& path);

// 64 lower-case hexadecimal digits.
std::string DigestToHex(const Sha256Digest& digest);

// Reads exactly 64 hexadecimal digits (either case); nullopt for anything else.
std::optional<Sha256Digest> DigestFromHex(std::string_view hex);

inline constexpr std::size_t kP256FieldSize = 32;
// A public key: the point's coordinates X and Y, each big-endian in 32 bytes.
using P256PublicKey = std::array<std::uint8_t, 2 * kP256FieldSize>;
// A signature: r and s, each big-endian in 32 bytes (the raw form CNG uses, not DER).
using P256Signature = std::array<std::uint8_t, 2 * kP256FieldSize>;

// A private key with its public key. The private scalar is wiped from memory when the object
// is destroyed.
struct P256KeyPair {
    std::array<std::uint8_t, kP256FieldSize> privateScalar{};
    P256PublicKey publicKey{};

    P256KeyPair() = default;
    P256KeyPair(const P256KeyPair&) = default;
    P256KeyPair& operator=(const P256KeyPair&) = default;
    ~P256KeyPair();
};

// A new key pair from the system's random source.
std::optional<P256KeyPair> GenerateP256KeyPair();

// Signs a SHA-256 digest; nullopt when the key is not usable or the library failed.
std::optional<P256Signature> SignP256Digest(const P256KeyPair& key, const Sha256Digest& digest);

// True only when `signature` was made over `digest` with the private key of `publicKey`. A
// public key that is not a point of the curve verifies nothing.
bool VerifyP256Digest(const P256PublicKey& publicKey, const Sha256Digest& digest,
                      const P256Signature& signature);

// Overwrites secret bytes in a way the compiler does not remove.
void WipeSecret(void* bytes, std::size_t size);

// Reports a failed library call, with the function's name and its status code, to the log set
// by SendCryptoFailuresTo; on standard error while none is set.
void ReportCryptoFailure(const char* function, unsigned long status);

// Where the failures of the system's cryptography go from now on. These calls sit several
// layers under every digest and signature check, in code that has no log of its own, so a
// program names its failure log here once at start, before another thread uses the
// cryptography; the command-line tool keeps standard error.
void SendCryptoFailuresTo(FailureLog log);

}  // namespace pellmar
