#pragma once
// The headless update-server of this build (tests/support/HeadlessServer.h) for the end-to-end
// tests, with its configuration in its own directory and one forced record; stopped, by its
// process id, when destroyed.

#include <cstdint>
#include <string>

#include "tests/e2e/E2eHarness.h"
#include "tests/support/HeadlessServer.h"

namespace pellmar::e2e {

class HeadlessServer {
  public:
    // Serves the record name□version□1□updateUrl□新版本□ on `port`.
    HeadlessServer(const RunDir& dir, std::uint16_t port, const std::string& updateUrl,
                   const std::string& version = "1.6", const std::string& name = "测试软件");

    bool Listening() const { return listening_; }

  private:
    testing::HeadlessServer server_;
    bool listening_ = false;
};

}  // namespace pellmar::e2e
