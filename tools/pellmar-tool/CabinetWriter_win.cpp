// Packages made with the system's cabinet.dll (FCI). FCI reads each file through the callbacks
// below, which open files by their GBK paths through the "W" functions.

#include <fcntl.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <fci.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "tools/pellmar-tool/CabinetWriter.h"

namespace pellmar::tool {
namespace {

// FCI's memory callbacks are plain malloc and free.
FNFCIALLOC(Allocate) {
    return std::malloc(cb);
}
FNFCIFREE(Free) {
    std::free(memory);
}
// This maps the C runtime flags FCI passes onto CreateFileW. _O_CREAT creates or truncates the
// file, otherwise the file must exist, and any write flag opens it for both reading and writing.
// Paths are GBK and go through SystemPath.
FNFCIOPEN(OpenFile) {
    (void)pmode;
    (void)pv;
    const bool writing = (oflag & (_O_WRONLY | _O_RDWR)) != 0;
    const DWORD disposition = (oflag & _O_CREAT) != 0 ? CREATE_ALWAYS : OPEN_EXISTING;
    const HANDLE file =
        CreateFileW(SystemPath(pszFile).c_str(), writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *err = static_cast<int>(GetLastError());
        // -1 tells FCI the open failed, with the Windows error code left in *err.
        return -1;
    }
    return reinterpret_cast<INT_PTR>(file);
}
FNFCIREAD(ReadFromFile) {
    (void)pv;
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(hf), memory, cb, &read, nullptr)) {
        *err = static_cast<int>(GetLastError());
        // (UINT)-1 is FCI's failure value for a read or a write.
        return static_cast<UINT>(-1);
    }
    return read;
}
FNFCIWRITE(WriteToFile) {
    (void)pv;
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(hf), memory, cb, &written, nullptr)) {
        *err = static_cast<int>(GetLastError());
        return static_cast<UINT>(-1);
    }
    return written;
}
FNFCICLOSE(CloseFile) {
    (void)pv;
    (void)err;
    return CloseHandle(reinterpret_cast<HANDLE>(hf)) ? 0 : -1;
}
FNFCISEEK(SeekFile) {
    (void)pv;
    // SEEK_CUR and SEEK_END map to their Windows methods; anything else seeks from the start.
    const DWORD method = seektype == SEEK_CUR ? FILE_CURRENT : seektype == SEEK_END ? FILE_END : FILE_BEGIN;
    // Only the low 32 bits of the distance are passed; the high part is null.
    const DWORD position = SetFilePointer(reinterpret_cast<HANDLE>(hf), dist, nullptr, method);
    if (position == INVALID_SET_FILE_POINTER) {
        *err = static_cast<int>(GetLastError());
        return -1;
    }
    return static_cast<__LONG32>(position);
}
FNFCIDELETE(DeleteTheFile) {
    (void)pv;
    (void)err;
    return DeleteFileW(SystemPath(pszFile).c_str()) ? 0 : -1;
}
// GetTempFileNameW creates the file it names, so it is deleted again here, leaving only a unique
// name. That name must fit cbTempName as GBK, counting its terminator.
FNFCIGETTEMPFILE(TemporaryName) {
    (void)pv;
    // A name only: FCI creates the file through OpenFile.
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"pcb", 0, name) == 0) {
        return FALSE;
    }
    DeleteFileW(name);
    const std::string gbk = PathFromSystem(name);
    if (gbk.size() + 1 > static_cast<std::size_t>(cbTempName)) {
        return FALSE;
    }
    std::memcpy(pszTempName, gbk.c_str(), gbk.size() + 1);
    return TRUE;
}
// The placement, next-cabinet and status callbacks do nothing. FCI gets success from each, so the
// one cabinet is never split.
FNFCIFILEPLACED(FilePlaced) {
    (void)pccab;
    (void)pszFile;
    (void)cbFile;
    (void)fContinuation;
    (void)pv;
    return 0;
}
FNFCIGETNEXTCABINET(NextCabinet) {
    (void)pccab;
    (void)cbPrevCab;
    (void)pv;
    return TRUE;
}
FNFCISTATUS(Status) {
    (void)typeStatus;
    (void)cb1;
    (void)cb2;
    (void)pv;
    return 0;
}
// This opens a source file for FCI and fills its DOS date and time from the last write time in
// local time. Only the read-only, hidden, system and archive attributes pass. If the information
// cannot be read, the date and time are left untouched and the attributes come out as 0 from the
// zeroed structure.
FNFCIGETOPENINFO(OpenInfo) {
    (void)pv;
    const HANDLE file =
        CreateFileW(SystemPath(pszName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *err = static_cast<int>(GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    FILETIME local{};
    if (GetFileInformationByHandle(file, &information) &&
        FileTimeToLocalFileTime(&information.ftLastWriteTime, &local)) {
        FileTimeToDosDateTime(&local, pdate, ptime);
    }
    *pattribs =
        static_cast<USHORT>(information.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    return reinterpret_cast<INT_PTR>(file);
}

// This is OpenInfo plus the mark that tells readers the stored name is UTF-8.
FNFCIGETOPENINFO(OpenInfoOfUtf8Name) {
    const INT_PTR handle = OpenInfo(pszName, pdate, ptime, pattribs, err, pv);
    *pattribs |= _A_NAME_IS_UTF;
    return handle;
}

// A directory search, closed when it goes out of scope.
struct SearchHandle {
    // This must hold the value FindFirstFileW returned; INVALID_HANDLE_VALUE is never closed.
    HANDLE handle;
    ~SearchHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            FindClose(handle);
        }
    }
};

void ListBelow(const std::string& folder, const std::string& prefix, FolderListing& listing) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    {
        // The inner scope closes the search before the loop below recurses, so no search handle
        // stays open during the descent.
        const SearchHandle search{FindFirstFileW((SystemPath(folder) + L"\\*").c_str(), &found)};
        if (search.handle == INVALID_HANDLE_VALUE) {
            listing.problem = "cannot read the folder " + folder;
            return;
        }
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (FindNextFileW(search.handle, &found));
    }
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) {
        // WideToGbk runs before the IsWholeGbk check so that the error message can name the path.
        const std::string gbk = WideToGbk(name);
        const std::string path = JoinPath(folder, gbk);
        if (!IsWholeGbk(name)) {
            listing.problem = "the name of " + path + " holds a character that GBK lacks";
            return;
        }
        const std::string packageName = prefix.empty() ? gbk : prefix + "\\" + gbk;
        const DWORD attributes = GetFileAttributesW(SystemPath(path).c_str());
        // A failure to read the attributes is reported with the link message too.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            listing.problem = path + " is a link; a package holds files only";
            return;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ListBelow(path, packageName, listing);
            if (!listing.problem.empty()) {
                return;
            }
        } else {
            // Anything that is not a directory is taken as a file here, without the POSIX check
            // for special files.
            listing.files.push_back({path, packageName});
        }
    }
}

}  // namespace

