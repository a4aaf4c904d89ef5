// The listener on Windows: Winsock sockets selected with WSAAsyncSelect onto a hidden
// message-only window of the thread that created the listener (the GUI thread). Readiness
// arrives as window messages of that thread, so events run inside whichever message loop the
// thread runs, modal boxes included, and each is handled to its end before the next message.

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "server/Listener.h"
#include "shared/Socket.h"
#include "shared/TickCount.h"

namespace pellmar {
namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
constexpr UINT_PTR kIdleTimer = 1;
// Milliseconds between idle checks, so an idle connection is looked at about once a second.
constexpr UINT kIdleTimerPeriod = 1000;
// The class is registered once per process and shared by every listener window.
constexpr char kWindowClass[] = "PellmarListenerWindow";

// An accepted connection, selected for FD_READ and FD_CLOSE (and so non-blocking).
class WinConnection final : public ConnectionSocket {
  public:
    explicit WinConnection(Socket socket) : socket_(std::move(socket)) {}

    // Bytes waiting, as FIONREAD reports them; a failed query reports 0 rather than an error.
    std::size_t PendingBytes() override {
        u_long pending = 0;
        return ::ioctlsocket(Native(), FIONREAD, &pending) == 0 ? pending : 0;
    }

    ReceiveStatus Receive(char* buffer, std::size_t size, std::size_t& received) override {
        // recv takes an int length, so the request is capped at 1 << 30 bytes; a larger buffer is
        // filled over several calls.
        int count = ::recv(Native(), buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
        if (count > 0) {
            received = static_cast<std::size_t>(count);
            return ReceiveStatus::kData;
        }
        if (count == 0) {
            return ReceiveStatus::kPeerClosed;
        }
        // A non-blocking socket with nothing buffered fails with WSAEWOULDBLOCK, which is told
        // apart from real failures.
        return ::WSAGetLastError() == WSAEWOULDBLOCK ? ReceiveStatus::kNothingWaiting
                                                     : ReceiveStatus::kFailed;
    }

    long long SendSome(std::string_view bytes) override {
        // The same int cap as Receive; the result tells the caller how much of `bytes` went out,
        // and -1 means failure.
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        int sent = ::send(Native(), bytes.data(), chunk, 0);
        return sent == SOCKET_ERROR ? -1 : sent;
    }

  private:
    // socket_ keeps its handle as Socket::Native, but Winsock calls need it as SOCKET.
    SOCKET Native() const { return static_cast<SOCKET>(socket_.Get()); }

    Socket socket_;
};

class AsyncSelectListener final : public ListenerBase {
  public:
    explicit AsyncSelectListener(ListenerLimits limits) : ListenerBase(limits) {
        // Sockets are no scarce descriptors on Windows; the bound keeps memory and the message
        // queue in reason.
        SetConnectionBound(20000);
    }

    // Once the message-only window is destroyed, its socket and timer messages no longer reach
    // this object.
    ~AsyncSelectListener() override {
        if (window_) {
            ::DestroyWindow(window_);
        }
    }

    // Run this on the thread that will pump messages: the window, and so every socket and timer
    // message, belongs to the thread that creates it. CreateListener calls it before handing the
    // listener out.
    bool Initialize() {
        HINSTANCE instance = ::GetModuleHandleA(nullptr);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &AsyncSelectListener::WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        // A second listener finds the class registered already.
        if (!::RegisterClassA(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return false;
        }
        // HWND_MESSAGE makes a message-only window. It is never shown and exists only to receive
        // the socket and timer messages.
        window_ =
            ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (!window_) {
            return false;
        }
        ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }

    bool IsListening() const override { return listening_.IsValid(); }

  private:
    // Finds the listener through the pointer Initialize stored in GWLP_USERDATA. Messages that
    // arrive before it is stored, such as those of window creation, see a null pointer and go to
    // DefWindowProcA.
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<AsyncSelectListener*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message == kSocketMessage) {
            self->OnSocketMessage(static_cast<SOCKET>(wParam), WSAGETSELECTEVENT(lParam));
            return 0;
        }
        if (self && message == WM_TIMER && wParam == kIdleTimer) {
            self->CloseIdleConnections();
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }

    void CloseListening() override { listening_.Close(); }

    static ListenFailure Failed(const char* function) {
        const int code = ::WSAGetLastError();
        // Only address-in-use and access-denied get their own problem; every other Winsock code is
        // reported as kOther, with the code kept.
        ListenProblem problem = code == WSAEADDRINUSE ? ListenProblem::kInUse
                                : code == WSAEACCES   ? ListenProblem::kNotPermitted
                                                      : ListenProblem::kOther;
        return {problem, function, code};
    }

