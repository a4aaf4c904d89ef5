#include "shared/Cipher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "shared/Codepage.h"
#include "shared/Crypto.h"
#include "shared/Random.h"
#include "shared/Text.h"

// The fixed text from which the default key is derived. The build may set another one
// (CMake cache variable PELLMAR_DEFAULT_KEY_SOURCE); texts kept enciphered with the default
// key must then be enciphered anew.
#ifndef PELLMAR_DEFAULT_KEY_SOURCE
#define PELLMAR_DEFAULT_KEY_SOURCE "https://pellmar.example/update"
#endif

namespace pellmar {

namespace {

constexpr char kFailure[] = "-1";
constexpr std::string_view kSaltedMagic = "Salted__";
constexpr std::size_t kHeaderSize = 16;  // "Salted__" and the salt

std::string Encipher(std::string_view data, std::string_view keyUtf8) {
    std::optional<std::string> plain = GbkToUtf8(data);
    if (!plain) {
        return kFailure;
    }
    std::string container(kHeaderSize + plain->size(), '\0');
    auto* bytes = reinterpret_cast<std::uint8_t*>(container.data());
    std::memcpy(bytes, kSaltedMagic.data(), kSaltedMagic.size());
    std::uint8_t* salt = bytes + kSaltedMagic.size();
    if (!FillRandomBytes(salt, kSaltSize)) {
        return kFailure;
    }
    std::memcpy(bytes + kHeaderSize, plain->data(), plain->size());
    Rc4Key key = DeriveRc4Key(keyUtf8, salt);
    Rc4(key.data(), key.size()).Apply(bytes + kHeaderSize, plain->size());
    return Base64Encode(container);
}

// The cipher text as the script engine saw it: one character per character of the ANSI text.
// Every character outside ASCII is outside the Base64 alphabet, so it becomes one "*".
std::string AsScriptCharacters(std::string_view data) {
    std::string result;
    result.reserve(data.size());
    for (std::size_t pos = 0; pos < data.size();) {
        std::size_t length = CharLengthAt(data, pos);
        result += static_cast<unsigned char>(data[pos]) < 0x80 ? data[pos] : '*';
        pos += length;
    }
    return result;
}

std::string Decipher(std::string_view data, std::string_view keyUtf8) {
    std::string scriptCharacters;
    if (!IsAscii(data)) {
        scriptCharacters = AsScriptCharacters(data);
        data = scriptCharacters;
    }
    std::string bytes = Base64DecodeLenient(data);
    std::uint8_t salt[kSaltSize] = {};
    std::size_t cipherStart = 0;
    if (bytes.size() >= kSaltedMagic.size() && std::string_view(bytes).substr(0, 8) == kSaltedMagic) {
        // A container cut short inside its salt holds no cipher bytes at all.
        std::size_t saltBytes = std::min(bytes.size() - kSaltedMagic.size(), kSaltSize);
        std::memcpy(salt, bytes.data() + kSaltedMagic.size(), saltBytes);
        cipherStart = std::min(bytes.size(), kHeaderSize);
    } else if (!FillRandomBytes(salt, kSaltSize)) {
        // Without the container the bytes decipher under a random salt, to an unpredictable text.
        return kFailure;
    }
    auto* cipher = reinterpret_cast<std::uint8_t*>(bytes.data()) + cipherStart;
    std::size_t cipherSize = bytes.size() - cipherStart;
    Rc4Key key = DeriveRc4Key(keyUtf8, salt);
    Rc4(key.data(), key.size()).Apply(cipher, cipherSize);
    std::string_view plain(reinterpret_cast<const char*>(cipher), cipherSize);
    // Invalid UTF-8 means a wrong password, spoiled or foreign input. A valid plain text leaves
    // as a C string: it ends at its first zero byte.
    std::optional<std::string> ansi = Utf8ToGbk(plain);
    if (!ansi) {
        return std::string();
    }
    ansi->resize(CutAtZero(*ansi).size());
    return std::move(*ansi);
}

struct Crc32Table {
    std::uint32_t entry[256] = {};
    constexpr Crc32Table() {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t value = n;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1) != 0 ? (value >> 1) ^ 0xEDB88320u : value >> 1;
            }
            entry[n] = value;
        }
    }
};
constexpr Crc32Table kCrc32Table;

}  // namespace

std::string RunCipher(std::string_view data, std::optional<std::string_view> key, bool encrypt) {
    // Texts and keys enter the cipher as C strings, so a zero byte ends them.
    std::optional<std::string> keyUtf8 = GbkToUtf8(CutAtZero(key ? *key : DefaultCipherKey()));
    if (!keyUtf8) {
        return kFailure;
    }
    data = CutAtZero(data);
    return encrypt ? Encipher(data, *keyUtf8) : Decipher(data, *keyUtf8);
}

std::string Crc32Text(std::string_view bytes) {
    if (bytes.empty()) {
        return std::string();
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc = (crc >> 8) ^ kCrc32Table.entry[(crc ^ static_cast<unsigned char>(c)) & 0xFF];
    }
    crc = ~crc;
    // Upper-case hexadecimal without leading zeros, as "%X" writes it.
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char text[8];
    int length = 0;
    do {
        text[length++] = kDigits[crc & 15];
        crc >>= 4;
    } while (crc != 0);
    std::string result;
    while (length > 0) {
        result += text[--length];
    }
    return result;
}

const std::string& DefaultCipherKey() {
    static const std::string key = Crc32Text(PELLMAR_DEFAULT_KEY_SOURCE);
    return key;
}

}  // namespace pellmar
