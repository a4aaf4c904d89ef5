// Filling the settings block of the updater's image. Kept in a file of its own: the updater links
// the engine too (it asks the server itself), and the marker text that this search needs must
// not reach the updater's image, which must hold the marker exactly once, in its block.

#include <algorithm>

#include "library/UpdaterHandOff.h"

namespace pellmar {

std::optional<std::string> WithUpdaterSettings(std::string_view image, const UpdaterSettings& settings) {
    const std::string_view marker(kUpdaterSettingsMarker, kUpdaterSettingsMarkerSize);
    const std::size_t start = image.find(marker);
    if (start == std::string_view::npos || image.find(marker, start + 1) != std::string_view::npos ||
        image.size() - start < kUpdaterSettingsBlockSize) {
        return std::nullopt;
    }
    const std::string content = EncodeUpdaterSettings(settings);
    // The rest of the block stays zero, which ends the content for the reader.
    if (content.size() >= kUpdaterSettingsBlockSize - kUpdaterSettingsMarkerSize) {
        return std::nullopt;
    }
    std::string patched(image);
    const std::size_t contentStart = start + kUpdaterSettingsMarkerSize;
    std::fill(patched.begin() + contentStart, patched.begin() + start + kUpdaterSettingsBlockSize, '\0');
    std::copy(content.begin(), content.end(), patched.begin() + contentStart);
    return patched;
}

}  // namespace pellmar
