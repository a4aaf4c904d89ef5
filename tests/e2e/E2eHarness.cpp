/*
 * Runs the Windows programs under Wine for end-to-end tests and drives their windows through a
 * driver program reached over pipes. EnsureWineEnvironment loads the Wine and display variables
 * once. SpawnWine starts every Wine process with the tests' environment, as another user when
 * RunWineAs has named one. RunDir gives each test a fresh temporary directory, kept when the test
 * fails, and WineProcess owns a spawned program's pid and reaps it. WinDriver writes one line per
 * request and reads one line per reply as a list of fields; SendRaw and SendQuery speak HTTP to a
 * local port; E2eTest creates the run directory per test and the driver on first use.
 */
#include "tests/e2e/E2eHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "shared/Codepage.h"
#include "shared/Socket.h"
#include "shared/UpdateQuery.h"
#include "tests/e2e/windriver/DriverCommands.h"

// environ is declared here so WineEnvironment can copy the test process's environment.
extern char** environ;

namespace pellmar::e2e {
namespace fs = std::filesystem;

namespace {

// How long one driver command may take before the driver counts as stuck.
constexpr int kDriverReplyMs = 60000;

// Milliseconds as decimal text for driver command fields.
std::string MsText(Milliseconds ms) {
    return std::to_string(ms);
}

// Milliseconds of a monotonic clock.
Milliseconds Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Sub-millisecond parts are truncated: 5 s plus 999999999 ns gives 5999.
    return static_cast<Milliseconds>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(Milliseconds ms) {
    // Splits the milliseconds into seconds and nanoseconds: 1500 becomes {1, 500000000}.
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    nanosleep(&wait, nullptr);
}

// The user who runs the Wine programs (RunWineAs); none: the user running the tests.
std::optional<WineUser> wineUser;

// The environment of a Wine program: the tests' own, or for the other user its prefix and home.
std::vector<std::string> WineEnvironment() {
    // Copies every variable, except that for another user the four naming a user, home or prefix
    // are dropped, so the appended values are the only definitions.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' is compared whole as its name.
        const std::string_view name = text.substr(0, text.find('='));
        if (!wineUser || (name != "WINEPREFIX" && name != "HOME" && name != "USER" && name != "LOGNAME")) {
            environment.emplace_back(text);
        }
    }
    if (wineUser) {
        environment.push_back("WINEPREFIX=" + wineUser->prefix);
        environment.push_back("HOME=" + wineUser->home);
        environment.push_back("USER=" + wineUser->name);
        environment.push_back("LOGNAME=" + wineUser->name);
    }
    return environment;
}

// Returns the child's pid, or -1. A negative descriptor leaves that standard stream as inherited;
// any other is duplicated onto 0, 1 or 2.
pid_t SpawnWine(const std::vector<std::string>& args, const std::string& workDir, int stdinFd, int stdoutFd,
                int stderrFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    }
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    }
    if (stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    }
    // Saved before any chdir so the directory can be restored after spawning.
    std::string oldDir = fs::current_path().string();
    std::vector<std::string> command;
    if (wineUser) {
        // setpriv replaces itself with Wine: the process id stays the program's.
        command = {"setpriv", "--reuid=" + std::to_string(wineUser->uid),
                   "--regid=" + std::to_string(wineUser->gid), "--clear-groups"};
    }
    // posix_spawnp searches PATH for argv[0], which is setpriv or wine.
    command.push_back("wine");
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& part : command) {
        // argv and envp point into command and environment, which stay alive until the spawn
        // returns.
        argv.push_back(part.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = WineEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // posix_spawn has no portable "change directory" action in glibc 2.36; the directory is
    // changed around the call instead (tests run on one thread).
    static std::mutex directoryLock;
    // The lock is held until return, covering both chdir calls and the spawn between them.
    std::lock_guard<std::mutex> lock(directoryLock);
    pid_t pid = -1;
    // An empty workDir spawns in the current directory; a failed chdir returns -1 without
    // spawning.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    if (chdir(oldDir.c_str()) != 0) {
        // The old directory vanished: nothing sensible to do, the tests use absolute paths.
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Drops the status field of a driver reply: {"ok","a","b"} gives {"a","b"}, and a one-field reply
// gives nothing.
std::vector<std::string> Rest(const std::vector<std::string>& reply) {
    return reply.size() > 1 ? std::vector<std::string>(reply.begin() + 1, reply.end())
                            : std::vector<std::string>{};
}

}  // namespace

std::string WindowsBuildDir() {
    // Set at build time from the PELLMAR_WINDOWS_BUILD_DIR macro; E2eTest::SetUp skips every test
    // when it is empty.
    return PELLMAR_WINDOWS_BUILD_DIR;
}

bool EnsureWineEnvironment() {
    // Computed once per process, so later calls return the first answer even if the environment
    // changes.
    static const bool ready = [] {
        const char* prefix = std::getenv("WINEPREFIX");
        const char* display = std::getenv("DISPLAY");
        // A pass that names a prefix of its own (PELLMAR_WINEPREFIX, e.g. for another DPI) has
        // it prepared even when the caller's environment names another.
        const char* wanted = std::getenv("PELLMAR_WINEPREFIX");
        // With PELLMAR_WINEPREFIX=/p2 and WINEPREFIX=/p1, the script runs although both prefix and
        // display are set.
        const bool otherPrefix = wanted && *wanted && (!prefix || std::string_view(prefix) != wanted);
        if (prefix && *prefix && display && *display && !otherPrefix) {
            return true;
        }
        // The script's own output is discarded; env -0 then prints the resulting environment
        // separated by NUL bytes, so values containing newlines survive.
        std::string command = std::string("bash -c '. \"") + PELLMAR_SOURCE_DIR +
                              "/tools/e2e-env.sh\" >/dev/null 2>&1 </dev/null; env -0'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            return false;
        }
        std::string all;
        char buffer[4096];
        size_t count;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            all.append(buffer, count);
        }
        // A non-zero exit of the shell is a failure even if variables were printed.
        if (pclose(pipe) != 0) {
            return false;
        }
        for (size_t start = 0; start < all.size();) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            std::string entry = all.substr(start, end - start);
            start = end + 1;
            size_t equals = entry.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            std::string name = entry.substr(0, equals);
            // Only these six variables are copied into the test process; the rest of the script's
            // environment is ignored.
            if (name == "WINEPREFIX" || name == "WINEARCH" || name == "WINEDEBUG" ||
                name == "WINEDLLOVERRIDES" || name == "LANG" || name == "DISPLAY") {
                setenv(name.c_str(), entry.c_str() + equals + 1, 1);
            }
        }
        // The result depends only on these two being set after the script ran.
        return std::getenv("WINEPREFIX") && std::getenv("DISPLAY");
    }();
    return ready;
}

