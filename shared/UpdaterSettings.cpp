/*
 * Turns the updater settings into the block's length-prefixed text and reads them back. Both
 * directions walk the fields in one shared order, so the two always agree on which value is which.
 * Decoding refuses the whole block on any malformed length or on a length that runs past the end.
 */
#include "shared/UpdaterSettings.h"

#include "shared/Text.h"

namespace pellmar {
namespace {

// Field members in the order in which they are stored.
constexpr std::string UpdaterSettings::*kFields[] = {
    &UpdaterSettings::publicKey, &UpdaterSettings::serverAddress, &UpdaterSettings::port,
    &UpdaterSettings::password, &UpdaterSettings::applicationName};

}  // namespace

std::string EncodeUpdaterSettings(const UpdaterSettings& settings) {
    std::string encoded;
    for (std::string UpdaterSettings::*field : kFields) {
        const std::string& value = settings.*field;
        encoded += std::to_string(value.size());
        encoded += ':';
        encoded += value;
    }
    return encoded;
}

std::optional<UpdaterSettings> DecodeUpdaterSettings(std::string_view content) {
    UpdaterSettings settings;
    std::size_t pos = 0;
    for (std::string UpdaterSettings::*field : kFields) {
        const std::size_t digitsStart = pos;
        const std::optional<std::uint64_t> length = ReadDecimalDigits(content, pos);
        // At most four digits: the block is smaller than that.
        if (!length || pos - digitsStart > 4 || pos >= content.size() || content[pos] != ':') {
            return std::nullopt;
        }
        ++pos;
        // Compares the length with the bytes left instead of adding it to pos, so a large length
        // cannot wrap around; e.g. "5:ab" fails because 5 > 2.
        if (*length > content.size() - pos) {
            return std::nullopt;
        }
        settings.*field = std::string(content.substr(pos, static_cast<std::size_t>(*length)));
        pos += static_cast<std::size_t>(*length);
    }
    // Bytes after the fifth field, such as the block's zero padding, are left unread.
    return settings;
}

}  // namespace pellmar
