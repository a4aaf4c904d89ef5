// The listener on Windows: Winsock sockets selected with WSAAsyncSelect onto a hidden
// message-only window of the thread that created the listener (the GUI thread). Readiness
// arrives as window messages of that thread, so events run inside whichever message loop the
// thread runs, modal boxes included, and each is handled to its end before the next message.

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/Listener.h"

namespace pellmar {
namespace {

constexpr UINT kSocketMessage = WM_APP + 1;
constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleTimerPeriod = 1000;
constexpr char kWindowClass[] = "PellmarListenerWindow";

std::string ClientText(const sockaddr_in& address) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address.sin_addr);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], ntohs(address.sin_port));
    return text;
}

struct Connection {
    SOCKET socket = INVALID_SOCKET;
    std::string client;
    ULONGLONG lastActivity = 0;  // GetTickCount64()
};

class AsyncSelectListener final : public Listener {
  public:
    explicit AsyncSelectListener(ListenerLimits limits) : limits_(limits) {}

    ~AsyncSelectListener() override {
        CloseListening();
        for (auto& [socket, connection] : connections_) {
            ::closesocket(socket);
        }
        connections_.clear();
        byClient_.clear();
        if (window_) {
            ::DestroyWindow(window_);
        }
    }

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
        window_ =
            ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (!window_) {
            return false;
        }
        ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }

    void SetEventSink(ListenerEvents* sink) override { sink_ = sink; }

    void SetPort(long long port) override {
        if (port <= 0) {
            port = 1;
        }
        if (port == port_) {
            return;
        }
        port_ = port;
        CloseListening();
        if (port > 65535) {
            return;
        }
        SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket == INVALID_SOCKET) {
            return;
        }
        // No other program may bind the same port beside this one.
        BOOL exclusive = TRUE;
        ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<u_short>(port));
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket, SOMAXCONN) != 0 ||
            ::WSAAsyncSelect(socket, window_, kSocketMessage, FD_ACCEPT) != 0) {
            ::closesocket(socket);
            return;
        }
        listening_ = socket;
    }

    long long Port() const override { return port_; }
    bool IsListening() const override { return listening_ != INVALID_SOCKET; }

    bool Send(std::string_view client, std::string_view bytes) override {
        Connection* connection = Find(client);
        if (!connection) {
            return false;
        }
        while (!bytes.empty()) {
            int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
            int sent = ::send(connection->socket, bytes.data(), chunk, 0);
            if (sent == SOCKET_ERROR) {
                return false;  // no waiting: what the system did not take is dropped
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    void Close(std::string_view client) override {
        auto named = byClient_.find(std::string(client));
        if (named == byClient_.end()) {
            return;
        }
        SOCKET socket = named->second;
        byClient_.erase(named);
        connections_.erase(socket);
        ::closesocket(socket);
        if (connections_.empty() && timerRunning_) {
            ::KillTimer(window_, kIdleTimer);
            timerRunning_ = false;
        }
    }

    std::size_t ConnectionCount() const override { return connections_.size(); }

  private:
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

    void OnSocketMessage(SOCKET socket, WORD event) {
        if (event == FD_ACCEPT) {
            if (socket == listening_) {
                AcceptWaiting();
            }
            return;
        }
        if (connections_.find(socket) == connections_.end()) {
            return;  // a message that was queued before the connection was closed
        }
        if (event == FD_READ || event == FD_CLOSE) {
            ServeReadable(socket, event == FD_CLOSE);
        }
    }

    void AcceptWaiting() {
        for (;;) {
            sockaddr_in address{};
            int length = sizeof address;
            SOCKET socket = ::accept(listening_, reinterpret_cast<sockaddr*>(&address), &length);
            if (socket == INVALID_SOCKET) {
                return;  // WSAEWOULDBLOCK: nothing more waiting; other errors: the next FD_ACCEPT
            }
            if (address.sin_family != AF_INET ||
                ::WSAAsyncSelect(socket, window_, kSocketMessage, FD_READ | FD_CLOSE) != 0) {
                ::closesocket(socket);
                continue;
            }
            Connection connection;
            connection.socket = socket;
            connection.client = ClientText(address);
            connection.lastActivity = ::GetTickCount64();
            byClient_[connection.client] = socket;
            connections_[socket] = std::move(connection);
            if (!timerRunning_) {
                timerRunning_ = ::SetTimer(window_, kIdleTimer, kIdleTimerPeriod, nullptr) != 0;
            }
        }
    }

    void ServeReadable(SOCKET socket, bool closeReported) {
        Connection& connection = connections_[socket];
        connection.lastActivity = ::GetTickCount64();

        // Everything waiting now: first what the system reports pending (at least one byte), then
        // further reads of 1024 bytes until nothing more waits, up to the cap.
        ReceivedData data;
        u_long pending = 0;
        if (::ioctlsocket(socket, FIONREAD, &pending) != 0 || pending < 1) {
            pending = 1;
        }
        std::size_t want = std::min<std::size_t>(pending, limits_.maxEventBytes);
        bool peerClosed = false;
        bool failed = false;
        bool capped = false;
        for (;;) {
            std::size_t old = data.bytes.size();
            data.bytes.resize(old + want);
            int count = ::recv(socket, data.bytes.data() + old, static_cast<int>(want), 0);
            data.bytes.resize(old + static_cast<std::size_t>(std::max(count, 0)));
            if (count == 0) {
                peerClosed = true;
                break;
            }
            if (count == SOCKET_ERROR) {
                failed = ::WSAGetLastError() != WSAEWOULDBLOCK;
                break;
            }
            if (data.bytes.size() >= limits_.maxEventBytes) {
                capped = true;
                break;
            }
            want = std::min<std::size_t>(1024, limits_.maxEventBytes - data.bytes.size());
        }

        const std::string client = connection.client;
        if (data.bytes.empty()) {
            // A close report is believed only when the socket says so too: the socket number may
            // already belong to a newer connection.
            if (peerClosed || failed) {
                Close(client);
            }
            (void)closeReported;
            return;
        }
        data.client = client;
        if (sink_) {
            sink_->DataArrived(data);
        }
        if (!sink_ || peerClosed || failed || capped) {
            Close(client);
        }
    }

    void CloseIdleConnections() {
        const ULONGLONG now = ::GetTickCount64();
        std::vector<std::string> idle;
        for (const auto& [socket, connection] : connections_) {
            if (now - connection.lastActivity >= static_cast<ULONGLONG>(limits_.idleTimeoutMilliseconds)) {
                idle.push_back(connection.client);
            }
        }
        for (const std::string& client : idle) {
            Close(client);
        }
    }

    Connection* Find(std::string_view client) {
        auto named = byClient_.find(std::string(client));
        if (named == byClient_.end()) {
            return nullptr;
        }
        auto found = connections_.find(named->second);
        return found == connections_.end() ? nullptr : &found->second;
    }

    void CloseListening() {
        if (listening_ != INVALID_SOCKET) {
            ::closesocket(listening_);
            listening_ = INVALID_SOCKET;
        }
    }

    ListenerLimits limits_;
    ListenerEvents* sink_ = nullptr;
    HWND window_ = nullptr;
    long long port_ = 0;
    SOCKET listening_ = INVALID_SOCKET;
    bool timerRunning_ = false;
    std::unordered_map<SOCKET, Connection> connections_;
    std::unordered_map<std::string, SOCKET> byClient_;
};

}  // namespace

std::unique_ptr<Listener> CreateListener(ListenerLimits limits) {
    auto listener = std::make_unique<AsyncSelectListener>(limits);
    if (!listener->Initialize()) {
        return nullptr;
    }
    return listener;
}

}  // namespace pellmar
