/*
 * Creates a uniquely named empty directory under the system temporary directory in the constructor
 * and removes it with all its contents in the destructor, with separate Windows and POSIX code for
 * both. The shared helpers write, read and test files, and SampleBody makes the same test bytes on
 * every run.
 */
#include "tests/support/TestDirectory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

#include <cstdint>
#include <fstream>
#include <iterator>

namespace pellmar::testing {

#ifdef _WIN32

namespace {
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") {
                continue;
            }
            std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileA(child.c_str());
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}
}  // namespace

TestDirectory::TestDirectory() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static unsigned counter = 0;
    // Retries with the next counter value until the directory is newly created. The process id
    // keeps parallel test processes apart.
    for (;;) {
        path_ = std::string(base) + "pellmar-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter);
        if (CreateDirectoryA(path_.c_str(), nullptr)) {
            break;
        }
    }
}

TestDirectory::~TestDirectory() {
    RemoveTree(path_);
}

#else

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}
}  // namespace

TestDirectory::TestDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp, and mkdtemp replaces the six X characters in
    // place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pellmar-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();  // a test must never write into the working directory instead
    }
    path_ = pattern;
}

TestDirectory::~TestDirectory() {
    if (!path_.empty()) {
        ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

#endif

void WriteTestFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadTestFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // A fixed marker rather than an empty string, so that a missing file differs from an empty
        // one in test comparisons.
        return "<missing>";
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool TestFileExists(const std::string& path) {
    return PathExists(path);
}

std::string SampleBody(std::size_t size) {
    std::string body(size, '\0');
    // A fixed seed gives the same bytes on every run. Each byte is taken from the upper bits of
    // the state.
    std::uint32_t state = 12345;
    for (char& c : body) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return body;
}

}  // namespace pellmar::testing
