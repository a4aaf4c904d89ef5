#pragma once
// Cabinets for the tests, made in memory by Debian's libgcab (MSZIP, as `gcab -c -z` and
// pellmar-tool pack make them). POSIX only.

#include <string>
#include <utility>
#include <vector>

namespace pellmar::testing {

// A cabinet of (name as stored, content) pairs; a name is given to libgcab as it stands, so a
// test can store names that no tool would.
std::string CabinetBytes(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace pellmar::testing
