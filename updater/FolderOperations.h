#pragma once
// Folder operations that the install needs beyond shared/Files.h; the platform back-ends are
// FolderOperations_win.cpp and FolderOperations_posix.cpp. Paths as in Files.h.

#include <string>
#include <string_view>

namespace pellmar {

// True for a symbolic link or (on Windows) any reparse point, such as a junction.
bool IsLinkPath(std::string_view path);
bool RemoveEmptyFolder(std::string_view path);
// The folder and everything below it, links removed without following them; true when nothing
// of it is left (also when it did not exist).
bool RemoveFolderTree(std::string_view path);
// The first `count` bytes of the file (fewer when it is shorter); empty when it cannot be read.
std::string ReadFileStart(std::string_view path, std::size_t count);

}  // namespace pellmar
