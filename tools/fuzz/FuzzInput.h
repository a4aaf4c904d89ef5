#pragma once
// Splits a fuzzer's input into a few texts: the parts between the bytes 0xFF 0x00 (a pair that
// no GBK text holds), so that the fuzzer can grow each part on its own.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pellmar::fuzz {

inline std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                                std::size_t parts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> result;
    while (result.size() + 1 < parts) {
        std::size_t at = rest.find(std::string_view("\xFF\0", 2));
        if (at == std::string_view::npos) {
            break;
        }
        result.push_back(rest.substr(0, at));
        rest.remove_prefix(at + 2);
    }
    result.push_back(rest);
    while (result.size() < parts) {
        result.emplace_back();
    }
    return result;
}

}  // namespace pellmar::fuzz