std::optional<WineUser> PrepareUnprivilegedWineUser(std::string* why) {
    // The script runs on the first call only, and its failure reason is written to that first
    // caller's why.
    static const std::optional<WineUser> prepared = [why]() -> std::optional<WineUser> {
        if (geteuid() != 0) {
            *why = "only root can create a user without privileges and run Wine as it";
            return std::nullopt;
        }
        const char* prefix = std::getenv("WINEPREFIX");
        if (!EnsureWineEnvironment() || prefix == nullptr) {
            *why = "no Wine environment";
            return std::nullopt;
        }
        // The script gets one single-quoted argument: the current prefix path with "-unprivileged"
        // appended.
        const std::string command = std::string("'") + PELLMAR_SOURCE_DIR +
                                    "/tests/e2e/unprivileged-wine.sh' '" + prefix +
                                    "-unprivileged' </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            *why = "tests/e2e/unprivileged-wine.sh could not be run";
            return std::nullopt;
        }
        char line[4096] = {};
        const bool read = fgets(line, sizeof line, pipe) != nullptr;
        const int status = pclose(pipe);
        WineUser user;
        std::istringstream fields(read ? line : "");
        unsigned long uid = 0, gid = 0;
        // The first output line must hold uid, gid, user name, prefix and home separated by
        // whitespace; a missing field or a non-zero exit fails.
        if (status != 0 || !(fields >> uid >> gid >> user.name >> user.prefix >> user.home)) {
            *why = "tests/e2e/unprivileged-wine.sh failed";
            return std::nullopt;
        }
        user.uid = static_cast<uid_t>(uid);
        user.gid = static_cast<gid_t>(gid);
        return user;
    }();
    // A later caller after a failure gets this general reason, since the specific one went to the
    // first caller; why must not be null.
    if (!prepared && why->empty()) {
        *why = "the user without privileges could not be prepared (see the first test that tried)";
    }
    return prepared;
}

