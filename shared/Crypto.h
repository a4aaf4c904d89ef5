#pragma once
// Building blocks of the payload cipher: MD5 (RFC 1321), RC4, Base64 and OpenSSL's
// EVP_BytesToKey over MD5. They work on raw bytes; the text rules (code pages, the salted
// container) live in Cipher.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

using Md5Digest = std::array<std::uint8_t, 16>;

// Incremental MD5: Update any number of times, then Final once.
class Md5 {
  public:
    Md5();
    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    Md5Digest Final();

  private:
    void Transform(const std::uint8_t* block);

    std::uint32_t state_[4];
    std::uint64_t length_ = 0;  // bytes hashed so far
    std::uint8_t buffer_[64];
};

// MD5 of a byte string in one call.
Md5Digest Md5Of(std::string_view bytes);

// Lower-case hexadecimal form of bytes (for digests in tests and tools).
std::string HexText(const std::uint8_t* bytes, std::size_t size);

// Plain RC4: the key schedule over every key byte, then the keystream from i = j = 0 with no
// bytes discarded. Enciphering and deciphering are the same operation. The key holds at least
// one byte; beyond 256 bytes it makes no difference.
class Rc4 {
  public:
    Rc4(const std::uint8_t* key, std::size_t keySize);
    // XORs the next size keystream bytes into data.
    void Apply(std::uint8_t* data, std::size_t size);

  private:
    // Words rather than bytes: faster to index and swap on common processors.
    std::uint32_t s_[256];
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

inline constexpr std::size_t kSaltSize = 8;
inline constexpr std::size_t kRc4KeySize = 32;
using Rc4Key = std::array<std::uint8_t, kRc4KeySize>;

// OpenSSL's EVP_BytesToKey with MD5, one iteration, a 32-byte key and no IV:
// D1 = MD5(password, salt), D2 = MD5(D1, password, salt); the key is D1 followed by D2.
Rc4Key DeriveRc4Key(std::string_view password, const std::uint8_t* salt);

// The two Base64 forms in use: the standard alphabet (A-Z a-z 0-9 + /) padded with "=" to a
// multiple of four, and the URL form (A-Z a-z 0-9 - _) without padding, which can stand in a
// URL fragment as it is. Neither has line breaks.
enum class Base64Form { kStandard, kUrl };

std::string Base64Encode(std::string_view bytes, Base64Form form = Base64Form::kStandard);

// Strict Base64 decoding for values that must be exactly what their writer encoded (keys,
// signatures): only the form's alphabet, its padding rule, and unused low bits of the last
// character zero, so that every byte string has one text. nullopt for anything else.
std::optional<std::string> Base64DecodeStrict(std::string_view text, Base64Form form);

// Lenient Base64 decoding, as the JavaScript cipher libraries do it: the text is taken up to
// its first "="; every group of four characters gives three bytes, a last group of two or
// three characters gives one or two bytes and a single character none. Nothing is rejected: a
// character outside the alphabet counts as the value 0, so it spoils the bytes around it.
std::string Base64DecodeLenient(std::string_view text);

}  // namespace pellmar
