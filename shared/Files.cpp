// The parts of the file functions that are the same on every platform; the system calls live
// in Files_win.cpp and Files_posix.cpp.

#include "shared/Files.h"

#include <utility>

#include "shared/FilesPlatform.h"
#include "shared/Text.h"

namespace pellmar {

namespace {

// "\" and "/" on Windows, "/" elsewhere.
bool IsPathSeparator(char c) {
    return c == kPathSeparator || c == '/';
}

// The last character is found by walking from the start: on Windows a trail byte of a
// double-byte character can have the value of "\", and it is no separator.
bool EndsWithPathSeparator(std::string_view path) {
    std::size_t last = 0;
    for (std::size_t pos = 0; pos < path.size(); pos += CharLengthAt(path, pos)) {
        last = pos;
    }
    return !path.empty() && last + 1 == path.size() && IsPathSeparator(path[last]);
}

}  // namespace

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string joined(directory);
    if (!joined.empty() && !EndsWithPathSeparator(joined)) {
        joined += kPathSeparator;
    }
    joined += name;
    return joined;
}

std::size_t FileNameStart(std::string_view path) {
    std::size_t nameStart = 0;
    for (std::size_t pos = 0; pos < path.size(); pos += CharLengthAt(path, pos)) {
        if (path[pos] == '\\' || path[pos] == '/') {
            nameStart = pos + 1;
        }
    }
    return nameStart;
}

std::string FileNameBeforeFirstDot(std::string_view path) {
    const std::string_view name = path.substr(FileNameStart(path));
    const std::optional<std::size_t> dot = FindText(name, ".");
    return std::string(dot ? name.substr(0, *dot) : name);
}

std::string FileNameBeforeLastDot(std::string_view path) {
    const std::string_view name = path.substr(FileNameStart(path));
    std::size_t lastDot = 0;
    for (std::size_t pos = 0; pos < name.size(); pos += CharLengthAt(name, pos)) {
        if (name[pos] == '.') {
            lastDot = pos;
        }
    }
    // A dot at the name's start (lastDot 0) begins a hidden file's name, not its extension.
    return std::string(lastDot > 0 ? name.substr(0, lastDot) : name);
}

std::string WithoutTrailingSeparator(std::string_view path) {
    if (path.size() > 1 && EndsWithPathSeparator(path)) {
        path.remove_suffix(1);
    }
    return std::string(path);
}

namespace {
// A diagnostic of the calling thread, like errno: each thread sees its own last failure.
thread_local std::string lastFileFailure;
}  // namespace

std::string LastFileFailure() {
    return lastFileFailure;
}

void RecordFileFailure(const char* function, long long code, std::string_view reason) {
    lastFileFailure = std::string(function) + ": error " + std::to_string(code) + ": " + std::string(reason);
}

AppendFile::~AppendFile() {
    if (handle_ != kNoHandle) {
        platform::CloseFileHandle(handle_);
    }
}

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNoHandle;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        AppendFile closing(std::move(*this));
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (handle_ != kNoHandle) {
        platform::CloseFileHandle(handle_);
    }
}

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = kNoHandle;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        HeldFile closing(std::move(*this));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = kNoHandle;
    }
    return *this;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        handle_ = other.handle_;
        other.handle_ = kNoHandle;
    }
    return *this;
}

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() {
    if (handle_ != kNoHandle) {
        platform::CloseFileHandle(handle_);
        handle_ = kNoHandle;
    }
}

}  // namespace pellmar
