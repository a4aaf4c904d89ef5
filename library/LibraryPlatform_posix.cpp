#include "library/LibraryPlatform.h"

namespace pellmar::library {

bool AskForcedUpdate() {
    return false;
}

bool StartUpdater(const std::string&, const std::string&) {
    return false;
}

std::string_view CarriedUpdater() {
    return {};
}

}  // namespace pellmar::library
