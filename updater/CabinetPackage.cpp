#include "updater/CabinetPackage.h"

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "updater/FolderOperations.h"
#include "updater/PackagePath.h"

namespace pellmar {

bool IsCabinetFile(std::string_view path) {
    return ReadFileStart(path, 4) == "MSCF";
}

std::optional<std::string> CabinetNameAsGbk(std::string_view name, bool markedUtf8) {
    if (!markedUtf8) {
        return std::string(name);
    }
    return Utf8ToGbk(name);
}

namespace {

// True when `path` is `base` or a path below it.
bool SameOrBelow(std::string_view base, std::string_view path) {
    if (path.size() == base.size()) {
        return SamePackagePath(base, path);
    }
    return path.size() > base.size() && path[base.size()] == '\\' &&
           SamePackagePath(base, path.substr(0, base.size()));
}

}  // namespace

std::string CheckCabinetNames(const std::vector<std::string>& names) {
    std::vector<std::string> seen;
    for (const std::string& name : names) {
        const PackagePath path = CheckPackagePath(name);
        if (path.problem != PackagePathProblem::kNone) {
            return "the package holds \"" + name + "\": " + PackagePathProblemText(path.problem);
        }
        for (const std::string& earlier : seen) {
            // Also a file below a name that is itself a file ("a" and "a\\b", in either order).
            if (SameOrBelow(earlier, path.text) || SameOrBelow(path.text, earlier)) {
                return "the package holds \"" + name + "\" twice or below a file";
            }
        }
        seen.push_back(path.text);
    }
    return {};
}

}  // namespace pellmar
