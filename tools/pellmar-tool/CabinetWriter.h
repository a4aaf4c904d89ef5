#pragma once
// Making a package: a cabinet (MSZIP) of a folder's files, by the system's own cabinet support:
// Debian's libgcab natively (CabinetWriter_posix.cpp), cabinet.dll's FCI on Windows
// (CabinetWriter_win.cpp). Names beyond ASCII are stored in UTF-8 and marked so (the attribute
// _A_NAME_IS_UTF), as gcab does, so that either updater reads them.

#include <string>
#include <string_view>
#include <vector>

namespace pellmar::tool {

struct PackFile {
    std::string sourcePath;  // the file on this machine
    std::string name;        // its path in the package: GBK, parts joined with "\\"
};

struct FolderListing {
    std::vector<PackFile> files;
    // Why the folder cannot be packed (a link, a name GBK lacks); empty when it can.
    std::string problem;
};

// Every file below `folder`, in a stable order (names sorted within each folder).
FolderListing ListFolderFiles(std::string_view folder);

// Writes the cabinet `outputPath` holding `files`; the empty text when it was written, the
// reason otherwise (a half-written cabinet is removed).
std::string WriteCabinet(const std::vector<PackFile>& files, std::string_view outputPath);

}  // namespace pellmar::tool
