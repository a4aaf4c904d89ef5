#pragma once
// A small reader of the resources in a Windows program file (PE32 or PE32+): finds a resource by
// type and identifier and takes a version resource apart. It reads only from the bytes it is
// given and checks every offset against them, so a damaged or truncated file gives nullopt.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar::test {

inline constexpr std::uint16_t kIconGroupType = 14;  // RT_GROUP_ICON
inline constexpr std::uint16_t kVersionType = 16;    // RT_VERSION
inline constexpr std::uint16_t kManifestType = 24;   // RT_MANIFEST

// The bytes of the resource of type `type` and numeric identifier `id` (its first language);
// nullopt when the file holds none or is not a well-formed program file.
std::optional<std::string_view> FindResource(std::string_view image, std::uint16_t type, std::uint16_t id);

struct VersionResource {
    std::array<std::uint16_t, 4> fileVersion{};
    std::array<std::uint16_t, 4> productVersion{};
    // Key of the string table (language and code page, "080404b0").
    std::u16string tableKey;
    // The strings of the first string table by name ("ProductName" ...), values in UTF-16.
    std::map<std::u16string, std::u16string> strings;
};

// The fixed numbers and the strings of a VS_VERSIONINFO resource; nullopt when malformed.
std::optional<VersionResource> ReadVersionResource(std::string_view resource);

}  // namespace pellmar::test
