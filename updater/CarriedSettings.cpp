#include "updater/CarriedSettings.h"

#include <string_view>

namespace pellmar {

// The block itself: the marker, then zero bytes that the library overwrites in the file it
// writes. Writable and of external linkage, so that the compiler cannot take its content for
// the zero bytes it was compiled with. The marker is spelt out here rather than taken from the
// header's constant, so that the image holds it exactly once.
extern "C" {
char pellmarUpdaterSettingsBlock[kUpdaterSettingsBlockSize] = "Pellmar updater settings block 1";
}
static_assert(std::string_view(kUpdaterSettingsMarker) == "Pellmar updater settings block 1");

std::optional<UpdaterSettings> CarriedUpdaterSettings() {
    // Read through a volatile pointer: the bytes are the file's, not the compiler's.
    const volatile char* block = pellmarUpdaterSettingsBlock;
    std::string content(kUpdaterSettingsBlockSize - kUpdaterSettingsMarkerSize, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = block[kUpdaterSettingsMarkerSize + i];
    }
    return DecodeUpdaterSettings(content);
}

}  // namespace pellmar
