/*
 * Windows back end of the folder operations, reaching files through the wide-character W functions
 * by SystemPath. Tree removal treats any reparse point as a leaf, deleting the link or junction
 * itself, and walks folders with a FindFirstFileW search that FileSearch closes. ReadFileStart
 * opens with every share mode, so a file held open elsewhere can still be read.
 */
#include <windows.h>

#include <string>

#include "shared/Files.h"
#include "shared/KernelHandles_win.h"
#include "updater/FolderOperations.h"

namespace pellmar {
namespace {

// A directory search, closed when it goes out of scope.
class FileSearch {
  public:
    FileSearch(const std::wstring& pattern, WIN32_FIND_DATAW& found)
        : handle_(FindFirstFileW(pattern.c_str(), &found)) {}
    ~FileSearch() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            FindClose(handle_);
        }
    }
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;
    bool Found() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Overwrites found with the next entry; false at the end of the folder or on failure.
    bool Next(WIN32_FIND_DATAW& found) const { return FindNextFileW(handle_, &found) != 0; }

  private:
    HANDLE handle_;
};

}  // namespace

bool IsLinkPath(std::string_view path) {
    const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RemoveEmptyFolder(std::string_view path) {
    return RemoveDirectoryW(SystemPath(path).c_str()) != 0;
}

bool RemoveFolderTree(std::string_view path) {
    const std::wstring folder = SystemPath(path);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A path whose attributes cannot be read, such as one that does not exist, counts as
        // removed.
        return true;
    }
    // A link or junction is removed itself; what it leads to is never entered.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Clearing the attributes drops read-only, which would otherwise make the deletion fail.
        SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(folder.c_str()) != 0
                                                            : DeleteFileW(folder.c_str()) != 0;
    }
    {
        WIN32_FIND_DATAW found{};
        // The search lives in this block, so its handle is closed before RemoveDirectoryW removes
        // the folder.
        const FileSearch search(folder + L"\\*", found);
        for (bool more = search.Found(); more; more = search.Next(found)) {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                // PathFromSystem learns a name GBK cannot hold, so that SystemPath finds it again.
                RemoveFolderTree(PathFromSystem(folder + L"\\" + name));
            }
        }
    }
    // Child failures are not returned; this call fails while anything is left, and that gives the
    // result.
    return RemoveDirectoryW(folder.c_str()) != 0;
}

std::string ReadFileStart(std::string_view path, std::size_t count) {
    const UniqueFile file(CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return {};
    }
    std::string bytes(count, '\0');
    DWORD read = 0;
    // A failed read counts as zero bytes, giving the empty text; a short one keeps what arrived.
    if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(count), &read, nullptr)) {
        read = 0;
    }
    bytes.resize(read);
    return bytes;
}

}  // namespace pellmar
