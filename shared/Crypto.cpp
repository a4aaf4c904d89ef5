#include "shared/Crypto.h"

#include <cstring>

namespace pellmar {

// ---- MD5 (RFC 1321) ----

namespace {

inline std::uint32_t RotateLeft(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// The four round functions of RFC 1321.
struct Md5F {
    static std::uint32_t Mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) | (~b & d); }
};
struct Md5G {
    static std::uint32_t Mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (d & b) | (~d & c); }
};
struct Md5H {
    static std::uint32_t Mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
};
struct Md5I {
    static std::uint32_t Mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return c ^ (b | ~d); }
};

template <typename Round>
inline void Md5Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t word,
                    std::uint32_t sine, int shift) {
    a = b + RotateLeft(a + Round::Mix(b, c, d) + word + sine, shift);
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
    // The 64 steps of RFC 1321, four rounds of 16: round function, message word, sine constant
    // and shift of each step.
    Md5Step<Md5F>(a, b, c, d, m[0], 0xd76aa478, 7);
    Md5Step<Md5F>(d, a, b, c, m[1], 0xe8c7b756, 12);
    Md5Step<Md5F>(c, d, a, b, m[2], 0x242070db, 17);
    Md5Step<Md5F>(b, c, d, a, m[3], 0xc1bdceee, 22);
    Md5Step<Md5F>(a, b, c, d, m[4], 0xf57c0faf, 7);
    Md5Step<Md5F>(d, a, b, c, m[5], 0x4787c62a, 12);
    Md5Step<Md5F>(c, d, a, b, m[6], 0xa8304613, 17);
    Md5Step<Md5F>(b, c, d, a, m[7], 0xfd469501, 22);
    Md5Step<Md5F>(a, b, c, d, m[8], 0x698098d8, 7);
    Md5Step<Md5F>(d, a, b, c, m[9], 0x8b44f7af, 12);
    Md5Step<Md5F>(c, d, a, b, m[10], 0xffff5bb1, 17);
    Md5Step<Md5F>(b, c, d, a, m[11], 0x895cd7be, 22);
    Md5Step<Md5F>(a, b, c, d, m[12], 0x6b901122, 7);
    Md5Step<Md5F>(d, a, b, c, m[13], 0xfd987193, 12);
    Md5Step<Md5F>(c, d, a, b, m[14], 0xa679438e, 17);
    Md5Step<Md5F>(b, c, d, a, m[15], 0x49b40821, 22);
    Md5Step<Md5G>(a, b, c, d, m[1], 0xf61e2562, 5);
    Md5Step<Md5G>(d, a, b, c, m[6], 0xc040b340, 9);
    Md5Step<Md5G>(c, d, a, b, m[11], 0x265e5a51, 14);
    Md5Step<Md5G>(b, c, d, a, m[0], 0xe9b6c7aa, 20);
    Md5Step<Md5G>(a, b, c, d, m[5], 0xd62f105d, 5);
    Md5Step<Md5G>(d, a, b, c, m[10], 0x02441453, 9);
    Md5Step<Md5G>(c, d, a, b, m[15], 0xd8a1e681, 14);
    Md5Step<Md5G>(b, c, d, a, m[4], 0xe7d3fbc8, 20);
    Md5Step<Md5G>(a, b, c, d, m[9], 0x21e1cde6, 5);
    Md5Step<Md5G>(d, a, b, c, m[14], 0xc33707d6, 9);
    Md5Step<Md5G>(c, d, a, b, m[3], 0xf4d50d87, 14);
    Md5Step<Md5G>(b, c, d, a, m[8], 0x455a14ed, 20);
    Md5Step<Md5G>(a, b, c, d, m[13], 0xa9e3e905, 5);
    Md5Step<Md5G>(d, a, b, c, m[2], 0xfcefa3f8, 9);
    Md5Step<Md5G>(c, d, a, b, m[7], 0x676f02d9, 14);
    Md5Step<Md5G>(b, c, d, a, m[12], 0x8d2a4c8a, 20);
    Md5Step<Md5H>(a, b, c, d, m[5], 0xfffa3942, 4);
    Md5Step<Md5H>(d, a, b, c, m[8], 0x8771f681, 11);
    Md5Step<Md5H>(c, d, a, b, m[11], 0x6d9d6122, 16);
    Md5Step<Md5H>(b, c, d, a, m[14], 0xfde5380c, 23);
    Md5Step<Md5H>(a, b, c, d, m[1], 0xa4beea44, 4);
    Md5Step<Md5H>(d, a, b, c, m[4], 0x4bdecfa9, 11);
    Md5Step<Md5H>(c, d, a, b, m[7], 0xf6bb4b60, 16);
    Md5Step<Md5H>(b, c, d, a, m[10], 0xbebfbc70, 23);
    Md5Step<Md5H>(a, b, c, d, m[13], 0x289b7ec6, 4);
    Md5Step<Md5H>(d, a, b, c, m[0], 0xeaa127fa, 11);
    Md5Step<Md5H>(c, d, a, b, m[3], 0xd4ef3085, 16);
    Md5Step<Md5H>(b, c, d, a, m[6], 0x04881d05, 23);
    Md5Step<Md5H>(a, b, c, d, m[9], 0xd9d4d039, 4);
    Md5Step<Md5H>(d, a, b, c, m[12], 0xe6db99e5, 11);
    Md5Step<Md5H>(c, d, a, b, m[15], 0x1fa27cf8, 16);
    Md5Step<Md5H>(b, c, d, a, m[2], 0xc4ac5665, 23);
    Md5Step<Md5I>(a, b, c, d, m[0], 0xf4292244, 6);
    Md5Step<Md5I>(d, a, b, c, m[7], 0x432aff97, 10);
    Md5Step<Md5I>(c, d, a, b, m[14], 0xab9423a7, 15);
    Md5Step<Md5I>(b, c, d, a, m[5], 0xfc93a039, 21);
    Md5Step<Md5I>(a, b, c, d, m[12], 0x655b59c3, 6);
    Md5Step<Md5I>(d, a, b, c, m[3], 0x8f0ccc92, 10);
    Md5Step<Md5I>(c, d, a, b, m[10], 0xffeff47d, 15);
    Md5Step<Md5I>(b, c, d, a, m[1], 0x85845dd1, 21);
    Md5Step<Md5I>(a, b, c, d, m[8], 0x6fa87e4f, 6);
    Md5Step<Md5I>(d, a, b, c, m[15], 0xfe2ce6e0, 10);
    Md5Step<Md5I>(c, d, a, b, m[6], 0xa3014314, 15);
    Md5Step<Md5I>(b, c, d, a, m[13], 0x4e0811a1, 21);
    Md5Step<Md5I>(a, b, c, d, m[4], 0xf7537e82, 6);
    Md5Step<Md5I>(d, a, b, c, m[11], 0xbd3af235, 10);
    Md5Step<Md5I>(c, d, a, b, m[2], 0x2ad7d2bb, 15);
    Md5Step<Md5I>(b, c, d, a, m[9], 0xeb86d391, 21);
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
    // Step k adds key byte k mod keySize. A key whose length is a power of two (the cipher's
    // 32 bytes) is read in place through a mask; any other key is first repeated over the 256
    // steps, once, so that the loop below keeps a single index and no key position.
    const std::uint8_t* keyBytes = key;
    std::uint32_t mask = static_cast<std::uint32_t>(keySize - 1);
    std::uint8_t repeated[256];
    if ((keySize & (keySize - 1)) != 0) {
        for (std::size_t k = 0; k < 256; ++k) {
            repeated[k] = key[k % keySize];
        }
        keyBytes = repeated;
        mask = 0xFF;
    }
    std::uint32_t* s = s_;
    for (std::uint32_t k = 0; k < 256; ++k) {
        s[k] = k;
    }
    // Each step's j depends on the previous one through s[k]. Read plainly after the previous
    // step's stores, s[k] makes the processor wait for the store address s[j], which is known
    // only when j is, so the steps serialise on a memory round trip. Instead s[k + 1] is read
    // before this step's stores, and the one store that can change it (s[j] when j is k + 1,
    // rarely, so the branch is well predicted) puts the right value in its place.
    std::uint32_t j = 0;
    std::uint32_t next = s[0];
    for (std::uint32_t k = 0; k < 256; ++k) {
        std::uint32_t sk = next;
        j = (j + sk + keyBytes[k & mask]) & 0xFF;
        std::uint32_t sj = s[j];
        next = s[(k + 1) & 0xFF];
        s[j] = sk;
        s[k] = sj;
        if (j == k + 1) {
            next = sk;
        }
    }
}

