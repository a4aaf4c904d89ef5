#pragma once
// A fresh, empty directory for one test under the system's temporary directory, removed with
// everything in it afterwards; and the few file helpers the tests share. Windows and POSIX.

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/Files.h"

namespace pellmar::testing {

class TestDirectory {
  public:
    TestDirectory();
    ~TestDirectory();
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    // The directory, without a trailing separator.
    const std::string& Path() const { return path_; }
    std::string File(std::string_view name) const { return JoinPath(path_, name); }

  private:
    std::string path_;
};

// Writes `bytes` as the whole file, creating or truncating it.
void WriteTestFile(const std::string& path, std::string_view bytes);

// The file's bytes, or "<missing>" when it cannot be opened.
std::string ReadTestFile(const std::string& path);

bool TestFileExists(const std::string& path);

// Bytes that differ from position to position, so that a shifted or repeated piece shows.
std::string SampleBody(std::size_t size);

}  // namespace pellmar::testing