FolderListing ListFolderFiles(std::string_view folder) {
    FolderListing listing;
    ListBelow(std::string(folder), "", listing);
    return listing;
}

std::string WriteCabinet(const std::vector<PackFile>& files, std::string_view outputPath) {
    const std::string output(outputPath);
    CCAB cabinet{};
    // The cabinet and folder limits are set as high as they go, so every file lands in one cabinet
    // and one folder.
    cabinet.cb = 0x7FFFFFFF;
    cabinet.cbFolderThresh = 0x7FFFFFFF;
    // FCI joins the folder and the name; the whole path goes in as the name.
    if (output.size() + 1 > sizeof cabinet.szCab) {
        return "the path " + output + " is too long for a cabinet";
    }
    std::memcpy(cabinet.szCab, output.c_str(), output.size() + 1);
    ERF error{};
    const HFCI fci = FCICreate(&error, FilePlaced, Allocate, Free, OpenFile, ReadFromFile, WriteToFile,
                               CloseFile, SeekFile, DeleteTheFile, TemporaryName, &cabinet, nullptr);
    if (fci == nullptr) {
        return "cabinet.dll cannot be used, FCI error " + std::to_string(error.erfOper);
    }
    std::string problem;
    for (const PackFile& file : files) {
        // Names beyond ASCII go in as UTF-8, marked by OpenInfo's attribute below.
        const bool ascii = std::all_of(file.name.begin(), file.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Example: an all-ASCII name such as "bin\\a.exe" goes in unchanged with plain OpenInfo. A
        // name with a byte at or above 0x80 is converted to UTF-8 and gets OpenInfoOfUtf8Name.
        std::string name = ascii ? file.name : GbkToUtf8(file.name).value_or(file.name);
        // These are copies because FCIAddFile takes non-const char pointers.
        std::string source = file.sourcePath;
        const PFNFCIGETOPENINFO openInfo = ascii ? OpenInfo : OpenInfoOfUtf8Name;
        if (!FCIAddFile(fci, source.data(), name.data(), FALSE, NextCabinet, Status, openInfo,
                        tcompTYPE_MSZIP)) {
            problem = "cannot add " + file.sourcePath + ", FCI error " + std::to_string(error.erfOper);
            break;
        }
    }
    // The cabinet is flushed only when every file was added.
    if (problem.empty() && !FCIFlushCabinet(fci, FALSE, NextCabinet, Status)) {
        problem = "cannot write " + output + ", FCI error " + std::to_string(error.erfOper);
    }
    // The FCI context is destroyed on every path; on a problem the partial cabinet is deleted
    // afterwards.
    FCIDestroy(fci);
    if (!problem.empty()) {
        DeleteFileW(SystemPath(output).c_str());
    }
    return problem;
}

}  // namespace pellmar::tool