void Rc4::Apply(std::uint8_t* data, std::size_t size) {
    // As in the key schedule, s[i + 1] is read before this step's stores, so the next j waits
    // only on arithmetic; when this step's j is i + 1, its store is the value to take.
    std::uint32_t* s = s_;
    std::uint32_t i = i_, j = j_;
    std::uint32_t next = s[(i + 1) & 0xFF];
    for (std::size_t k = 0; k < size; ++k) {
        i = (i + 1) & 0xFF;
        std::uint32_t si = next;
        j = (j + si) & 0xFF;
        std::uint32_t sj = s[j];
        std::uint32_t nextI = (i + 1) & 0xFF;
        next = s[nextI];
        s[i] = sj;
        s[j] = si;
        if (j == nextI) {
            next = si;
        }
        data[k] ^= static_cast<std::uint8_t>(s[(si + sj) & 0xFF]);
    }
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
constexpr char kBase64UrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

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

// Value of each character of one form's alphabet, and kNotInAlphabet for every other.
constexpr std::uint8_t kNotInAlphabet = 0xFF;
struct StrictBase64Values {
    std::uint8_t value[256] = {};
    constexpr explicit StrictBase64Values(const char* alphabet) {
        for (auto& v : value) {
            v = kNotInAlphabet;
        }
        for (int k = 0; k < 64; ++k) {
            value[static_cast<unsigned char>(alphabet[k])] = static_cast<std::uint8_t>(k);
        }
    }
};
constexpr StrictBase64Values kStrictStandardValues(kBase64Alphabet);
constexpr StrictBase64Values kStrictUrlValues(kBase64UrlAlphabet);

}  // namespace

