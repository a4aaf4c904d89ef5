/*
 * Holds the back-end-independent parts of the system cryptography: one-shot and file digests built
 * on Sha256, hexadecimal conversion of digests, wiping of private keys, and routing of library
 * failure reports. The failure log lives in a mutex-guarded optional; ReportCryptoFailure copies
 * it out under the lock and writes outside it.
 */
#include "shared/SystemCrypto.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "shared/Crypto.h"
#include "shared/Files.h"
#include "shared/Text.h"

namespace pellmar {

std::optional<Sha256Digest> Sha256Of(std::string_view bytes) {
    Sha256 hash;
    hash.Update(bytes);
    return hash.Finish();
}

std::optional<Sha256Digest> FileDigest(const std::string& path) {
    Sha256 hash;
    // Any read failure gives nullopt, even after some pieces were already hashed.
    if (!ReadFileInPieces(path, [&hash](std::string_view piece) { hash.Update(piece); })) {
        return std::nullopt;
    }
    return hash.Finish();
}

std::string DigestToHex(const Sha256Digest& digest) {
    return HexText(digest.data(), digest.size());
}

std::optional<Sha256Digest> DigestFromHex(std::string_view hex) {
    Sha256Digest digest;
    if (hex.size() != 2 * digest.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit of each pair is the high nibble: "a5" becomes 0xa5.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

P256KeyPair::~P256KeyPair() {
    // Runs on every destruction, copies included, so each copy of a private scalar is wiped.
    WipeSecret(privateScalar.data(), privateScalar.size());
}

namespace {

std::mutex cryptoFailureMutex;
std::optional<FailureLog> cryptoFailureLog;

}  // namespace

void ReportCryptoFailure(const char* function, unsigned long status) {
    std::optional<FailureLog> log;
    {
        std::lock_guard<std::mutex> lock(cryptoFailureMutex);
        // Copied under the lock and written outside it, so a slow log write never blocks
        // SendCryptoFailuresTo or other reporters.
        log = cryptoFailureLog;
    }
    if (!log) {
        std::fprintf(stderr, "pellmar: %s failed (status 0x%lx)\n", function, status);
        return;
    }
    // 32 bytes fit "status 0x" plus the 16 hex digits of a 64-bit status and the terminator.
    char code[32] = {};
    std::snprintf(code, sizeof code, "status 0x%lx", status);
    log->Write(std::string(function), code);
}

void SendCryptoFailuresTo(FailureLog log) {
    std::lock_guard<std::mutex> lock(cryptoFailureMutex);
    cryptoFailureLog = std::move(log);
}

}  // namespace pellmar
