/*
 * POSIX back end of the folder operations. Links are examined with lstat and never followed, so a
 * tree removal deletes a link itself rather than what it points to. Removal goes depth first,
 * children before their folder.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "shared/Files.h"
#include "updater/FolderOperations.h"

namespace pellmar {

bool IsLinkPath(std::string_view path) {
    struct stat status {};
    return ::lstat(std::string(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool RemoveEmptyFolder(std::string_view path) {
    return ::rmdir(std::string(path).c_str()) == 0;
}

bool RemoveFolderTree(std::string_view path) {
    const std::string folder(path);
    struct stat status {};
    // A path that does not exist counts as removed.
    if (::lstat(folder.c_str(), &status) != 0) {
        return true;
    }
    if (!S_ISDIR(status.st_mode)) {
        return ::unlink(folder.c_str()) == 0;
    }
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                // Failures below are not returned; the final rmdir fails while anything is left,
                // and that gives the result.
                RemoveFolderTree(JoinPath(folder, name));
            }
        }
        ::closedir(directory);
    }
    return ::rmdir(folder.c_str()) == 0;
}

std::string ReadFileStart(std::string_view path, std::size_t count) {
    std::string bytes(count, '\0');
    const int descriptor = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {};
    }
    // One read call; a failed read gives -1, which resizes to empty.
    const ssize_t read = ::read(descriptor, bytes.data(), count);
    ::close(descriptor);
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}

}  // namespace pellmar