void RunWineAs(std::optional<WineUser> user) {
    // Applies to every later SpawnWine, including a WinDriver created afterwards; std::nullopt
    // returns to the user running the tests.
    wineUser = std::move(user);
}

std::string WinePath(const std::string& unixPath) {
    // For example, /tmp/a/../b.exe becomes Z:\tmp\b.exe after normalizing and turning slashes into
    // backslashes.
    std::string path = "Z:" + fs::absolute(unixPath).lexically_normal().string();
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    // The Unix name is UTF-8; the programs and the driver speak GBK.
    std::optional<std::string> gbk = pellmar::Utf8ToGbk(path);
    // A path with no GBK form is passed on as UTF-8 unchanged.
    return gbk ? *gbk : path;
}

std::string GbkToUtf8(std::string_view gbk) {
    std::optional<std::string> utf8 = pellmar::GbkToUtf8(gbk);
    // Text that does not convert comes back as given.
    return utf8 ? *utf8 : std::string(gbk);
}

std::string ExpectedCodePage() {
    const char* codePage = std::getenv("PELLMAR_E2E_CODE_PAGE");
    // Code page 936 when the variable is unset or empty.
    return codePage && *codePage ? codePage : "936";
}

int ExpectedDpi() {
    const char* dpi = std::getenv("PELLMAR_E2E_DPI");
    // atoi gives 0 for text that is not a number.
    return dpi && *dpi ? std::atoi(dpi) : 96;
}

// Compares each control's on-screen rectangle with its layout rectangle scaled for dpi. A control
// with no rectangle ends this call through ASSERT_TRUE, which returns from this function only.
void ExpectControlsPlacedFor(WinDriver& driver, const std::string& window,
                             std::span<const PlacedControl> controls, int dpi) {
    for (const PlacedControl& placed : controls) {
        SCOPED_TRACE("control " + std::to_string(placed.id) + " at " + std::to_string(dpi) + " DPI");
        const std::optional<WinDriver::Rect> rect = driver.WindowRect(driver.Control(window, placed.id));
        ASSERT_TRUE(rect);
        EXPECT_EQ((LayoutRect{rect->left, rect->top, rect->width, rect->height}),
                  ScaleForDpi(placed.rect, dpi));
    }
}

bool SaveScreenshot(const WinDriver::Rect& rect, const RunDir& run, const std::string& pictureName) {
    // The pictures of a pass under another code page or DPI are kept beside those of code page
    // 936 at 100 %.
    std::string name = pictureName;
    // The suffix goes before the last four characters, taken as the extension: "main.png" under
    // code page 950 becomes "main-cp950.png".
    if (ExpectedCodePage() != "936" && name.size() > 4) {
        name.insert(name.size() - 4, "-cp" + ExpectedCodePage());
    }
    if (ExpectedDpi() != 96 && name.size() > 4) {
        // 120 DPI gives 120*100/96 = 125, so "main.png" becomes "main-125-percent.png"; with both
        // suffixes it becomes "main-cp950-125-percent.png".
        name.insert(name.size() - 4, "-" + std::to_string(ExpectedDpi() * 100 / 96) + "-percent");
    }
    const std::string path = run.File(name);
    // Crops the rectangle from a capture of the whole X root window; +repage drops the offset so
    // the picture starts at 0,0.
    const std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                                std::to_string(rect.height) + "+" + std::to_string(rect.left) + "+" +
                                std::to_string(rect.top) + " +repage '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    // When the variable names a directory, the picture is also copied there under the suffixed
    // name, since a passing test removes its run directory.
    if (const char* keep = std::getenv("PELLMAR_E2E_SCREENSHOTS"); keep && *keep) {
        return std::system(("cp '" + path + "' '" + std::string(keep) + "/" + name + "'").c_str()) == 0;
    }
    return true;
}

// RunDir

