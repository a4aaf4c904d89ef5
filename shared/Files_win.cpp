// Files on Windows, through the Unicode "W" functions: a GBK path is converted with code page
// 936 at each call (SystemPath), so that files are found on a machine of any code page.

#include <windows.h>
// After windows.h, which defines the types they use.
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/FilesPlatform.h"
#include "shared/KernelHandles_win.h"
#include "shared/SystemError.h"

namespace pellmar {
namespace {

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};

// A security descriptor whose access list grants the current user full access and nobody
// anything else, protected from the entries the directory would pass on. Null on failure.
std::unique_ptr<void, LocalFreer> OwnerOnlySecurityDescriptor() {
    HANDLE tokenHandle = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tokenHandle)) {
        return nullptr;
    }
    const UniqueKernelHandle token(tokenHandle);
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const BOOL read = size != 0 && GetTokenInformation(token.Get(), TokenUser, user.data(), size, &size);
    wchar_t* sidText = nullptr;
    if (!read || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sidText)) {
        return nullptr;
    }
    const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sidText + L")";
    LocalFree(sidText);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return nullptr;
    }
    return std::unique_ptr<void, LocalFreer>(descriptor);
}

// Paths that the system gave in UTF-16 and that GBK cannot hold whole, each with its GBK
// form, in which the characters GBK lacks are "?". A GBK path that begins with such a form is
// given back to the system with the original characters: the form ends with a whole character,
// so what follows converts on its own, whether it is a file in a learnt directory or a name
// such as "<program>.exe.tmp" beside a learnt file. "?" is no character of a Windows file name,
// so a path holding it can only have come from such a form. The programs learn only a few such
// paths (their own directory and program), so a list is enough.
struct SystemNamedPath {
    std::string gbk;
    std::wstring wide;
};
std::mutex systemNamedPathsMutex;
std::vector<SystemNamedPath> systemNamedPaths;

// A directory search of FindFirstFileW, ended with FindClose.
struct SearchHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::FindClose(h); }
};

// Closes the file now, for the callers that must know whether the close, which may write what
// the system still held, succeeded.
bool CloseFile(UniqueFile& file) {
    return !file || CloseHandle(file.Release()) != 0;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// Records the failure of `function` with GetLastError and the system's text of it.
void RecordLastError(const char* function) {
    const DWORD code = GetLastError();
    RecordFileFailure(function, code, SystemErrorText(code));
    SetLastError(code);
}

// Errors that another program's passing hold on the file explains: an editor saving it, a
// virus scanner or an indexer reading it.
bool MayPass(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

}  // namespace

std::string FileSystemName(std::string_view name) {
    return std::string(name);
}

std::wstring SystemPath(std::string_view path) {
    std::lock_guard lock(systemNamedPathsMutex);
    const SystemNamedPath* longest = nullptr;
    for (const SystemNamedPath& named : systemNamedPaths) {
        bool isPrefix = path.substr(0, named.gbk.size()) == named.gbk;
        if (isPrefix && (!longest || named.gbk.size() > longest->gbk.size())) {
            longest = &named;
        }
    }
    if (!longest) {
        return GbkToWide(path);
    }
    return longest->wide + GbkToWide(path.substr(longest->gbk.size()));
}

std::string PathFromSystem(std::wstring_view path) {
    std::string gbk = WideToGbk(path);
    if (IsWholeGbk(path)) {
        return gbk;
    }
    std::lock_guard lock(systemNamedPathsMutex);
    for (SystemNamedPath& named : systemNamedPaths) {
        if (named.gbk == gbk) {
            named.wide.assign(path);
            return gbk;
        }
    }
    systemNamedPaths.push_back({gbk, std::wstring(path)});
    return gbk;
}

void LearnSystemName(std::string_view path) {
    if (path.find('?') == std::string_view::npos) {
        return;
    }
    // FindFirstFileW takes each "?" for one UTF-16 unit, which is what WideToGbk made of a
    // character GBK lacks (a surrogate pair gave "??").
    const std::wstring pattern = SystemPath(path);
    WIN32_FIND_DATAW found{};
    const UniqueHandle<SearchHandleTraits> search(FindFirstFileW(pattern.c_str(), &found));
    if (!search) {
        return;
    }
    const std::wstring name = found.cFileName;
    if (FindNextFileW(search.Get(), &found) != 0) {
        return;  // which one was meant cannot be told
    }
    const std::size_t slash = pattern.find_last_of(L"\\/");
    PathFromSystem(pattern.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + name);
}

namespace {

std::wstring ExecutablePathWide() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::string ExecutablePath() {
    return PathFromSystem(ExecutablePathWide());
}

std::string ExecutableDirectory() {
    // Cut in UTF-16, where a backslash is always a backslash; the directory is learnt on its
    // own, so that paths joined onto it keep the characters that GBK lacks.
    std::wstring path = ExecutablePathWide();
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string(".") : PathFromSystem(path.substr(0, slash));
}

std::string LocalAppDataDirectory() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
        return {};
    }
    return WithoutTrailingSeparator(PathFromSystem(path));
}

