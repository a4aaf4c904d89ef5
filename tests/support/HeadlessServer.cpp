/*
 * Starts the update-server program as a child process with its standard output sent to a file in
 * the run directory, and lets tests read that file and poll it for a "listening" line. A failed
 * spawn leaves pid_ at -1, which both the destructor and WaitListening check before touching the
 * process.
 */
#include "tests/support/HeadlessServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "shared/Files.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

namespace pellmar::testing {

std::string UpdateServerProgram() {
    return PELLMAR_UPDATE_SERVER_PATH;
}

HeadlessServer::HeadlessServer(const std::string& directory, const std::vector<std::string>& extraArguments)
    : outputPath_(JoinPath(directory, "server-output.txt")) {
    std::vector<std::string> arguments = {UpdateServerProgram(), "--dir", directory};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // posix_spawn takes non-const char pointers. These point into `arguments`, which must outlive
    // the spawn call, and the list ends with the null entry the call requires.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

HeadlessServer::~HeadlessServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string HeadlessServer::Output() const {
    return ReadWholeFile(outputPath_).value_or("");
}

bool HeadlessServer::WaitListening(int timeoutMilliseconds) const {
    return pid_ > 0 &&
           WaitUntil([this] { return Output().find("listening") != std::string::npos; }, timeoutMilliseconds);
}

}  // namespace pellmar::testing
