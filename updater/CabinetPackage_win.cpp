// Extracting a package with the system's cabinet.dll (FDI). FDI reads the cabinet and hands
// each file's bytes to the callbacks below, which write them through the "W" functions.

#include <fcntl.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <fdi.h>

#include <cstdlib>

#include "shared/Files.h"
#include "updater/CabinetPackage.h"
#include "updater/PackagePath.h"

namespace pellmar {
namespace {

// FDI's memory and file callbacks. Handles are the system's file handles; FDI itself opens only
// the cabinet, by the GBK path given to FDICopy.
FNALLOC(Allocate) {
    // FDI's allocator, paired with Free below; FDICreate receives both.
    return std::malloc(cb);
}
FNFREE(Free) {
    std::free(pv);
}
// Opens for writing when oflag asks for write or read-write access, creating or truncating the
// file; otherwise opens an existing file to read. The handle travels through FDI as an INT_PTR,
// with -1 for failure.
FNOPEN(OpenFile) {
    (void)pmode;
    const bool writing = (oflag & (_O_WRONLY | _O_RDWR)) != 0;
    const HANDLE file = CreateFileW(
        SystemPath(pszFile).c_str(), writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
        nullptr, writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<INT_PTR>(file);
}
// Returns the number of bytes read, or UINT(-1) when ReadFile fails.
FNREAD(ReadFromFile) {
    DWORD read = 0;
    return ReadFile(reinterpret_cast<HANDLE>(hf), pv, cb, &read, nullptr) ? read : static_cast<UINT>(-1);
}
FNWRITE(WriteToFile) {
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(hf), pv, cb, &written, nullptr) ? written
                                                                              : static_cast<UINT>(-1);
}
FNCLOSE(CloseFile) {
    return CloseHandle(reinterpret_cast<HANDLE>(hf)) ? 0 : -1;
}
// Maps the C seek origins to SetFilePointer's methods and returns the new position, or -1 when the
// call fails.
FNSEEK(SeekFile) {
    const DWORD method = seektype == SEEK_CUR ? FILE_CURRENT : seektype == SEEK_END ? FILE_END : FILE_BEGIN;
    const DWORD position = SetFilePointer(reinterpret_cast<HANDLE>(hf), dist, nullptr, method);
    return position == INVALID_SET_FILE_POINTER ? -1 : static_cast<long>(position);
}

// Shared by both FDICopy passes through the pv argument: the first pass fills names, the second
// writes below directory and fills result.
struct Extraction {
    std::string directory;
    bool writing = false;            // false: the first pass, which only reads the names
    std::vector<std::string> names;  // GBK, as stored
    std::string problem;
    CabinetExtraction* result = nullptr;
};

// Makes the folders of a checked path below `root`.
bool MakeFolders(const std::string& root, const PackagePath& path) {
    std::string folder = root;
    // Every part but the last, which is the file's own name: the parts "bin", "x", "a.dll" make
    // bin below root, then x inside it.
    for (std::size_t i = 0; i + 1 < path.parts.size(); ++i) {
        folder = JoinPath(folder, path.parts[i]);
        if (!IsDirectory(folder) && !CreateOneDirectory(folder)) {
            return false;
        }
    }
    return true;
}

// FDI's notification callback. For fdintCOPY_FILE it returns 0 to skip a file, -1 to stop the
// copy, or a handle for FDI to write the file's bytes through.
FNFDINOTIFY(Notify) {
    Extraction& extraction = *static_cast<Extraction*>(pfdin->pv);
    switch (fdint) {
        case fdintCOPY_FILE: {
            const std::optional<std::string> name = CabinetNameAsGbk(
                pfdin->psz1 != nullptr ? pfdin->psz1 : "", (pfdin->attribs & _A_NAME_IS_UTF) != 0);
            if (!name) {
                extraction.problem = "the package holds a name that is not GBK text";
                return -1;
            }
            if (!extraction.writing) {
                extraction.names.push_back(*name);
                return 0;  // skipped: the first pass writes nothing
            }
            // Checked again here to get the path's parts; the first pass and CheckCabinetNames
            // have already passed the name.
            const PackagePath path = CheckPackagePath(*name);
            const std::string target = PathBelow(extraction.directory, path);
            if (path.problem != PackagePathProblem::kNone || !MakeFolders(extraction.directory, path)) {
                extraction.problem = "cannot make the folder of " + target;
                return -1;
            }
            const HANDLE file = CreateFileW(SystemPath(target).c_str(), GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                extraction.problem = "cannot create " + target;
                return -1;
            }
            // Recorded when the file is created, so a failure later in the pass still lists it for
            // the caller to remove; bytes adds the size FDI reports for the file.
            extraction.result->files.push_back(path.text);
            extraction.result->bytes += static_cast<std::uint64_t>(pfdin->cb);
            return reinterpret_cast<INT_PTR>(file);
        }
        case fdintCLOSE_FILE_INFO: {
            // The handle returned for fdintCOPY_FILE comes back here once FDI has written the
            // file's bytes.
            const HANDLE file = reinterpret_cast<HANDLE>(pfdin->hf);
            FILETIME local{};
            FILETIME utc{};
            // The cabinet stores a DOS date and time in local time, converted to UTC for the
            // last-write time; a failed conversion leaves the time the write gave.
            if (DosDateTimeToFileTime(pfdin->date, pfdin->time, &local) &&
                LocalFileTimeToFileTime(&local, &utc)) {
                SetFileTime(file, nullptr, nullptr, &utc);
            }
            // Flushing before closing makes a write the disk could not take fail here; the file
            // being closed is the last one recorded, which names it in the problem.
            const bool flushed = FlushFileBuffers(file) != 0;
            CloseHandle(file);
            if (!flushed) {
                extraction.problem = "cannot write " + extraction.result->files.back();
            }
            return flushed ? TRUE : -1;
        }
        case fdintPARTIAL_FILE:
        case fdintNEXT_CABINET:
            // A package is one cabinet; a file continued in another one is never installed.
            extraction.problem = "the package continues in another cabinet";
            return -1;
        // Other notifications, such as the cabinet's own information, are accepted and ignored.
        default:
            return 0;
    }
}

// Owns one FDI context for both passes and destroys it once; copying is deleted so no two owners
// destroy the same handle.
class FdiContext {
  public:
    FdiContext()
        : handle_(FDICreate(Allocate, Free, OpenFile, ReadFromFile, WriteToFile, CloseFile, SeekFile,
                            cpuUNKNOWN, &error_)) {}
    ~FdiContext() {
        if (handle_ != nullptr) {
            FDIDestroy(handle_);
        }
    }
    FdiContext(const FdiContext&) = delete;
    FdiContext& operator=(const FdiContext&) = delete;
    HFDI Get() const { return handle_; }
    const ERF& Error() const { return error_; }

