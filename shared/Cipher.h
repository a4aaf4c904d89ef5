#pragma once
// The payload cipher: RC4 in OpenSSL's salted container ("Salted__", 8-byte salt, key by
// EVP_BytesToKey over MD5 with a 32-byte key), printed in Base64. Texts enter and leave as
// ANSI bytes; inside the cipher they are UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// Enciphers `data` when `encrypt` is true, deciphers it otherwise, with `key` or, when no key
// is given, with DefaultCipherKey(). Failure values: "-1" when the cipher cannot run at all
// (no random source, a text that cannot be converted to UTF-8); the empty text when a cipher
// text does not decipher to valid UTF-8. Texts and keys enter as C strings would: each ends at
// its first zero byte, and so does a deciphered text. Never throws, never shows anything; safe
// to call from any thread.
std::string RunCipher(std::string_view data, std::optional<std::string_view> key = std::nullopt,
                      bool encrypt = false);

// CRC-32 (IEEE 802.3, zlib) of the bytes as upper-case hexadecimal without leading zeros;
// the empty text for no bytes.
std::string Crc32Text(std::string_view bytes);

// The default key: Crc32Text of the fixed text the programs hold.
const std::string& DefaultCipherKey();

}  // namespace pellmar
