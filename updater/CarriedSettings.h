#pragma once
// The settings block of this updater's own image (shared/UpdaterSettings.h): filled by the
// library that wrote the updater file, empty in an updater taken straight from the build.

#include <optional>

#include "shared/UpdaterSettings.h"

namespace pellmar {

// The settings the library wrote into this updater; nullopt when none were written.
std::optional<UpdaterSettings> CarriedUpdaterSettings();

}  // namespace pellmar
