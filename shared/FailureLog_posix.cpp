// The failure log's POSIX parts: localtime_r and the XDG state folder.

#include <cstdlib>
#include <ctime>

#include "shared/FailureLog.h"
#include "shared/Files.h"

namespace pellmar {

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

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