  private:
    // Declared before handle_, so it is initialized first and FDICreate writes its error into a
    // constructed ERF.
    ERF error_{};
    HFDI handle_;
};

// Runs one FDICopy over the whole cabinet; it succeeds only when FDI finished and no callback
// recorded a problem.
bool RunPass(const FdiContext& fdi, const std::string& cabinetPath, Extraction& extraction) {
    // FDI joins the folder and the name it is given; the whole path goes in as the name.
    std::string name = cabinetPath;
    // FDICopy takes writable char pointers, hence the local copies.
    std::string folder;
    return FDICopy(fdi.Get(), name.data(), folder.data(), 0, Notify, nullptr, &extraction) != FALSE &&
           extraction.problem.empty();
}

}  // namespace

CabinetExtraction ExtractCabinet(std::string_view cabinetPath, std::string_view directory) {
    CabinetExtraction result;
    FdiContext fdi;
    if (fdi.Get() == nullptr) {
        result.problem = "cabinet.dll cannot be used, FDI error " + std::to_string(fdi.Error().erfOper);
        return result;
    }
    Extraction extraction;
    extraction.directory = directory;
    extraction.result = &result;
    const std::string cabinet(cabinetPath);
    // The first pass only gathers names: writing is still false, so every file is skipped.
    if (!RunPass(fdi, cabinet, extraction)) {
        // A problem recorded by a callback is the more exact reason; otherwise the FDI error code
        // is reported.
        result.problem = !extraction.problem.empty()
                             ? extraction.problem
                             : "not a whole cabinet, FDI error " + std::to_string(fdi.Error().erfOper);
        return result;
    }
    // Names are judged as a whole before anything is written, so a duplicate or a file below
    // another file is refused with nothing on disk.
    if (std::string problem = CheckCabinetNames(extraction.names); !problem.empty()) {
        result.problem = std::move(problem);
        return result;
    }
    const std::string target(directory);
    if (!IsDirectory(target) && !CreateOneDirectory(target)) {
        result.problem = "cannot make " + target;
        return result;
    }
    // The first pass succeeded, so extraction.problem is still empty, as the second RunPass needs;
    // names are not added again while writing.
    extraction.writing = true;
    if (!RunPass(fdi, cabinet, extraction)) {
        result.problem = !extraction.problem.empty() ? extraction.problem
                                                     : "the package could not be extracted, FDI error " +
                                                           std::to_string(fdi.Error().erfOper);
        return result;
    }
    result.extracted = true;
    return result;
}

}  // namespace pellmar
