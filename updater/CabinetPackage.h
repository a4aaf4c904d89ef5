#pragma once
// Packages: Microsoft Cabinet files holding the new files of the program's folder under their
// paths relative to it. Extracted by the system's own cabinet support: cabinet.dll (FDI) on
// Windows, Debian's libgcab elsewhere (CabinetPackage_win.cpp, CabinetPackage_posix.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// True when the file begins with the cabinet signature "MSCF": the updater tells a package
// from a program file by its content, whatever the address is called.
bool IsCabinetFile(std::string_view path);

struct CabinetExtraction {
    bool extracted = false;
    // Why nothing (or not everything) was extracted, for the failure log.
    std::string problem;
    // The package paths (PackagePath::text) of the files written, in the cabinet's order.
    std::vector<std::string> files;
    std::uint64_t bytes = 0;
};

// Extracts every file of the cabinet below `directory` (made as needed). Every name is checked
// by the package path rule first, in a pass that writes nothing: a refused name, two entries
// naming one file, or a damaged cabinet extracts nothing. A failure part-way (a full disk)
// leaves what was written for the caller to remove.
CabinetExtraction ExtractCabinet(std::string_view cabinetPath, std::string_view directory);

// A name stored in a cabinet as GBK text: names marked as UTF-8 (the cabinet attribute
// _A_NAME_IS_UTF, which gcab sets for names beyond ASCII) are converted; nullopt when such a
// name is not UTF-8 or holds a character that GBK lacks.
std::optional<std::string> CabinetNameAsGbk(std::string_view name, bool markedUtf8);

// Checks the names of a cabinet as ExtractCabinet does; the empty text when all are
// acceptable, otherwise the reason. `names` are GBK.
std::string CheckCabinetNames(const std::vector<std::string>& names);

}  // namespace pellmar
