#pragma once
// SHA-256 (FIPS 180-4), fed piece by piece, for checking a downloaded program file against the
// digest its author published.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
  public:
    Sha256();
    void Update(std::string_view bytes);
    // The digest of everything fed so far. Call once; the object is spent afterwards.
    Sha256Digest Finish();

  private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t blockLength_ = 0;
    std::uint64_t totalLength_ = 0;
};

// The digest of one text, at once.
Sha256Digest Sha256Of(std::string_view bytes);

// 64 lowercase hexadecimal digits.
std::string DigestToHex(const Sha256Digest& digest);

// Reads exactly 64 hexadecimal digits (either case); nullopt for anything else.
std::optional<Sha256Digest> DigestFromHex(std::string_view hex);

}  // namespace pellmar