std::string Base64Encode(std::string_view bytes, Base64Form form) {
    const char* alphabet = form == Base64Form::kUrl ? kBase64UrlAlphabet : kBase64Alphabet;
    std::string text((bytes.size() + 2) / 3 * 4, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* out = text.data();
    std::size_t k = 0;
    for (; k + 3 <= bytes.size(); k += 3) {
        std::uint32_t group = std::uint32_t(in[k]) << 16 | std::uint32_t(in[k + 1]) << 8 | in[k + 2];
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = alphabet[(group >> 6) & 63];
        *out++ = alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - k;
    if (rest != 0) {
        std::uint32_t group = std::uint32_t(in[k]) << 16 | (rest == 2 ? std::uint32_t(in[k + 1]) << 8 : 0);
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
        if (form == Base64Form::kUrl) {
            text.resize(text.size() - (3 - rest));
        }
    }
    return text;
}

std::optional<std::string> Base64DecodeStrict(std::string_view text, Base64Form form) {
    const StrictBase64Values& values = form == Base64Form::kUrl ? kStrictUrlValues : kStrictStandardValues;
    if (form == Base64Form::kStandard) {
        // Padding to a whole group: none, "=" or "==", and only at the end.
        if (text.size() % 4 != 0) {
            return std::nullopt;
        }
        for (int pad = 0; pad < 2 && !text.empty() && text.back() == '='; ++pad) {
            text.remove_suffix(1);
        }
    }
    // A last group of one character holds no whole byte.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (char c : text) {
        const std::uint8_t value = values.value[static_cast<unsigned char>(c)];
        if (value == kNotInAlphabet) {
            return std::nullopt;
        }
        bits = (bits << 6 | value) & 0xFFFFFF;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>((bits >> bitCount) & 0xFF);
        }
    }
    // The bits left over after the last byte must be zero.
    if ((bits & ((1u << bitCount) - 1)) != 0) {
        return std::nullopt;
    }
    return bytes;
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
