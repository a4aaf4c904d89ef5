/*
 * Windows clock: milliseconds since system start, via GetTickCount64.
 */
#include <windows.h>

#include "shared/TickCount.h"

namespace pellmar {

std::int64_t SteadyTickCount() {
    return static_cast<std::int64_t>(GetTickCount64());
}

}  // namespace pellmar
