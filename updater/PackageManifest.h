#pragma once
// The manifest of a package: an optional plain-text file at the top of the cabinet, named
// kManifestName, which says what the files of the package alone cannot say. It is never
// installed. One setting a line, "key=value"; blank lines and lines beginning with ";" or "#"
// are ignored; the text is GBK, or UTF-8 when it begins with the UTF-8 byte order mark:
//
//   delete=help\old-manual.chm    a file of the program's folder to delete (repeatable)
//   run=setup.exe                 makes the package an installer update: this program of the
//                                 package is run instead of installing the files
//   arguments=/S /norestart       the command line given to that program (its silent switches)
//   start=1                       after the installer: start the program ("0", the default: not)
//
// A key the updater does not know, a path that the package path rule refuses, a file both
// delivered and deleted, "arguments" or "start" without "run", and "delete" with "run" make the
// whole package refused: a manifest is never half understood.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

inline constexpr char kManifestName[] = "pellmar-package.txt";

struct PackageManifest {
    // Checked package paths (PackagePath::text), in the order given.
    std::vector<std::string> deletions;
    // The installer program inside the package; empty for a package of files.
    std::string runProgram;
    std::string runArguments;
    bool startAfterwards = false;

    bool IsInstaller() const { return !runProgram.empty(); }
};

struct ManifestReading {
    std::optional<PackageManifest> manifest;
    // Why the manifest was refused: the line number and the reason, in English for the log.
    std::string problem;
};

ManifestReading ReadManifest(std::string_view text);

}  // namespace pellmar