RunDir::RunDir() {
    // The pid and this counter keep directory names apart within one process and across processes.
    static std::atomic<int> counter{0};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a test the name is "run". The '/' of parameterized test names becomes '_' so the
    // name stays one path component.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "run";
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    fs::path base = fs::temp_directory_path() / "pellmar-e2e";
    fs::path dir = base / (name + "." + std::to_string(getpid()) + "." + std::to_string(counter++));
    std::error_code error;
    // A leftover directory of the same name is removed first. Errors are ignored, so path_ is set
    // even if creation failed.
    fs::remove_all(dir, error);
    fs::create_directories(dir, error);
    path_ = dir.string();
}

RunDir::~RunDir() {
    // A failed test leaves its files behind for inspection.
    if (!::testing::Test::HasFailure()) {
        std::error_code error;
        fs::remove_all(path_, error);
    }
}

std::string RunDir::File(std::string_view name) const {
    // Names are given in GBK, as the programs use them, and converted to UTF-8 for the Unix file
    // system.
    return (fs::path(path_) / GbkToUtf8(name)).string();
}

std::string RunDir::CopyProgram(const std::string& programPath, std::string_view asName) const {
    // An empty path, as Program returns for a missing build output, yields an empty result without
    // copying.
    if (programPath.empty()) {
        return {};
    }
    fs::path target =
        asName.empty() ? fs::path(path_) / fs::path(programPath).filename() : fs::path(File(asName));
    std::error_code error;
    fs::copy_file(programPath, target, fs::copy_options::overwrite_existing, error);
    // The Unix path of the copy, or empty on any copy error.
    return error ? std::string() : target.string();
}

bool RunDir::WriteFile(std::string_view name, std::string_view bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // True only if the file opened and every byte was written.
    return static_cast<bool>(out);
}

std::optional<std::string> RunDir::ReadFile(std::string_view name) const {
    std::ifstream in(File(name), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool RunDir::Exists(std::string_view name) const {
    std::error_code error;
    return fs::exists(File(name), error);
}

// WineProcess

WineProcess WineProcess::Start(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workDir) {
    WineProcess process;
    std::vector<std::string> all{program};
    for (const std::string& arg : args) {
        all.push_back(GbkToUtf8(arg));
    }
    std::string log =
        (fs::path(workDir.empty() ? fs::temp_directory_path().string() : workDir) / "wine-output.txt")
            .string();
    // Standard output and error both append to one log in the working directory, shared by every
    // program started there; standard input reads /dev/null.
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A failed spawn leaves pid_ at -1.
    process.pid_ = SpawnWine(all, workDir, nullFd, logFd, logFd);
    if (logFd >= 0) {
        // The child holds its own duplicates, so the parent's copies are closed.
        close(logFd);
    }
    if (nullFd >= 0) {
        close(nullFd);
    }
    return process;
}

WineProcess::~WineProcess() {
    // Destroying a WineProcess kills the program if it has not yet exited.
    Kill();
}

WineProcess::WineProcess(WineProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(other.exitCode_) {}

WineProcess& WineProcess::operator=(WineProcess&& other) noexcept {
    if (this != &other) {
        // The process held before the assignment is killed first.
        Kill();
        pid_ = std::exchange(other.pid_, -1);
        exitCode_ = other.exitCode_;
    }
    return *this;
}

bool WineProcess::Running() {
    // A zero timeout makes WaitExit check once without sleeping.
    return Started() && !WaitExit(0);
}

std::optional<int> WineProcess::WaitExit(Milliseconds timeout) {
    // The exit code is cached after the first reap, since waitpid cannot report a pid that was
    // already reaped.
    if (exitCode_ || !Started()) {
        return exitCode_;
    }
    Milliseconds deadline = Now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A process ended by a signal reports 128 plus the signal number: SIGKILL (9) gives
            // 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // A waitpid error returns no exit code, as the deadline does; otherwise it checks again
        // every 10 ms.
        if (done < 0 || Now() >= deadline) {
            return std::nullopt;
        }
        SleepMs(10);
    }
}

void WineProcess::Kill() {
    if (Started() && !exitCode_) {
        kill(pid_, SIGKILL);
        // Waits up to 10 s so the killed process is reaped and its exit code recorded.
        WaitExit(10000);
    }
}

// WinDriver

WinDriver::WinDriver() {
    std::string exe = WindowsBuildDir() + "/tests/e2e/windriver/windriver.exe";
    // Without the driver program or Wine the constructor stops here, with the reason in
    // lastError_.
    if (WindowsBuildDir().empty() || !fs::exists(exe) || !EnsureWineEnvironment()) {
        lastError_ = "windriver.exe not found in the Windows build: " + exe;
        return;
    }
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of other spawned processes; the dup2 actions give the
    // driver its own copies on 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The driver reads requests from the in pipe and writes replies to the out pipe; its standard
    // error is discarded.
    process_ = SpawnWine({exe}, {}, in[0], out[1], nullFd);
    // The parent closes the child's ends so that reading from the driver sees end of file once the
    // driver exits.
    close(in[0]);
    close(out[1]);
    if (nullFd >= 0) {
        close(nullFd);
    }
    toDriver_ = in[1];
    fromDriver_ = out[0];
    if (process_ <= 0) {
        lastError_ = "cannot start wine";
    }
}

WinDriver::~WinDriver() {
    if (toDriver_ >= 0) {
        close(toDriver_);  // end of input ends the driver
    }
    if (fromDriver_ >= 0) {
        close(fromDriver_);
    }
    if (process_ > 0) {
        // Gives the driver up to 200 × 10 ms = 2 s to exit on its own before SIGKILL.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(process_, nullptr, WNOHANG) == process_) {
                return;
            }
            SleepMs(10);
        }
        kill(process_, SIGKILL);
        waitpid(process_, nullptr, 0);
    }
}

