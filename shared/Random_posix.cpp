#include "shared/Random.h"

#include <sys/random.h>

#include <cerrno>

namespace pellmar {

bool FillRandomBytes(unsigned char* out, std::size_t size) {
    // getrandom returns at most 256 bytes per call without blocking once the pool is ready;
    // loop for longer requests and for interruptions by signals.
    while (size > 0) {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace pellmar
