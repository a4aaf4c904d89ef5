#include "shared/UpdaterPlacement.h"

#include <string>

#include "shared/Crypto.h"
#include "shared/Files.h"
#include "shared/Random.h"

namespace pellmar {

bool IsDirectoryWritable(std::string_view directory) {
    // A random name: never an existing file, and two programs probing at once never meet.
    std::uint8_t random[8];
    if (!FillRandomBytes(random, sizeof random)) {
        return false;
    }
    const std::string probe = JoinPath(directory, ".pellmar-write-probe-" + HexText(random, sizeof random));
    if (!WriteNewFile(probe, "")) {
        return false;
    }
    RemoveFile(probe);
    return true;
}

}  // namespace pellmar
