#pragma once
// The rule for the paths of the files inside a package: a path names a file below the program's
// folder and nothing else, on every Windows file system. A package is signed, but the rule holds
// anyway, so that a mistake in a package (or a key in the wrong hands) can never write outside
// the folder or into a device.

#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

enum class PackagePathProblem {
    kNone,
    kEmpty,               // no name, or an empty part ("a\\b", a trailing separator)
    kAbsolute,            // begins with a separator ("\\x", "\\\\server\\share")
    kColon,               // a drive letter ("C:x") or an alternate data stream ("a.txt:s")
    kDotPart,             // a part "." or "..", which leaves or aliases a folder
    kDeviceName,          // CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, with any extension
    kTrailingDotOrSpace,  // a part ending in "." or " ", which Windows drops from the name
    kForbiddenCharacter,  // a control character or one of < > " | ? *
    kBrokenCharacter,     // a lead byte without its trail byte at the end of a part
    kReserved,            // the updater's own work folder ("<name>.pellmar" at the top)
};

// A path of a package, split into its parts. Both "\\" and "/" separate parts where a character
// begins: a GBK trail byte 0x5C (as in "圽") belongs to its character and separates nothing.
struct PackagePath {
    PackagePathProblem problem = PackagePathProblem::kNone;
    std::vector<std::string> parts;
    // The parts joined with "\\", the form used in the manifest and the journal.
    std::string text;
};

PackagePath CheckPackagePath(std::string_view path);

// A short English reason for the failure log.
const char* PackagePathProblemText(PackagePathProblem problem);

// The path of a checked package path below `root`, joined with the platform's separator; on
// POSIX each part is turned into its file-system form (FileSystemName).
std::string PathBelow(std::string_view root, const PackagePath& path);

// True when two package paths name the same file on Windows, whose names compare without ASCII
// letter case.
bool SamePackagePath(std::string_view a, std::string_view b);

}  // namespace pellmar
