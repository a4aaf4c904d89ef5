// The failure log's POSIX part: the XDG state folder.

#include <cstdlib>

#include "shared/FailureLog.h"
#include "shared/Files.h"

namespace pellmar {

std::string UserFailureLogFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state) {
        return JoinPath(state, "pellmar");
    }
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return JoinPath(JoinPath(JoinPath(home, ".local"), "state"), "pellmar");
    }
    return {};
}

}  // namespace pellmar
