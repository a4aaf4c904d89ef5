// Lenient Base64 decoding: no crash, the length rule holds, and encoding round-trips.

#include <cstdlib>
#include <string>

#include "shared/Crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string decoded = pellmar::Base64DecodeLenient(input);
    // Only characters before the first '=' count; with no '=', find gives npos and min turns it
    // into the whole length.
    std::size_t used = std::min(input.find('='), input.size());
    // Four characters give three bytes and a leftover of r characters gives r-1; 6 characters give
    // 3 + 1 = 4 bytes.
    std::size_t expected = used / 4 * 3 + (used % 4 == 0 ? 0 : used % 4 - 1);
    if (decoded.size() != expected) {
        std::abort();
    }

    std::string encoded = pellmar::Base64Encode(input);
    // Encoding pads to whole groups of four, so 4 input bytes give (4+2)/3*4 = 8 characters.
    if (encoded.size() != (size + 2) / 3 * 4 || pellmar::Base64DecodeLenient(encoded) != input) {
        std::abort();
    }
    return 0;
}
