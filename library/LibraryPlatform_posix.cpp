/*
 * Stands in for the Windows platform calls: nothing is asked or shown, no argument is ever found,
 * and both starts fail with ENOSYS.
 */
#include "library/LibraryPlatform.h"

#include <cerrno>

namespace pellmar::library {

bool AskForcedUpdate() {
    return false;
}

bool StartUpdater(const std::string&, const std::string&, long long& error) {
    error = ENOSYS;
    return false;
}

bool StartProgramElevated(const std::string&, bool& refusedByUser, long long& error) {
    // A plain failure, not a refusal, so a failed elevation is not treated as the user declining.
    refusedByUser = false;
    error = ENOSYS;
    return false;
}

bool StartedWithArgument(const std::string&) {
    return false;
}

void LoadLibrariesFromTheSystemOnly() {}

void ShowHandOffFailure(const std::string&, const std::string&) {}

std::string_view CarriedUpdater() {
    return {};
}

}  // namespace pellmar::library
