#pragma once
// The headless update-server of the native build (the same engine as the window program) for
// the end-to-end tests, with its configuration in its own directory and one forced record;
// stopped, by its process id, when destroyed.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/e2e/E2eHarness.h"

namespace pellmar::e2e {

class HeadlessServer {
  public:
    // Serves the record name□version□1□updateUrl□新版本□ on `port`.
    HeadlessServer(const RunDir& dir, std::uint16_t port, const std::string& updateUrl,
                   const std::string& version = "1.6", const std::string& name = "测试软件");
    ~HeadlessServer();
    HeadlessServer(const HeadlessServer&) = delete;
    HeadlessServer& operator=(const HeadlessServer&) = delete;

    bool Listening() const { return listening_; }

  private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

}  // namespace pellmar::e2e
