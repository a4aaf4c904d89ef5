/*
 * Runs the pack command. It checks the folder and the output path, then lists the folder's files.
 * Each name is checked against the updater's package path rule and any manifest against its
 * reader. Only then is the cabinet written and the file count and byte total reported. A manifest
 * that names an installer must run a program the folder also holds.
 */
#include "tools/pellmar-tool/PackCommand.h"

#include <cstdint>
#include <string>

#include "shared/Files.h"
#include "tools/pellmar-tool/CabinetWriter.h"
#include "tools/pellmar-tool/ConsoleText.h"
#include "updater/PackageManifest.h"
#include "updater/PackagePath.h"

namespace pellmar::tool {

const char kPackUsage[] =
    "       pellmar-tool pack FOLDER OUT.cab     a package of FOLDER's files (sign OUT.cab like a program)\n";

namespace {

// Exit code 1 when the folder's contents are refused or the cabinet is not written; 2 for wrong
// usage.
constexpr int kRefused = 1;
constexpr int kUsageError = 2;

// True when `path` lies inside `folder` (compared as given, after one trailing separator).
bool Inside(const std::string& folder, const std::string& path) {
    // Example: folder "pkg" and output "pkg/a.cab" give a longer path, a matching prefix and '/'
    // at index 3, so the output is inside; "pkg2.cab" has '2' there, so it is not.
    const std::string base = WithoutTrailingSeparator(folder);
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
           (path[base.size()] == '/' || path[base.size()] == '\\');
}

}  // namespace

int RunPack(int argc, char** argv) {
    if (argc != 2) {
        PrintError("pack takes a folder and the cabinet to write");
        return kUsageError;
    }
    const std::string folder = argv[0];
    const std::string output = argv[1];
    if (!IsDirectory(folder)) {
        PrintError(folder + " is not a folder");
        return kUsageError;
    }
    if (Inside(folder, output)) {
        PrintError("the cabinet must not be written inside the folder it packs");
        return kUsageError;
    }
    // Any problem in the listing refuses the whole pack before a byte is written.
    const FolderListing listing = ListFolderFiles(folder);
    if (!listing.problem.empty()) {
        PrintError(listing.problem);
        return kRefused;
    }
    if (listing.files.empty()) {
        PrintError(folder + " holds no file");
        return kRefused;
    }
    std::uint64_t bytes = 0;
    // Files are checked in listing order; the first bad name or manifest stops the command with
    // exit 1 and no cabinet written.
    for (const PackFile& file : listing.files) {
        const PackagePath path = CheckPackagePath(file.name);
        if (path.problem != PackagePathProblem::kNone) {
            PrintError("the updater would refuse \"" + file.name +
                       "\": " + PackagePathProblemText(path.problem));
            return kRefused;
        }
        // The manifest is found by the updater's own path comparison; a file that cannot be read
        // is handed to ReadManifest as empty text.
        if (SamePackagePath(file.name, kManifestName)) {
            const ManifestReading reading = ReadManifest(ReadWholeFile(file.sourcePath).value_or(""));
            if (!reading.manifest) {
                PrintError(std::string(kManifestName) + ", " + reading.problem);
                return kRefused;
            }
            if (reading.manifest->IsInstaller()) {
                // An installer manifest names a program to run; the pack is refused unless some
                // listed file has that name under SamePackagePath.
                bool found = false;
                for (const PackFile& other : listing.files) {
                    found = found || SamePackagePath(other.name, reading.manifest->runProgram);
                }
                if (!found) {
                    PrintError(std::string(kManifestName) + " runs " + reading.manifest->runProgram +
                               ", which the folder does not hold");
                    return kRefused;
                }
            }
        }
        // Used only for the summary line: a size that cannot be read counts as 0.
        bytes += FileSize(file.sourcePath).value_or(0);
    }
    if (const std::string problem = WriteCabinet(listing.files, output); !problem.empty()) {
        PrintError(problem);
        return kRefused;
    }
    // Example: three files of 10, 20 and 30 bytes written to a.cab print "3 files, 60 bytes ->
    // a.cab".
    WriteOut(ConsoleText(std::to_string(listing.files.size()) + " files, " + std::to_string(bytes) +
                             " bytes -> " + output + "\n",
                         false));
    return 0;
}

}  // namespace pellmar::tool