std::vector<std::string> WinDriver::Command(const std::vector<std::string>& request) {
    // Without a running driver, every command gets an error reply carrying the last known reason.
    if (process_ <= 0) {
        return {"error", lastError_.empty() ? "windriver is not running" : lastError_};
    }
    std::string line = windriver::JoinFields(request) + "\n";
    // With SIGPIPE ignored, writing to a driver that has exited returns an error instead of ending
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    // Loops because write may accept only part of the line.
    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = write(toDriver_, line.data() + sent, line.size() - sent);
        if (n <= 0) {
            return {"error", "windriver went away"};
        }
        sent += static_cast<size_t>(n);
    }
    // One 60 s deadline covers the whole reply, however many reads it takes.
    Milliseconds deadline = Now() + kDriverReplyMs;
    for (;;) {
        // pending_ keeps bytes read past an earlier reply's newline, so a reply already buffered
        // is returned without reading.
        size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string reply = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            std::vector<std::string> fields = windriver::SplitFields(reply);
            if (fields[0] == "error") {
                // The driver's error text is kept in lastError_ for later messages.
                lastError_ = fields.size() > 1 ? fields[1] : "error";
            }
            return fields;
        }
        Milliseconds left = deadline - Now();
        if (left <= 0) {
            return {"error", "windriver did not answer"};
        }
        pollfd ready{fromDriver_, POLLIN, 0};
        // A timed-out or interrupted poll loops back to check the deadline.
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[8192];
        ssize_t n = read(fromDriver_, buffer, sizeof buffer);
        // A read of zero bytes means the driver closed its output.
        if (n <= 0) {
            return {"error", "windriver went away"};
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

bool WinDriver::Ok(const std::vector<std::string>& reply) {
    return !reply.empty() && reply[0] == "ok";
}

std::string WinDriver::WaitWindow(const std::string& className, const std::string& title,
                                  const std::string& program, Milliseconds timeout) {
    // "*" is passed through unchanged; any other program is sent as its Windows path in GBK.
    auto reply = Command(
        {"wait-window", className, title, program == "*" ? program : WinePath(program), MsText(timeout)});
    // An error or a reply without a handle gives an empty string.
    return Ok(reply) && reply.size() > 1 ? reply[1] : std::string();
}

std::string WinDriver::FindWindow(const std::string& className, const std::string& title,
                                  const std::string& program) {
    auto reply = Command({"find-window", className, title, program == "*" ? program : WinePath(program)});
    return Ok(reply) && reply.size() > 1 ? reply[1] : std::string();
}

bool WinDriver::WaitGone(const std::string& window, Milliseconds timeout) {
    return Ok(Command({"wait-gone", window, MsText(timeout)}));
}

std::string WinDriver::Control(const std::string& window, int id) {
    auto reply = Command({"control", window, std::to_string(id)});
    return Ok(reply) && reply.size() > 1 ? reply[1] : std::string();
}

std::string WinDriver::Child(const std::string& window, const std::string& className) {
    auto reply = Command({"child", window, className});
    return Ok(reply) && reply.size() > 1 ? reply[1] : std::string();
}

std::string WinDriver::Text(const std::string& window) {
    auto reply = Command({"text", window});
    return Ok(reply) && reply.size() > 1 ? reply[1] : std::string();
}

bool WinDriver::SetText(const std::string& window, std::string_view text) {
    return Ok(Command({"set-text", window, std::string(text)}));
}
bool WinDriver::Type(const std::string& window, std::string_view text) {
    return Ok(Command({"type", window, std::string(text)}));
}
bool WinDriver::Click(const std::string& button) {
    return Ok(Command({"click", button}));
}
bool WinDriver::PostClick(const std::string& button) {
    return Ok(Command({"post-click", button}));
}
bool WinDriver::MenuCommand(const std::string& window, int id) {
    return Ok(Command({"command", window, std::to_string(id)}));
}
bool WinDriver::Close(const std::string& window) {
    return Ok(Command({"close", window}));
}
bool WinDriver::Key(const std::string& window, int virtualKey) {
    return Ok(Command({"key", window, std::to_string(virtualKey)}));
}
bool WinDriver::RightClick(const std::string& window, int x, int y) {
    return Ok(Command({"right-click", window, std::to_string(x), std::to_string(y)}));
}
bool WinDriver::DpiChanged(const std::string& window, int dpi, const Rect& suggested) {
    return Ok(Command({"dpi-changed", window, std::to_string(dpi), std::to_string(suggested.left),
                       std::to_string(suggested.top), std::to_string(suggested.width),
                       std::to_string(suggested.height)}));
}

static std::optional<WinDriver::Rect> ParseRect(const std::vector<std::string>& reply) {
    if (reply.size() < 5 || reply[0] != "ok") {
        return std::nullopt;
    }
    return WinDriver::Rect{std::stoi(reply[1]), std::stoi(reply[2]), std::stoi(reply[3]),
                           std::stoi(reply[4])};
}

std::optional<WinDriver::Rect> WinDriver::WindowRect(const std::string& window) {
    return ParseRect(Command({"rect", window}));
}
bool WinDriver::IsVisible(const std::string& window) {
    auto reply = Command({"state", window});
    // The state reply carries existence in field 1 and visibility in field 2, each "1" when true.
    return Ok(reply) && reply.size() > 2 && reply[2] == "1";
}
bool WinDriver::Exists(const std::string& window) {
    auto reply = Command({"state", window});
    return Ok(reply) && reply.size() > 1 && reply[1] == "1";
}

std::vector<std::vector<std::string>> WinDriver::ListRows(const std::string& list) {
    auto reply = Command({"list-rows", list});
    std::vector<std::vector<std::string>> rows;
    if (!Ok(reply) || reply.size() < 2) {
        return rows;
    }
    // The reply gives the column count, then the cells row by row. With 2 columns,
    // {"ok","2","a","b","c","d","e"} gives rows {a,b} and {c,d}, and the incomplete trailing cell
    // is dropped.
    size_t columns = std::stoul(reply[1]);
    if (columns == 0) {
        return rows;
    }
    for (size_t i = 2; i + columns <= reply.size(); i += columns) {
        rows.emplace_back(reply.begin() + static_cast<long>(i),
                          reply.begin() + static_cast<long>(i + columns));
    }
    return rows;
}

std::vector<std::pair<std::string, int>> WinDriver::ListColumns(const std::string& list) {
    auto values = Rest(Command({"list-columns", list}));
    std::vector<std::pair<std::string, int>> columns;
    // Values come in text-and-number pairs; an odd trailing value is ignored.
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        columns.emplace_back(values[i], std::stoi(values[i + 1]));
    }
    return columns;
}

