#include "shared/Crypto.h"

#include <cstring>

namespace pellmar {

// ---- MD5 (RFC 1321) ----

namespace {

constexpr std::uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kMd5Shifts[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

inline std::uint32_t RotateLeft(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Transform(const std::uint8_t* block) {
    std::uint32_t m[16];
    for (int k = 0; k < 16; ++k) {
        m[k] = std::uint32_t(block[4 * k]) | std::uint32_t(block[4 * k + 1]) << 8 |
               std::uint32_t(block[4 * k + 2]) << 16 | std::uint32_t(block[4 * k + 3]) << 24;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int k = 0; k < 64; ++k) {
        std::uint32_t f;
        int g;
        if (k < 16) {
            f = (b & c) | (~b & d);
            g = k;
        } else if (k < 32) {
            f = (d & b) | (~d & c);
            g = (5 * k + 1) % 16;
        } else if (k < 48) {
            f = b ^ c ^ d;
            g = (3 * k + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * k) % 16;
        }
        std::uint32_t next = b + RotateLeft(a + f + kMd5Sines[k] + m[g], kMd5Shifts[k]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t used = static_cast<std::size_t>(length_ % 64);
    length_ += size;
    if (used != 0) {
        std::size_t take = 64 - used < size ? 64 - used : size;
        std::memcpy(buffer_ + used, bytes, take);
        bytes += take;
        size -= take;
        used += take;
        if (used < 64) {
            return;
        }
        Transform(buffer_);
    }
    for (; size >= 64; bytes += 64, size -= 64) {
        Transform(bytes);
    }
    if (size != 0) {
        std::memcpy(buffer_, bytes, size);
    }
}

Md5Digest Md5::Final() {
    std::uint64_t bitLength = length_ * 8;
    std::uint8_t padding[72] = {0x80};
    std::size_t used = static_cast<std::size_t>(length_ % 64);
    std::size_t padSize = used < 56 ? 56 - used : 120 - used;
    for (int k = 0; k < 8; ++k) {
        padding[padSize + k] = static_cast<std::uint8_t>(bitLength >> (8 * k));
    }
    Update(padding, padSize + 8);
    Md5Digest digest;
    for (int k = 0; k < 4; ++k) {
        for (int n = 0; n < 4; ++n) {
            digest[4 * k + n] = static_cast<std::uint8_t>(state_[k] >> (8 * n));
        }
    }
    return digest;
}

Md5Digest Md5Of(std::string_view bytes) {
    Md5 md5;
    md5.Update(bytes);
    return md5.Final();
}

std::string HexText(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t k = 0; k < size; ++k) {
        text += kDigits[bytes[k] >> 4];
        text += kDigits[bytes[k] & 15];
    }
    return text;
}

// ---- RC4 ----

Rc4::Rc4(const std::uint8_t* key, std::size_t keySize) {
    std::uint32_t s[256];
    for (std::uint32_t k = 0; k < 256; ++k) {
        s[k] = k;
    }
    std::uint32_t j = 0;
    std::size_t keyAt = 0;
    for (std::size_t k = 0; k < 256; ++k) {
        std::uint32_t sk = s[k];
        j = (j + sk + key[keyAt]) & 0xFF;
        keyAt = keyAt + 1 == keySize ? 0 : keyAt + 1;
        s[k] = s[j];
        s[j] = sk;
    }
    std::memcpy(s_, s, sizeof s);
}

void Rc4::Apply(std::uint8_t* data, std::size_t size) {
    // A local copy of the state: the compiler need not assume that writes to data change it.
    std::uint32_t s[256];
    std::memcpy(s, s_, sizeof s);
    std::uint32_t i = i_, j = j_;
    for (std::size_t k = 0; k < size; ++k) {
        i = (i + 1) & 0xFF;
        std::uint32_t si = s[i];
        j = (j + si) & 0xFF;
        std::uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        data[k] ^= static_cast<std::uint8_t>(s[(si + sj) & 0xFF]);
    }
    std::memcpy(s_, s, sizeof s);
    i_ = static_cast<std::uint8_t>(i);
    j_ = static_cast<std::uint8_t>(j);
}

// ---- EVP_BytesToKey ----

Rc4Key DeriveRc4Key(std::string_view password, const std::uint8_t* salt) {
    Md5 first;
    first.Update(password);
    first.Update(salt, kSaltSize);
    Md5Digest d1 = first.Final();
    Md5 second;
    second.Update(d1.data(), d1.size());
    second.Update(password);
    second.Update(salt, kSaltSize);
    Md5Digest d2 = second.Final();
    Rc4Key key;
    std::memcpy(key.data(), d1.data(), d1.size());
    std::memcpy(key.data() + d1.size(), d2.data(), d2.size());
    return key;
}

// ---- Base64 ----

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each character in the alphabet; every other character counts as 0.
struct Base64Values {
    std::uint8_t value[256] = {};
    constexpr Base64Values() {
        for (int k = 0; k < 64; ++k) {
            value[static_cast<unsigned char>(kBase64Alphabet[k])] = static_cast<std::uint8_t>(k);
        }
    }
};
constexpr Base64Values kBase64Values;

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* out = text.data();
    std::size_t k = 0;
    for (; k + 3 <= bytes.size(); k += 3) {
        std::uint32_t group = std::uint32_t(in[k]) << 16 | std::uint32_t(in[k + 1]) << 8 | in[k + 2];
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[(group >> 12) & 63];
        *out++ = kBase64Alphabet[(group >> 6) & 63];
        *out++ = kBase64Alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - k;
    if (rest != 0) {
        std::uint32_t group = std::uint32_t(in[k]) << 16 | (rest == 2 ? std::uint32_t(in[k + 1]) << 8 : 0);
        *out++ = kBase64Alphabet[group >> 18];
        *out++ = kBase64Alphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    return text;
}

std::string Base64DecodeLenient(std::string_view text) {
    std::size_t end = text.find('=');
    if (end != std::string_view::npos) {
        text = text.substr(0, end);
    }
    // Every character after the first of its group of four completes one byte from the bits of
    // itself and of the character before it: a group of four gives three bytes, a last group of
    // n characters n - 1 bytes.
    std::size_t groups = text.size() / 4;
    std::size_t rest = text.size() % 4;
    std::string bytes(groups * 3 + (rest == 0 ? 0 : rest - 1), '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* out = bytes.data();
    auto value = [](unsigned char c) { return static_cast<unsigned>(kBase64Values.value[c]); };
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
        unsigned group = value(in[0]) << 18 | value(in[1]) << 12 | value(in[2]) << 6 | value(in[3]);
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>((group >> 8) & 0xFF);
        *out++ = static_cast<char>(group & 0xFF);
    }
    if (rest >= 2) {
        *out++ = static_cast<char>((value(in[0]) << 2 | value(in[1]) >> 4) & 0xFF);
    }
    if (rest == 3) {
        *out++ = static_cast<char>((value(in[1]) << 4 | value(in[2]) >> 2) & 0xFF);
    }
    return bytes;
}

}  // namespace pellmar
