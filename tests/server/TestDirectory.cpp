/*
 * Gives each test a new empty directory under the system's temporary directory and deletes it,
 * with everything inside, when the object is destroyed. On Windows the name joins the process id
 * with a counter, and creation is retried with the next number until it succeeds; elsewhere
 * mkdtemp picks the name under TMPDIR, or /tmp when that is unset or empty. Removal goes depth
 * first, entries before their directory.
 */
#include "tests/server/TestDirectory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#endif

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
    // Static, so instances in one process never try the same name twice.
    static unsigned counter = 0;
    for (;;) {
        path_ = std::string(base) + "pellmar-server-test-" + std::to_string(GetCurrentProcessId()) + "-" +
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
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pellmar-server-test-XXXXXX";
    // On failure path_ stays empty, and the destructor then removes nothing.
    if (::mkdtemp(pattern.data())) {
        path_ = pattern;
    }
}

TestDirectory::~TestDirectory() {
    // FTW_DEPTH hands over a directory's entries before the directory itself, so remove() finds it
    // empty; FTW_PHYS removes symbolic links instead of following them.
    if (!path_.empty()) {
        ::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

#endif

}  // namespace pellmar::testing
