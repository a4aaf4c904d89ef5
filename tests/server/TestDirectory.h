#pragma once
// A fresh, empty directory for one test, removed with everything in it afterwards.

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

}  // namespace pellmar::testing