    ListenFailure OpenListening(std::uint16_t port) override {
        // listening_ takes this IPv4 TCP socket only after every step below succeeds, so
        // IsListening stays false after any failure.
        Socket socket(static_cast<Socket::Native>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
        if (!socket.IsValid()) {
            return Failed("socket");
        }
        const SOCKET native = static_cast<SOCKET>(socket.Get());
        // No other program may bind the same port beside this one.
        BOOL exclusive = TRUE;
        ::setsockopt(native, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive);
        // INADDR_ANY binds every local IPv4 interface on the given port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        if (::bind(native, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return Failed("bind");
        }
        if (::listen(native, SOMAXCONN) != 0) {
            return Failed("listen");
        }
        // Asks for FD_ACCEPT messages on the window. This also makes the socket non-blocking,
        // which lets AcceptWaiting's loop end.
        if (::WSAAsyncSelect(native, window_, kSocketMessage, FD_ACCEPT) != 0) {
            return Failed("WSAAsyncSelect");
        }
        listening_ = std::move(socket);
        return {};
    }

    long long NowMilliseconds() const override { return static_cast<long long>(SteadyTickCount()); }

    // The idle timer runs while there are connections.
    void ConnectionCountChanged() override {
        // When SetTimer fails, timerRunning_ stays false, so the next change in the count tries
        // again.
        if (ConnectionCount() == 0 && timerRunning_) {
            ::KillTimer(window_, kIdleTimer);
            timerRunning_ = false;
        } else if (ConnectionCount() > 0 && !timerRunning_) {
            timerRunning_ = ::SetTimer(window_, kIdleTimer, kIdleTimerPeriod, nullptr) != 0;
        }
    }

    // `socket` is the message's wParam and `event` its event word. The same SOCKET value is the
    // key under which AcceptWaiting registered the connection.
    void OnSocketMessage(SOCKET socket, WORD event) {
        if (event == FD_ACCEPT) {
            // An FD_ACCEPT that names any socket other than the current listening one is ignored.
            if (listening_.IsValid() && socket == static_cast<SOCKET>(listening_.Get())) {
                AcceptWaiting();
            }
            return;
        }
        // A message queued before its connection was closed finds no connection and is dropped.
        if (event == FD_READ || event == FD_CLOSE) {
            // FD_READ and FD_CLOSE both lead to ServeReadable under the socket's key; any other
            // event is ignored.
            ServeReadable(static_cast<SocketKey>(socket));
        }
    }

    void AcceptWaiting() {
        // Loops until accept fails. The listening socket is non-blocking, so once the backlog is
        // empty the call fails with WSAEWOULDBLOCK.
        for (;;) {
            sockaddr_in address{};
            int length = sizeof address;
            SOCKET accepted = ::accept(static_cast<SOCKET>(listening_.Get()),
                                       reinterpret_cast<sockaddr*>(&address), &length);
            if (accepted == INVALID_SOCKET) {
                return;  // WSAEWOULDBLOCK: nothing more waiting; other errors: the next FD_ACCEPT
            }
            Socket socket(static_cast<Socket::Native>(accepted));
            // An accepted socket inherits the listening socket's FD_ACCEPT selection, and this
            // call replaces it with FD_READ | FD_CLOSE. A non-IPv4 peer or a failed call skips the
            // socket, which leaves scope with `socket`.
            if (address.sin_family != AF_INET ||
                ::WSAAsyncSelect(accepted, window_, kSocketMessage, FD_READ | FD_CLOSE) != 0) {
                continue;
            }
            // sin_addr is in network order, so bytes[0] to bytes[3] are a, b, c and d of "a.b.c.d"
            // for ClientText.
            unsigned char bytes[4];
            std::memcpy(bytes, &address.sin_addr, sizeof bytes);
            // The SOCKET value itself becomes the key, so OnSocketMessage can find the connection
            // from wParam alone.
            AddConnection(static_cast<SocketKey>(accepted),
                          std::make_unique<WinConnection>(std::move(socket)),
                          ClientText(bytes, ntohs(address.sin_port)));
        }
    }

    // Owned by this listener: every socket is selected onto this window and the idle timer runs on
    // it.
    HWND window_ = nullptr;
    Socket listening_;
    bool timerRunning_ = false;
};

}  // namespace

// Returns null when the window class or window cannot be set up. The listener belongs to the
// calling thread, whose message loop must run for any event to arrive.
std::unique_ptr<Listener> CreateListener(ListenerLimits limits) {
    auto listener = std::make_unique<AsyncSelectListener>(limits);
    if (!listener->Initialize()) {
        return nullptr;
    }
    return listener;
}

}  // namespace pellmar
