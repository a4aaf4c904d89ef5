#pragma once
// The headless update-server of this build as a child process of a test (POSIX builds). Its
// path comes from the build (PELLMAR_UPDATE_SERVER_PATH), never from the test program's own
// place. The test writes the run folder's configuration first; the server is stopped by its
// process id when the fixture is destroyed.

#include <sys/types.h>

#include <string>
#include <vector>

namespace pellmar::testing {

// The headless update-server program of this build.
std::string UpdateServerProgram();

class HeadlessServer {
  public:
    // Starts update-server with `--dir directory` and `extraArguments`; its standard output goes
    // to "server-output.txt" in the directory.
    explicit HeadlessServer(const std::string& directory,
                            const std::vector<std::string>& extraArguments = {});
    ~HeadlessServer();
    HeadlessServer(const HeadlessServer&) = delete;
    HeadlessServer& operator=(const HeadlessServer&) = delete;

    // Waits until the server says that it listens; false when it ended or did not within
    // `timeoutMilliseconds`.
    bool WaitListening(int timeoutMilliseconds = 10000) const;
    // What the server wrote to its standard output so far.
    std::string Output() const;

  private:
    std::string outputPath_;
    pid_t pid_ = -1;
};

}  // namespace pellmar::testing