bool WinDriver::SelectRow(const std::string& list, int row) {
    return Ok(Command({"list-select", list, std::to_string(row)}));
}

int WinDriver::SelectedRow(const std::string& list) {
    auto reply = Command({"list-selected", list});
    // -1 stands for no selected row or a failed command.
    return Ok(reply) && reply.size() > 1 ? std::stoi(reply[1]) : -1;
}

std::optional<WinDriver::Rect> WinDriver::RowRect(const std::string& list, int row) {
    return ParseRect(Command({"list-item-rect", list, std::to_string(row)}));
}

std::optional<WinDriver::MessageBox> WinDriver::WaitMessageBox(const std::string& program,
                                                               Milliseconds timeout) {
    // The box belongs to the process of the program's windows: find one of them for its id.
    auto process = Command({"find-window", "*", "*", WinePath(program)});
    if (!Ok(process) || process.size() < 2) {
        return std::nullopt;
    }
    auto id = Command({"process", process[1]});
    if (!Ok(id) || id.size() < 2) {
        return std::nullopt;
    }
    auto reply = Command({"box", id[1], MsText(timeout)});
    if (!Ok(reply) || reply.size() < 4) {
        return std::nullopt;
    }
    // Reply fields 1 to 3 fill the MessageBox in order.
    return MessageBox{reply[1], reply[2], reply[3]};
}

