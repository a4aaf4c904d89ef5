#pragma once
// End-to-end harness for the Windows programs: native GoogleTest tests (label "e2e") that run
// the real .exe files of a MinGW build under Wine and drive their windows as a person would.
//
// Setting up
//   Configure the native build with -DPELLMAR_WINDOWS_BUILD_DIR=<MinGW build directory> and
//   build that MinGW tree first (it holds the programs and tests/e2e/windriver/windriver.exe). With
//   the option empty every test skips with a message saying so. The harness sources
//   tools/e2e-env.sh itself when WINEPREFIX or DISPLAY is missing (Wine prefix, LANG for code
//   page 936, an Xvfb display with a small window manager).
//
// Writing a test (tests/e2e/client_*.cpp and updater_*.cpp are picked up by CMake):
//
//   class ClientTest : public pellmar::e2e::E2eTest {};
//   TEST_F(ClientTest, ShowsTheRecord) {
//       std::string exe = Run().CopyProgram(Program("client/client-shell.exe"));
//       ASSERT_FALSE(exe.empty());                           // Program() skipped or failed
//       auto app = pellmar::e2e::WineProcess::Start(exe, {}, Run().Path());
//       std::string window = Driver().WaitWindow("*", "窗口标题", exe);
//       ASSERT_FALSE(window.empty());
//       EXPECT_EQ(Driver().Text(Driver().Control(window, 1001)), "文本");
//   }
//
// Texts are the programs' GBK bytes (the tests are compiled with the GBK execution character
// set, like the programs). File names given to RunDir are GBK too and are converted to the
// UTF-8 names under which Wine stores them. Windows are named by opaque handle texts; an empty
// text means "none". Waiting is always for a condition with a deadline (WaitUntil, the driver's
// wait commands), never a fixed sleep. The run directory of a failed test is kept for
// inspection; a passed test's is removed.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/DpiScaling.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/WaitUntil.h"

namespace pellmar::e2e {

// Durations are whole milliseconds. (<chrono> of GCC 12 cannot be compiled with the GBK
// execution character set that the tests need for their texts.)
using Milliseconds = long long;

// The MinGW build directory (the CMake cache variable PELLMAR_WINDOWS_BUILD_DIR), or empty.
std::string WindowsBuildDir();

// Loads the Wine and display environment once per process (tools/e2e-env.sh) when WINEPREFIX
// or DISPLAY is not set. False when that failed.
bool EnsureWineEnvironment();

// The Windows path under which Wine sees a Unix path (drive Z: maps the root), in GBK.
std::string WinePath(const std::string& unixPath);

// The ANSI code page of the machine that the programs run on: "936", or what the variable
// PELLMAR_E2E_CODE_PAGE names for a second pass under another code page (LANG picks it).
std::string ExpectedCodePage();

// The DPI of the screen the programs are drawn for: 96 (100 %), or what the variable
// PELLMAR_E2E_DPI names for a pass in a Wine prefix of that DPI (PELLMAR_WINE_DPI sets it).
int ExpectedDpi();

// A user without privileges who runs the Wine programs of a test, with a Wine prefix of its
// own: such a user meets file permissions, which root ignores.
struct WineUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string prefix;  // its WINEPREFIX
    std::string home;
};

// Creates the user "pellmar-e2e" and its prefix beside WINEPREFIX, once per test process
// (tests/e2e/unprivileged-wine.sh). nullopt, with the reason in `why`, when that is not
// possible: only root can create the user and run programs as it.
std::optional<WineUser> PrepareUnprivilegedWineUser(std::string* why);

// Who runs the Wine programs started from now on (WineProcess, WinDriver): `user`, or the
// user running the tests when nullopt.
void RunWineAs(std::optional<WineUser> user);

// Converts GBK text to UTF-8 (file names, command-line arguments on the Unix side); the bytes
// unchanged when they are no GBK.
std::string GbkToUtf8(std::string_view gbk);

// Waiting for a condition with a deadline, and a free port on loopback: the helpers every suite
// shares (tests/support).
using testing::UnusedPort;
using testing::WaitUntil;

// A fresh directory for one test: <temp>/pellmar-e2e/<suite>.<test>.<pid>.<n>.
class RunDir {
  public:
    RunDir();
    ~RunDir();
    RunDir(const RunDir&) = delete;
    RunDir& operator=(const RunDir&) = delete;

    const std::string& Path() const { return path_; }
    // The Unix path of a file (GBK name) inside the directory.
    std::string File(std::string_view name) const;
    // Copies a program into the directory (under its own name, or `asName`); its new path, or
    // the empty text on failure.
    std::string CopyProgram(const std::string& programPath, std::string_view asName = {}) const;
    bool WriteFile(std::string_view name, std::string_view bytes) const;
    std::optional<std::string> ReadFile(std::string_view name) const;
    bool Exists(std::string_view name) const;

  private:
    std::string path_;
};

// A program run under Wine. Killed when destroyed while it still runs.
class WineProcess {
  public:
    // Starts `wine program args...` in `workDir`; stdout and stderr go to wine-output.txt in
    // `workDir`. Arguments are GBK. An empty process (Started() false) on failure.
    static WineProcess Start(const std::string& program, const std::vector<std::string>& args,
                             const std::string& workDir);