bool PathExists(std::string_view path) {
    return GetFileAttributesW(SystemPath(WithoutTrailingSeparator(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(std::string_view path) {
    const DWORD attributes = GetFileAttributesW(SystemPath(WithoutTrailingSeparator(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateOneDirectory(std::string_view path) {
    return CreateDirectoryW(SystemPath(WithoutTrailingSeparator(path)).c_str(), nullptr) != 0;
}

std::optional<std::uint64_t> FileSize(std::string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::string> ReadWholeFile(std::string_view path) {
    UniqueFile file(CreateFileW(SystemPath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) {
            return std::nullopt;
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, count);
    }
}

namespace {

bool ReplaceFileContentOnce(const std::string& target, std::string_view bytes) {
    const std::string temporary = target + ".new";
    {
        UniqueFile file(CreateFileW(SystemPath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid()) {
            RecordLastError("CreateFileW");
            return false;
        }
        bool written = WriteAll(file.Get(), bytes) && FlushFileBuffers(file.Get());
        if (!written) {
            RecordLastError("WriteFile");
        }
        if (!CloseFile(file) || !written) {
            DeleteFileW(SystemPath(temporary).c_str());
            return false;
        }
    }
    if (!MoveFileExW(SystemPath(temporary).c_str(), SystemPath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        RecordLastError("MoveFileExW");
        DeleteFileW(SystemPath(temporary).c_str());
        SetLastError(MayPass(GetLastError()) ? ERROR_SHARING_VIOLATION : ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

}  // namespace

bool ReplaceFileContent(std::string_view path, std::string_view bytes) {
    const std::string target(path);
    // Brief: the caller is often the window's thread.
    for (DWORD pause : {25, 50, 100, 150, 200}) {
        if (ReplaceFileContentOnce(target, bytes)) {
            return true;
        }
        if (!MayPass(GetLastError())) {
            return false;
        }
        Sleep(pause);
    }
    return ReplaceFileContentOnce(target, bytes);
}

bool WriteNewFile(std::string_view path, std::string_view bytes, NewFileAccess access) {
    const std::string target(path);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    std::unique_ptr<void, LocalFreer> descriptor;
    if (access == NewFileAccess::kOwnerOnly) {
        descriptor = OwnerOnlySecurityDescriptor();
        if (!descriptor) {
            return false;
        }
        attributes.lpSecurityDescriptor = descriptor.get();
    }
    UniqueFile file(CreateFileW(SystemPath(target).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        return false;
    }
    bool written = WriteAll(file.Get(), bytes);
    if (!CloseFile(file) || !written) {
        DeleteFileW(SystemPath(target).c_str());
        return false;
    }
    return true;
}

bool RemoveFile(std::string_view path) {
    return DeleteFileW(SystemPath(path).c_str()) != 0;
}

namespace platform {

void CloseFileHandle(std::intptr_t handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace platform

std::optional<AppendFile> AppendFile::Open(std::string_view path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end of the file.
    HANDLE handle =
        CreateFileW(SystemPath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    AppendFile file;
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    return file;
}

bool AppendFile::Append(std::string_view bytes) {
    if (handle_ == kNoHandle) {
        return false;
    }
    if (!WriteAll(reinterpret_cast<HANDLE>(handle_), bytes)) {
        RecordLastError("WriteFile");
        return false;
    }
    return true;
}

namespace {

// True when the opened file is a reparse point (a symbolic link, a junction), which the
// file layer never writes through nor installs.
bool IsReparsePoint(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return !GetFileInformationByHandle(file, &information) ||
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

std::optional<AppendFile> AppendFile::OpenExclusive(std::string_view path, std::uint64_t keepBytes) {
    // Shared for reading only: while this writer holds the file nobody else can write it, nor
    // rename or delete it from under the writer. A link is opened as itself and refused.
    UniqueFile file(CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsValid()) {
        RecordLastError("CreateFileW");
        return std::nullopt;
    }
    if (IsReparsePoint(file.Get())) {
        RecordFileFailure("CreateFileW", ERROR_CANT_ACCESS_FILE, "the name is a link");
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        RecordLastError("GetFileSizeEx");
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) < keepBytes) {
        RecordFileFailure("GetFileSizeEx", ERROR_HANDLE_EOF, "the file is shorter than the bytes to keep");
        return std::nullopt;
    }
    // The next write lands at the offset asked for, and nothing after it survives.
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(keepBytes);
    if (!SetFilePointerEx(file.Get(), offset, nullptr, FILE_BEGIN) || !SetEndOfFile(file.Get())) {
        RecordLastError("SetEndOfFile");
        return std::nullopt;
    }
    AppendFile opened;
    opened.handle_ = reinterpret_cast<std::intptr_t>(file.Get());
    file.Release();
    return opened;
}

bool AppendFile::FlushAndClose() {
    if (handle_ == kNoHandle) {
        return false;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(handle_);
    handle_ = kNoHandle;
    const bool flushed = FlushFileBuffers(handle) != 0;
    if (!flushed) {
        RecordLastError("FlushFileBuffers");
    }
    const bool closed = CloseHandle(handle) != 0;
    if (!closed) {
        RecordLastError("CloseHandle");
    }
    return closed && flushed;
}

std::optional<HeldFile> HeldFile::Open(std::string_view path) {
    // Shared for reading only: nobody can write, rename or delete the file while it is held;
    // DELETE access lets RenameOver rename it through this very handle.
    UniqueFile file(CreateFileW(SystemPath(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
    if (!file.IsValid()) {
        RecordLastError("CreateFileW");
        return std::nullopt;
    }
    if (IsReparsePoint(file.Get())) {
        RecordFileFailure("CreateFileW", ERROR_CANT_ACCESS_FILE, "the name is a link");
        return std::nullopt;
    }
    HeldFile held;
    held.handle_ = reinterpret_cast<std::intptr_t>(file.Get());
    held.path_ = std::string(path);
    file.Release();
    return held;
}

bool HeldFile::ReadInPieces(const std::function<void(std::string_view)>& piece) {
    if (handle_ == kNoHandle) {
        return false;
    }
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        RecordLastError("SetFilePointerEx");
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            RecordLastError("ReadFile");
            return false;
        }
        if (count == 0) {
            return true;
        }
        piece(std::string_view(buffer, count));
    }
}

bool HeldFile::RenameOver(std::string_view to) {
    if (handle_ == kNoHandle) {
        return false;
    }
    // The new name as the kernel takes it: the full path in the NT form.
    const std::wstring target = SystemPath(to);
    const DWORD needed = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : GetFullPathNameW(target.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        RecordLastError("GetFullPathNameW");
        return false;
    }
    full.resize(length);
    const std::wstring name = L"\\??\\" + full;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->FileName);
    if (!SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size()))) {
        RecordLastError("SetFileInformationByHandle");
        return false;
    }
    return true;
}

bool RenameReplacing(std::string_view from, std::string_view to) {
    // Within one directory MoveFileEx replaces the target in one step; write-through makes the
    // rename itself reach the disk before the call returns.
    return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool CopyToNewFile(std::string_view from, std::string_view to) {
    const std::string target(to);
    DeleteFileW(SystemPath(target).c_str());
    bool copied = CopyFileW(SystemPath(from).c_str(), SystemPath(target).c_str(), TRUE) != 0;
    if (copied) {
        UniqueFile copy(CreateFileW(SystemPath(target).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        copied = copy.IsValid() && FlushFileBuffers(copy.Get()) != 0;
    }
    if (!copied) {
        DeleteFileW(SystemPath(target).c_str());
    }
    return copied;
}

bool ReadFileInPieces(std::string_view path, const std::function<void(std::string_view)>& piece) {
    UniqueFile file(CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid()) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        piece(std::string_view(buffer, count));
    }
}

std::optional<FileLock> FileLock::Acquire(std::string_view lockPath, long long timeoutMilliseconds) {
    HANDLE file = CreateFileW(SystemPath(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "CreateFileW (lock file) failed: %lu\n", GetLastError());
        return std::nullopt;
    }
    FileLock lock;
    lock.handle_ = reinterpret_cast<std::intptr_t>(file);
    // Polled rather than blocking, so that a holder that never lets go cannot stop the caller.
    for (long long waited = 0;; waited += 2) {
        OVERLAPPED first{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
            return lock;
        }
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION || waited >= timeoutMilliseconds) {
            std::fprintf(stderr, "LockFileEx failed: %lu\n", error);
            return std::nullopt;
        }
        Sleep(2);
    }
}

}  // namespace pellmar
