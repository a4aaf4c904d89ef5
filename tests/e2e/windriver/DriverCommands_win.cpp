#include "tests/e2e/windriver/DriverCommands_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/Codepage.h"

namespace pellmar::windriver {
namespace {

using Fields = std::vector<std::string>;

// How long a sent message may take before the target counts as busy.
constexpr UINT kSendTimeoutMs = 10000;
// How often the waiting commands look again.
constexpr DWORD kPollMs = 15;

Fields Ok(Fields values = {}) {
    values.insert(values.begin(), "ok");
    return values;
}
Fields Error(std::string message) {
    return {"error", std::move(message)};
}

std::string Number(long long value) {
    return std::to_string(value);
}
std::string HandleText(HWND window) {
    return Number(reinterpret_cast<long long>(window));
}
HWND ParseHandle(const std::string& text) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(std::strtoll(text.c_str(), nullptr, 10)));
}
long long ParseNumber(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 0);
}

// Texts cross the driver's pipe in GBK, as the tests write them, and reach the windows through
// the W functions converted with code page 936: what a test reads back is the Unicode text of
// the window, whatever the machine's code page.

std::string ClassName(HWND window) {
    wchar_t name[256] = {};
    int length = GetClassNameW(window, name, 256);
    return WideToGbk(std::wstring_view(name, length > 0 ? length : 0));
}

// The caption of a top-level window, without a message.
std::string TitleOf(HWND window) {
    wchar_t title[1024] = {};
    int length = GetWindowTextW(window, title, 1024);
    return WideToGbk(std::wstring_view(title, length > 0 ? length : 0));
}

// The window's text: WM_GETTEXT sent to its thread (an edit box keeps its text in its own
// process).
std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &length)) {
        return {};
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
    text.resize(copied);
    return WideToGbk(text);
}

DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

std::string ProcessImage(DWORD process) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle) {
        return {};
    }
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(handle, 0, path, &size)) {
        size = 0;
    }
    CloseHandle(handle);
    return WideToGbk(std::wstring_view(path, size));
}

// A process filter: empty or "*" for any process, a decimal process id, or the full path of
// the program file (compared without regard to case).
bool ProcessMatches(DWORD process, const std::string& filter) {
    if (filter.empty() || filter == "*") {
        return true;
    }
    if (filter.find_first_not_of("0123456789") == std::string::npos) {
        return process == std::strtoul(filter.c_str(), nullptr, 10);
    }
    return lstrcmpiW(GbkToWide(ProcessImage(process)).c_str(), GbkToWide(filter).c_str()) == 0;
}

struct WindowFilter {
    std::string className;  // "*" for any
    std::string title;      // "*" for any
    std::string process;
    bool visibleOnly = false;
};

bool WindowMatches(HWND window, const WindowFilter& filter) {
    if (filter.visibleOnly && !IsWindowVisible(window)) {
        return false;
    }
    if (filter.className != "*" && ClassName(window) != filter.className) {
        return false;
    }
    if (filter.title != "*" && TitleOf(window) != filter.title) {
        return false;
    }
    return ProcessMatches(ProcessOf(window), filter.process);
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

HWND FindTopLevel(const WindowFilter& filter) {
    for (HWND window : TopLevelWindows()) {
        if (WindowMatches(window, filter)) {
            return window;
        }
    }
    return nullptr;
}

// Waits until `found` gives a result or the time is up.
template <typename F>
auto WaitFor(DWORD timeoutMs, F found) -> decltype(found()) {
    DWORD start = GetTickCount();
    for (;;) {
        auto result = found();
        if (result || GetTickCount() - start >= timeoutMs) {
            return result;
        }
        Sleep(kPollMs);
    }
}

HWND FindControl(HWND parent, int id) {
    if (HWND direct = GetDlgItem(parent, id)) {
        return direct;
    }
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetDlgCtrlID(child) == s->id) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Memory in the process of a window, for list-view messages that carry pointers: the list
// view reads and writes them in its own address space.
class RemoteMemory {
  public:
    RemoteMemory(HWND window, SIZE_T size) : size_(size) {
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessOf(window));
        if (process_) {
            address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        }
    }
    ~RemoteMemory() {
        if (address_) {
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        }
        if (process_) {
            CloseHandle(process_);
        }
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    bool IsValid() const { return address_ != nullptr; }
    char* Address(SIZE_T offset = 0) const { return static_cast<char*>(address_) + offset; }
    bool Write(SIZE_T offset, const void* data, SIZE_T size) const {
        return WriteProcessMemory(process_, Address(offset), data, size, nullptr);
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size) const {
        return ReadProcessMemory(process_, Address(offset), data, size, nullptr);
    }

  private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
    SIZE_T size_;
};

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* ok = nullptr) {
    DWORD_PTR result = 0;
    LRESULT sent =
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    if (ok) {
        *ok = sent != 0;
    }
    return static_cast<LRESULT>(result);
}