    WineProcess() = default;
    ~WineProcess();
    WineProcess(WineProcess&& other) noexcept;
    WineProcess& operator=(WineProcess&& other) noexcept;
    WineProcess(const WineProcess&) = delete;
    WineProcess& operator=(const WineProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    bool Running();
    // The exit code once the program has ended, waiting at most `timeout`; nullopt while it
    // runs. A program ended by a signal gives 128 + the signal.
    std::optional<int> WaitExit(Milliseconds timeout);
    void Kill();

  private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// windriver.exe under Wine, one process serving every command of a test (see
// tests/e2e/windriver/DriverCommands.h for the commands). Control identifiers are those of the
// programs' *ControlIds.h headers.
class WinDriver {
  public:
    WinDriver();
    ~WinDriver();
    WinDriver(const WinDriver&) = delete;
    WinDriver& operator=(const WinDriver&) = delete;

    bool IsRunning() const { return process_ > 0; }
    // Runs one command; the reply's fields, "ok" or "error" first. {"error", why} when the
    // driver is not running or does not answer.
    std::vector<std::string> Command(const std::vector<std::string>& request);
    // The message of the last "error" reply.
    const std::string& LastError() const { return lastError_; }

    // A visible top-level window of class `className` and title `title` ("*": any) whose
    // process runs `program` (a Unix path, or "*"), waited for; empty when none came.
    std::string WaitWindow(const std::string& className, const std::string& title, const std::string& program,
                           Milliseconds timeout = 15000);
    // Any top-level window (visible or not) matching now; empty when none.
    std::string FindWindow(const std::string& className, const std::string& title,
                           const std::string& program);
    bool WaitGone(const std::string& window, Milliseconds timeout = 10000);
    std::string Control(const std::string& window, int id);
    // The first descendant window of class `className` (for programs whose control identifiers
    // are not known, such as the system's viewers); empty when none.
    std::string Child(const std::string& window, const std::string& className);

    std::string Text(const std::string& window);
    bool SetText(const std::string& window, std::string_view text);
    bool Type(const std::string& window, std::string_view text);
    // Clicks a button and returns when its handling is done; PostClick returns at once (for a
    // button that opens a modal box).
    bool Click(const std::string& button);
    bool PostClick(const std::string& button);
    // Posts WM_COMMAND with `id` to the window, as choosing a menu item does.
    bool MenuCommand(const std::string& window, int id);
    // Asks the window to close, as its close box does.
    bool Close(const std::string& window);
    bool Key(const std::string& window, int virtualKey);
    bool RightClick(const std::string& window, int x, int y);

    struct Rect {
        int left = 0, top = 0, width = 0, height = 0;
    };
    // Tells a top-level window that its screen now has `dpi` and suggests `suggested` (screen
    // co-ordinates), as Windows does when the window is moved to a screen of another DPI. Wine
    // has one DPI for every screen and never does so itself.
    bool DpiChanged(const std::string& window, int dpi, const Rect& suggested);
    // Screen rectangle of a top-level window; a control's rectangle in its parent's client area.
    std::optional<Rect> WindowRect(const std::string& window);
    bool IsVisible(const std::string& window);
    bool Exists(const std::string& window);

    // Every row of a list view, each as its cells.
    std::vector<std::vector<std::string>> ListRows(const std::string& list);
    // Column titles and widths.
    std::vector<std::pair<std::string, int>> ListColumns(const std::string& list);
    // Makes row `row` (from 0) current, as a click on it does.
    bool SelectRow(const std::string& list, int row);
    // The selected row (from 0), or -1.
    int SelectedRow(const std::string& list);
    std::optional<Rect> RowRect(const std::string& list, int row);

    struct MessageBox {
        std::string window;
        std::string title;
        std::string text;
    };
    // A visible message box of the process that runs `program`, waited for.
    std::optional<MessageBox> WaitMessageBox(const std::string& program, Milliseconds timeout = 10000);
    // Presses a button of a box by its identifier (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7).
    bool Press(const std::string& box, int buttonId);

  private:
    bool Ok(const std::vector<std::string>& reply);
    pid_t process_ = -1;
    int toDriver_ = -1;
    int fromDriver_ = -1;
    std::string pending_;
    std::string lastError_;
};

// Saves the part of the test display under `rect` (screen co-ordinates) as a PNG named `name`
// in the run directory, and also in the directory that PELLMAR_E2E_SCREENSHOTS names when it
// is set (the README's pictures come from there). False when the picture cannot be taken.
// In a pass under another code page than 936 the picture's name gets "-cp<code page>" before
// its extension, and at another DPI than 96 "-<scale>-percent".
bool SaveScreenshot(const WinDriver::Rect& rect, const RunDir& run, const std::string& name);

// A control of a window and its designed place in the window's client area at 96 DPI.
struct PlacedControl {
    int id;
    LayoutRect rect;
};

// Expects each of `controls` in `window` at its designed place scaled to `dpi`.
void ExpectControlsPlacedFor(WinDriver& driver, const std::string& window,
                             std::span<const PlacedControl> controls, int dpi);

// What a client sees of one query.
struct QueryResult {
    bool connected = false;
    bool closedByServer = false;  // the server closed the connection within the deadline
    std::string reply;            // every byte received
};

// Sends raw bytes to 127.0.0.1:port and collects the reply until the server closes the
// connection or `timeout` passes.
QueryResult SendRaw(std::uint16_t port, std::string_view bytes, Milliseconds timeout = 10000);

// Sends the update query for `name` the way client-shell does (an HTTP POST whose body is the
// query made with `password`).
QueryResult SendQuery(std::uint16_t port, std::string_view name, std::string_view password,
                      Milliseconds timeout = 10000);

// Fixture base: skips when no Windows build is configured, loads the Wine environment, gives
// each test a fresh RunDir and, on first use, a WinDriver.
class E2eTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // The full path of a program of the Windows build (relative to it, e.g.
    // "server/update-server.exe"). Marks the test failed and returns empty when it is missing.
    std::string Program(std::string_view relativePath);
    RunDir& Run() { return *run_; }
    WinDriver& Driver();

  private:
    std::unique_ptr<RunDir> run_;
    std::unique_ptr<WinDriver> driver_;
};

}  // namespace pellmar::e2e
