// The updater's file operations on Windows, through the ANSI "A" functions.

#include <windows.h>

#include <utility>

#include "shared/win/WinHandles.h"
#include "updater/UpdaterFiles.h"

namespace pellmar {
namespace {

// handle_ holds the HANDLE as an integer. kNoHandle has the bit pattern of INVALID_HANDLE_VALUE,
// which Open never stores.
HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so at most 1 GiB goes per call. For example, 3 GiB takes
        // three calls.
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A write that reports success with 0 bytes counts as failure; otherwise the loop would
        // never end.
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

class WindowsInstallOperations final : public InstallOperations {
  public:
    bool RenameReplacing(const std::string& from, const std::string& to) override {
        // Within one directory MoveFileEx replaces the target in one step; write-through makes
        // the rename itself reach the disk before the call returns.
        return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool CopyToNewFile(const std::string& from, const std::string& to) override {
        // Deleting a leftover first lets CopyFileA succeed; its TRUE argument makes the copy fail
        // if a file appears at `to` in the meantime.
        DeleteFileA(to.c_str());
        bool copied = CopyFileA(from.c_str(), to.c_str(), TRUE) != 0;
        if (copied) {
            // CopyFileA returns no handle, so the copy is opened again just to flush it. Share
            // mode 0 makes this open fail while anyone else holds the file, and the copy then
            // counts as failed.
            win::UniqueFile copy(CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
            copied = copy.IsValid() && FlushFileBuffers(copy.Get()) != 0;
        }
        if (!copied) {
            // This deletes a partial or unflushed copy, so a failure leaves no file at `to`.
            DeleteFileA(to.c_str());
        }
        return copied;
    }

    bool Remove(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

    void Pause(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }
};

}  // namespace

// The result of CloseHandle is ignored here; only Close() reports a failed flush.
DownloadFile::~DownloadFile() {
    if (handle_ != kNoHandle) {
        CloseHandle(AsHandle(handle_));
    }
}

DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)) {}

DownloadFile& DownloadFile::operator=(DownloadFile&& other) noexcept {
    if (this != &other) {
        // The old handle moves into `closing` and is closed when that local is destroyed, after
        // the new one has been taken.
        DownloadFile closing(std::move(*this));
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

std::optional<DownloadFile> DownloadFile::Open(std::string_view path, bool keepContent) {
    // Shared with everyone, so that a virus scanner or a second look at the file never makes
    // the download fail.
    HANDLE handle = CreateFileA(std::string(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                keepContent ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // SetFilePointerEx: the end of a partial download may lie beyond 4 GiB.
    LARGE_INTEGER none{};
    // OPEN_ALWAYS starts at offset 0, so the position is moved to the end once; each later write
    // follows the one before it.
    if (keepContent && !SetFilePointerEx(handle, none, nullptr, FILE_END)) {
        CloseHandle(handle);
        return std::nullopt;
    }
    DownloadFile file;
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    return file;
}

bool DownloadFile::Write(std::string_view bytes) {
    return IsOpen() && WriteAll(AsHandle(handle_), bytes);
}

bool DownloadFile::Close() {
    if (!IsOpen()) {
        return false;
    }
    // The handle is cleared before flushing, so a failed Close still leaves the object closed.
    HANDLE handle = AsHandle(std::exchange(handle_, kNoHandle));
    const bool flushed = FlushFileBuffers(handle) != 0;
    // CloseHandle runs even when the flush failed, so the handle is always released.
    return CloseHandle(handle) != 0 && flushed;
}

bool ReadFileInPieces(std::string_view path, const std::function<void(std::string_view)>& piece) {
    // Other readers and writers may keep the file open; deleting it while it is read is not
    // shared. The sequential-scan flag asks the system to read ahead.
    win::UniqueFile file(CreateFileA(std::string(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid()) {
        return false;
    }
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        // A read error returns false, but pieces already handed to `piece` stay handed.
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) {
            return false;
        }
        // A synchronous ReadFile that succeeds with 0 bytes has reached the end of the file.
        if (count == 0) {
            return true;
        }
        piece(std::string_view(buffer, count));
    }
}

InstallOperations& SystemInstallOperations() {
    // A single function-local static, built on the first call and shared by every caller.
    static WindowsInstallOperations operations;
    return operations;
}

}  // namespace pellmar