bool WinDriver::Press(const std::string& box, int buttonId) {
    return Ok(Command({"press", box, std::to_string(buttonId)}));
}

// Queries

QueryResult SendRaw(std::uint16_t port, std::string_view bytes, Milliseconds timeout) {
    QueryResult result;
    InitializeSockets();
    Socket socket = ConnectTcp("127.0.0.1", port);
    if (!socket.IsValid()) {
        return result;
    }
    // connected is set before sending, so a result with connected true and no reply shows a server
    // that accepted but did not answer.
    result.connected = true;
    if (!SendAll(socket, bytes)) {
        return result;
    }
    Milliseconds deadline = Now() + timeout;
    // Reads until the server closes or the deadline passes; a reply cut off by the deadline is
    // returned as it stands, with closedByServer false.
    for (;;) {
        Milliseconds left = deadline - Now();
        if (left <= 0) {
            return result;
        }
        pollfd ready{static_cast<int>(socket.Get()), POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[4096];
        long long n = ReceiveSome(socket, buffer, sizeof buffer);
        if (n <= 0) {
            result.closedByServer = true;
            return result;
        }
        result.reply.append(buffer, static_cast<size_t>(n));
    }
}

QueryResult SendQuery(std::uint16_t port, std::string_view name, std::string_view password,
                      Milliseconds timeout) {
    std::string body = BuildUpdateQuery(name, password);
    // Content-Length is the body's byte count, which tells the server where the form body ends.
    std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    return SendRaw(port, request, timeout);
}

// E2eTest

void E2eTest::SetUp() {
    if (WindowsBuildDir().empty()) {
        // GTEST_SKIP returns from SetUp, and the test body is not run.
        GTEST_SKIP() << "PELLMAR_WINDOWS_BUILD_DIR is empty: configure the native build with "
                        "-DPELLMAR_WINDOWS_BUILD_DIR=<MinGW build directory> to run the end-to-end tests";
    }
    ASSERT_TRUE(EnsureWineEnvironment()) << "tools/e2e-env.sh could not set up Wine and a display";
    // Each test gets its own RunDir, created only after both checks pass.
    run_ = std::make_unique<RunDir>();
}

std::string E2eTest::Program(std::string_view relativePath) {
    // A missing build output adds a non-fatal failure and returns an empty path, which CopyProgram
    // turns into another empty path.
    std::string path = WindowsBuildDir() + "/" + std::string(relativePath);
    if (!fs::exists(path)) {
        ADD_FAILURE() << "not built in the Windows build: " << path;
        return {};
    }
    return path;
}

WinDriver& E2eTest::Driver() {
    // The driver starts on first use only, so tests that never touch a window do not start it.
    if (!driver_) {
        driver_ = std::make_unique<WinDriver>();
        EXPECT_TRUE(driver_->IsRunning()) << driver_->LastError();
        // The programs run under the code page that the pass is for: every text that the
        // tests read back has then crossed that machine's boundary.
        const std::vector<std::string> codePage = driver_->Command({"code-page"});
        // The reply must be exactly {"ok", expected code page}; the message shows LANG, one of the
        // variables EnsureWineEnvironment copies.
        EXPECT_EQ(codePage, (std::vector<std::string>{"ok", ExpectedCodePage()}))
            << "LANG=" << (std::getenv("LANG") ? std::getenv("LANG") : "");
    }
    return *driver_;
}

}  // namespace pellmar::e2e
