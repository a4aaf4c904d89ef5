#pragma once
// What the library tells the updater it writes, in a way that whoever starts the updater cannot
// change: a reserved block inside the updater's own image, marked by a fixed text and filled by
// the library as it writes the file. A command line can be made up by anyone; the updater's
// image, beside a program in a folder that only administrators can write, cannot.
//
// The block holds the author's public key (so that the updater checks the author's signature
// itself) and what the updater needs to ask the program's server itself: the server's address,
// port and network transfer password, and the application's name as the server knows it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// The text that marks the block in the image; the block is this text followed by the encoded
// settings and zero bytes up to its fixed size. An updater that no library has filled holds
// zero bytes after the text.
inline constexpr char kUpdaterSettingsMarker[] = "Pellmar updater settings block 1";
inline constexpr std::size_t kUpdaterSettingsMarkerSize = sizeof kUpdaterSettingsMarker - 1;
inline constexpr std::size_t kUpdaterSettingsBlockSize = 4096;

struct UpdaterSettings {
    std::string publicKey;  // empty: updates are not signed
    std::string serverAddress;
    std::string port;
    std::string password;
    std::string applicationName;

    bool operator==(const UpdaterSettings&) const = default;
};

// The settings in the block's form: each field as its length in decimal, ":" and its bytes, in
// the order of the structure.
std::string EncodeUpdaterSettings(const UpdaterSettings& settings);

// The settings that the bytes after the marker hold; nullopt when they hold none (zero bytes:
// the block was never filled) or are damaged.
std::optional<UpdaterSettings> DecodeUpdaterSettings(std::string_view content);

}  // namespace pellmar