constexpr SIZE_T kItemTextSize = 4096;

// The text of one list-view cell, read in the list's process.
std::string ListCellText(HWND list, RemoteMemory& memory, int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(memory.Address(sizeof(LVITEMW)));
    item.cchTextMax = kItemTextSize;
    memory.Write(0, &item, sizeof item);
    LRESULT length = Send(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(memory.Address()));
    std::wstring text(kItemTextSize, L'\0');
    memory.Read(sizeof(LVITEMW), text.data(), kItemTextSize * sizeof(wchar_t));
    text.resize(wcslen(text.c_str()));
    if (length >= 0 && static_cast<size_t>(length) < text.size()) {
        text.resize(length);
    }
    return WideToGbk(text);
}

int ListColumnCount(HWND list) {
    auto header = reinterpret_cast<HWND>(Send(list, LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(Send(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
}

bool NeedArgs(const Fields& r, size_t count) {
    return r.size() >= count + 1;
}

using Handler = std::function<Fields(const Fields&)>;

struct CommandInfo {
    size_t arguments;
    const char* usage;
    Handler run;
};

const std::map<std::string, CommandInfo>& Commands() {
    static const std::map<std::string, CommandInfo> commands = {
        {"windows",
         {0, "windows [PROCESS]: hwnd, process id, visible, class and title of every top-level window",
          [](const Fields& r) {
              Fields values;
              std::string process = r.size() > 1 ? r[1] : "*";
              for (HWND window : TopLevelWindows()) {
                  if (!ProcessMatches(ProcessOf(window), process)) {
                      continue;
                  }
                  values.push_back(HandleText(window));
                  values.push_back(Number(ProcessOf(window)));
                  values.push_back(IsWindowVisible(window) ? "1" : "0");
                  values.push_back(ClassName(window));
                  values.push_back(TitleOf(window));
              }
              return Ok(values);
          }}},
        {"find-window",
         {2, "find-window CLASS TITLE [PROCESS]: a top-level window (\"*\" matches anything)",
          [](const Fields& r) {
              HWND window = FindTopLevel({r[1], r[2], r.size() > 3 ? r[3] : "*"});
              return window ? Ok({HandleText(window)}) : Error("no such window");
          }}},
        {"wait-window",
         {4, "wait-window CLASS TITLE PROCESS TIMEOUT_MS: waits for a visible top-level window",
          [](const Fields& r) {
              WindowFilter filter{r[1], r[2], r[3], true};
              HWND window = WaitFor(ParseNumber(r[4]), [&] { return FindTopLevel(filter); });
              return window ? Ok({HandleText(window)}) : Error("timed out");
          }}},
        {"wait-gone",
         {2, "wait-gone HWND TIMEOUT_MS: waits until the window is destroyed or hidden",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              bool gone =
                  WaitFor(ParseNumber(r[2]), [&] { return !IsWindow(window) || !IsWindowVisible(window); });
              return gone ? Ok() : Error("timed out");
          }}},
        {"control",
         {2, "control HWND ID: the child window with that control identifier",
          [](const Fields& r) {
              HWND child = FindControl(ParseHandle(r[1]), static_cast<int>(ParseNumber(r[2])));
              return child ? Ok({HandleText(child)}) : Error("no such control");
          }}},
        {"child",
         {2, "child HWND CLASS: the first descendant window of that class",
          [](const Fields& r) {
              struct Search {
                  const std::string* className;
                  HWND found;
              } search{&r[2], nullptr};
              EnumChildWindows(
                  ParseHandle(r[1]),
                  [](HWND child, LPARAM data) -> BOOL {
                      auto* s = reinterpret_cast<Search*>(data);
                      if (lstrcmpiA(ClassName(child).c_str(), s->className->c_str()) == 0) {
                          s->found = child;
                          return FALSE;
                      }
                      return TRUE;
                  },
                  reinterpret_cast<LPARAM>(&search));
              return search.found ? Ok({HandleText(search.found)}) : Error("no such child");
          }}},
        {"text",
         {1, "text HWND: the window's text",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              return IsWindow(window) ? Ok({TextOf(window)}) : Error("no such window");
          }}},
        {"set-text",
         {2, "set-text HWND TEXT: sets the text (WM_SETTEXT)",
          [](const Fields& r) {
              bool ok = false;
              const std::wstring text = GbkToWide(r[2]);
              Send(ParseHandle(r[1]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &ok);
              return ok ? Ok() : Error("not answered");
          }}},
        {"type",
         {2, "type HWND TEXT: types the text into the focused-or-not control, one character at a time",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              bool ok = true;
              for (wchar_t c : GbkToWide(r[2])) {
                  Send(window, WM_CHAR, c, 1, &ok);
                  if (!ok) {
                      return Error("not answered");
                  }
              }
              return Ok();
          }}},
        {"click",
         {1, "click HWND: clicks a button and waits until its handling is done",
          [](const Fields& r) {
              bool ok = false;
              Send(ParseHandle(r[1]), BM_CLICK, 0, 0, &ok);
              return ok ? Ok() : Error("not answered");
          }}},
        {"post-click",
         {1, "post-click HWND: clicks a button without waiting (for buttons that open a box)",
          [](const Fields& r) {
              return PostMessageA(ParseHandle(r[1]), BM_CLICK, 0, 0) ? Ok() : Error("not posted");
          }}},
        {"command",
         {2, "command HWND ID: posts WM_COMMAND with the identifier, as a menu choice does",
          [](const Fields& r) {
              return PostMessageA(ParseHandle(r[1]), WM_COMMAND, MAKEWPARAM(ParseNumber(r[2]), 0), 0)
                         ? Ok()
                         : Error("not posted");
          }}},
        {"close",
         {1, "close HWND: asks the window to close, as its close box does",
          [](const Fields& r) {
              return PostMessageA(ParseHandle(r[1]), WM_SYSCOMMAND, SC_CLOSE, 0) ? Ok() : Error("not posted");
          }}},
        {"dpi-changed",
         {6,
          "dpi-changed HWND DPI LEFT TOP WIDTH HEIGHT: tells a top-level window that its screen now has "
          "DPI and suggests that rectangle, as Windows does when the window is moved to another screen",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              const auto dpi = static_cast<WORD>(ParseNumber(r[2]));
              const auto left = static_cast<LONG>(ParseNumber(r[3]));
              const auto top = static_cast<LONG>(ParseNumber(r[4]));
              const RECT suggested{left, top, left + static_cast<LONG>(ParseNumber(r[5])),
                                   top + static_cast<LONG>(ParseNumber(r[6]))};
              // The rectangle is read in the window's own process.
              RemoteMemory memory(window, sizeof suggested);
              if (!memory.IsValid() || !memory.Write(0, &suggested, sizeof suggested)) {
                  return Error("no memory in the window's process");
              }
              bool ok = false;
              Send(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(memory.Address()), &ok);
              return ok ? Ok() : Error("not answered");
          }}},
        {"key",
         {2, "key HWND VK: posts a key press and release",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              auto key = static_cast<WPARAM>(ParseNumber(r[2]));
              UINT scan = MapVirtualKeyA(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
              PostMessageA(window, WM_KEYDOWN, key, 1 | (scan << 16));
              PostMessageA(window, WM_KEYUP, key, 1 | (scan << 16) | (3u << 30));
              return Ok();
          }}},
        {"right-click",
         {3, "right-click HWND X Y: posts a right button click at client coordinates",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              LPARAM at = MAKELPARAM(ParseNumber(r[2]), ParseNumber(r[3]));
              PostMessageA(window, WM_RBUTTONDOWN, MK_RBUTTON, at);
              PostMessageA(window, WM_RBUTTONUP, 0, at);
              return Ok();
          }}},
        {"rect",
         {1,
          "rect HWND: left, top, width and height; on the screen for top-level windows, in the parent's "
          "client area for controls",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              RECT rect{};
              if (!GetWindowRect(window, &rect)) {
                  return Error("no such window");
              }
              if (HWND parent = GetParent(window); parent && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) {
                  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
              }
              return Ok({Number(rect.left), Number(rect.top), Number(rect.right - rect.left),
                         Number(rect.bottom - rect.top)});
          }}},
        {"state",
         {1, "state HWND: exists, visible, enabled, style and extended style",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              bool exists = IsWindow(window);
              return Ok({exists ? "1" : "0", exists && IsWindowVisible(window) ? "1" : "0",
                         exists && IsWindowEnabled(window) ? "1" : "0",
                         Number(static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE))),
                         Number(static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)))});
          }}},
        {"process",
         {1, "process HWND: the process id and program file of the window",
          [](const Fields& r) {
              DWORD process = ProcessOf(ParseHandle(r[1]));
              return process ? Ok({Number(process), ProcessImage(process)}) : Error("no such window");
          }}},
        {"list-rows",
         {1, "list-rows HWND: the column count, then every cell of a list view, row by row",
          [](const Fields& r) {
              HWND list = ParseHandle(r[1]);
              RemoteMemory memory(list, sizeof(LVITEMW) + kItemTextSize * sizeof(wchar_t));
              if (!memory.IsValid()) {
                  return Error("cannot reach the list's process");
              }
              int columns = ListColumnCount(list);
              int rows = static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
              Fields values{Number(columns)};
              for (int row = 0; row < rows; ++row) {
                  for (int column = 0; column < columns; ++column) {
                      values.push_back(ListCellText(list, memory, row, column));
                  }
              }
              return Ok(values);
          }}},
        {"list-columns",
         {1, "list-columns HWND: title and width of every column",
          [](const Fields& r) {
              HWND list = ParseHandle(r[1]);
              constexpr SIZE_T kTitleSize = 256;
              RemoteMemory memory(list, sizeof(LVCOLUMNW) + kTitleSize * sizeof(wchar_t));
              if (!memory.IsValid()) {
                  return Error("cannot reach the list's process");
              }
              Fields values;
              for (int column = 0, count = ListColumnCount(list); column < count; ++column) {
                  LVCOLUMNW info{};
                  info.mask = LVCF_TEXT | LVCF_WIDTH;
                  info.pszText = reinterpret_cast<wchar_t*>(memory.Address(sizeof(LVCOLUMNW)));
                  info.cchTextMax = kTitleSize;
                  memory.Write(0, &info, sizeof info);
                  wchar_t zero = 0;
                  memory.Write(sizeof(LVCOLUMNW), &zero, sizeof zero);
                  Send(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(memory.Address()));
                  memory.Read(0, &info, sizeof info);
                  wchar_t title[kTitleSize] = {};
                  memory.Read(sizeof(LVCOLUMNW), title, (kTitleSize - 1) * sizeof(wchar_t));
                  values.push_back(WideToGbk(title));
                  values.push_back(Number(info.cx));
              }
              return Ok(values);
          }}},
        {"list-select",
         {2, "list-select HWND ROW: makes the row current (selected and focused), as a click does",
          [](const Fields& r) {
              HWND list = ParseHandle(r[1]);
              RemoteMemory memory(list, sizeof(LVITEMW));
              if (!memory.IsValid()) {
                  return Error("cannot reach the list's process");
              }
              LVITEMW item{};
              item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
              item.state = LVIS_SELECTED | LVIS_FOCUSED;
              memory.Write(0, &item, sizeof item);
              bool ok = false;
              LRESULT done = Send(list, LVM_SETITEMSTATE, ParseNumber(r[2]),
                                  reinterpret_cast<LPARAM>(memory.Address()), &ok);
              return ok && done ? Ok() : Error("not selected");
          }}},
        {"list-selected",
         {1, "list-selected HWND: the selected row, or -1",
          [](const Fields& r) {
              return Ok(
                  {Number(Send(ParseHandle(r[1]), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED))});
          }}},
        {"list-item-rect",
         {2, "list-item-rect HWND ROW: left, top, width and height of the row in the list",
          [](const Fields& r) {
              HWND list = ParseHandle(r[1]);
              RemoteMemory memory(list, sizeof(RECT));
              if (!memory.IsValid()) {
                  return Error("cannot reach the list's process");
              }
              RECT rect{};
              rect.left = LVIR_BOUNDS;
              memory.Write(0, &rect, sizeof rect);
              if (!Send(list, LVM_GETITEMRECT, ParseNumber(r[2]),
                        reinterpret_cast<LPARAM>(memory.Address()))) {
                  return Error("no such row");
              }
              memory.Read(0, &rect, sizeof rect);
              return Ok({Number(rect.left), Number(rect.top), Number(rect.right - rect.left),
                         Number(rect.bottom - rect.top)});
          }}},
        {"box",
         {2,
          "box PROCESS TIMEOUT_MS: waits for a visible message box of the process; its hwnd, title and "
          "text",
          [](const Fields& r) {
              HWND box = WaitFor(ParseNumber(r[2]), [&] {
                  return FindTopLevel({"#32770", "*", r[1], true});
              });
              if (!box) {
                  return Error("timed out");
              }
              std::string text;
              for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                  if (ClassName(child) == "Static" && !(GetWindowLongA(child, GWL_STYLE) & SS_ICON)) {
                      std::string piece = TextOf(child);
                      if (!piece.empty()) {
                          text = piece;
                      }
                  }
              }
              return Ok({HandleText(box), TitleOf(box), text});
          }}},
        {"press",
         {2, "press HWND ID: presses the button with that identifier (IDOK 1, IDCANCEL 2) in a box",
          [](const Fields& r) {
              HWND button = GetDlgItem(ParseHandle(r[1]), static_cast<int>(ParseNumber(r[2])));
              return button && PostMessageA(button, BM_CLICK, 0, 0) ? Ok() : Error("no such button");
          }}},
        {"focus",
         {1, "focus HWND: gives the keyboard focus to the control (through its top-level window)",
          [](const Fields& r) {
              HWND window = ParseHandle(r[1]);
              HWND top = GetAncestor(window, GA_ROOT);
              SetForegroundWindow(top);
              DWORD target = GetWindowThreadProcessId(window, nullptr);
              AttachThreadInput(GetCurrentThreadId(), target, TRUE);
              SetFocus(window);
              AttachThreadInput(GetCurrentThreadId(), target, FALSE);
              return Ok();
          }}},
        {"code-page",
         {0, "code-page: the ANSI code page of the machine",
          [](const Fields&) { return Ok({Number(GetACP())}); }}},
        {"help", {0, "help: this text", [](const Fields&) { return Ok({UsageText()}); }}},
    };
    return commands;
}

}  // namespace

Fields RunCommand(const Fields& request) {
    if (request.empty()) {
        return Error("empty request");
    }
    const auto& commands = Commands();
    auto found = commands.find(request[0]);
    if (found == commands.end()) {
        return Error("unknown command " + request[0]);
    }
    if (!NeedArgs(request, found->second.arguments)) {
        return Error(std::string("usage: ") + found->second.usage);
    }
    return found->second.run(request);
}

const char* UsageText() {
    static const std::string text = [] {
        std::string t =
            "windriver [COMMAND FIELD...]\n"
            "Without arguments: one TAB-separated command per line on stdin, one reply per line on stdout.\n"
            "PROCESS is \"*\", a process id, or the full path of the program file.\n";
        for (const auto& [name, info] : Commands()) {
            t += "  ";
            t += info.usage;
            t += '\n';
        }
        return t;
    }();
    return text.c_str();
}

}  // namespace pellmar::windriver
