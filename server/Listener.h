#pragma once
// The listening component "服务器1": listens on all local IPv4 addresses at a settable port,
// names each accepted connection by its client text "a.b.c.d:port", and reports arriving data
// as one event per readiness notification, carrying every byte waiting at that moment (up to
// ListenerLimits::maxEventBytes). Sending and closing address a connection by its client text.
//
// Back-ends:
//  - Windows (Listener_win.cpp): create, use and destroy the listener on the GUI thread. It
//    makes a hidden message-only window of that thread and selects its sockets with
//    WSAAsyncSelect onto it, so its events are window messages of the GUI thread: they are
//    handled by whatever message loop the thread runs, the main loop and the nested loops of
//    modal boxes alike. Each event is handled to its end before the next message is taken.
//    InitializeSockets() must have succeeded first.
//  - POSIX (Listener_posix.cpp): a poll loop; RunEventLoop() runs it on the calling thread
//    until RequestStop().
// Both back-ends close a connection that stays idle for ListenerLimits::idleTimeout, and no
// single client can stop the listener from serving others: one address holds at most
// maxConnectionsPerAddress connections, and at the global bound the longest-idle connection
// makes room for a new one.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pellmar {

// One data-arrival event.
struct ReceivedData {
    std::string client;  // "a.b.c.d:port" of the sending connection
    std::string bytes;   // every byte waiting when the event was raised (never empty)
};

// Receives the listener's events; called on the listener's thread, one event at a time.
class ListenerEvents {
  public:
    virtual ~ListenerEvents() = default;
    virtual void DataArrived(const ReceivedData& data) = 0;
};

// Why the listener does not listen.
enum class ListenProblem {
    kNone,          // it listens (or no port was set yet)
    kOutOfRange,    // the port is above 65535
    kInUse,         // another program holds the port
    kNotPermitted,  // the system does not let this program use the port
    kOther,         // another failure of the system; see the code
};
struct ListenFailure {
    ListenProblem problem = ListenProblem::kNone;
    const char* function = "";  // the failed system call
    long long code = 0;         // its error code
};

struct ListenerLimits {
    // A connection without activity for this many milliseconds is closed. (A plain number:
    // <chrono> of GCC 12 cannot be compiled with the GBK execution character set.)
    long long idleTimeoutMilliseconds = 30000;
    // At most this many bytes are read for one event; the rest of a larger arrival is dropped
    // with the connection once the event is handled.
    std::size_t maxEventBytes = 64 * 1024;
    // At most this many connections from one client address are open at once; a further one is
    // closed as soon as it is accepted (SetConnectionsPerAddress changes it).
    std::size_t maxConnectionsPerAddress = 64;
    // At most this many connections are open at once; 0: the back-end's own bound (below the
    // process's descriptor limit on POSIX). When a new connection would exceed it, the
    // connection idle for the longest time is closed first, so a new query is always served.
    std::size_t maxConnections = 0;
};

class Listener {
  public:
    virtual ~Listener() = default;

    // Where events go; nullptr drops them (the connection is then closed).
    virtual void SetEventSink(ListenerEvents* sink) = 0;

    // Sets the listening port. A value of 0 or less becomes 1; a value equal to the current port
    // changes nothing (not even a retry after a failure); otherwise the listening socket is
    // closed and a new one bound to all local IPv4 addresses on the port listens with the
    // system's maximum backlog. A failure (port in use, not permitted, above 65535) leaves the
    // listener without a listening socket (LastListenFailure says why). Accepted connections are
    // kept.
    virtual void SetPort(long long port) = 0;
    // Tries the current port again when it is not listening (the port may have been freed).
    virtual void RetryListening() = 0;
    // Why the last attempt to listen failed; ListenProblem::kNone while listening.
    virtual ListenFailure LastListenFailure() const = 0;
    // The port last set (after the 0-or-less rule); 0 before the first SetPort.
    virtual long long Port() const = 0;
    // True while a listening socket is open.
    virtual bool IsListening() const = 0;

    // Sends the bytes to the connection named `client`, all of them or as many as the system
    // takes without waiting; nothing for an unknown client. False when not everything was sent.
    virtual bool Send(std::string_view client, std::string_view bytes) = 0;
    // Closes the connection named `client` and forgets it; nothing for an unknown client.
    virtual void Close(std::string_view client) = 0;
    // Number of open client connections.
    virtual std::size_t ConnectionCount() const = 0;
    // How many connections one client address may hold open (values below 1 count as 1); applies
    // to connections accepted from now on.
    virtual void SetConnectionsPerAddress(std::size_t limit) = 0;
};

// The platform's listener, not yet listening (call SetPort). nullptr when it cannot be made.
std::unique_ptr<Listener> CreateListener(ListenerLimits limits = {});

// ---- For the back-ends (Listener_win.cpp, Listener_posix.cpp) --------------------------------
// A back-end opens the sockets and reports readiness; ListenerBase does everything that is the
// same on every platform: the port rule, the table of connections named by their client text,
// reading one event up to the cap, delivering it, sending, closing and the idle time-out.

// "a.b.c.d:port" for an IPv4 address given as its four bytes in network order.
std::string ClientText(const unsigned char (&address)[4], unsigned port);

// Outcome of one read that does not wait.
enum class ReceiveStatus {
    kData,            // bytes were read
    kPeerClosed,      // the peer ended its side
    kNothingWaiting,  // no byte is waiting now
    kFailed,          // the socket failed
};

// An accepted connection's socket, made by a back-end; it closes the socket when destroyed.
class ConnectionSocket {
  public:
    virtual ~ConnectionSocket() = default;
    // The number of bytes waiting as the system reports it; 0 when it cannot tell.
    virtual std::size_t PendingBytes() = 0;
    // Reads at most `size` bytes without waiting; `received` is set for ReceiveStatus::kData.
    virtual ReceiveStatus Receive(char* buffer, std::size_t size, std::size_t& received) = 0;
    // Sends without waiting: the number of bytes the system took, or -1 on an error.
    virtual long long SendSome(std::string_view bytes) = 0;
};

class ListenerBase : public Listener {
  public:
    void SetEventSink(ListenerEvents* sink) override { sink_ = sink; }
    void SetPort(long long port) override;
    void RetryListening() override;
    ListenFailure LastListenFailure() const override { return listenFailure_; }
    long long Port() const override { return port_; }
    bool Send(std::string_view client, std::string_view bytes) override;
    void Close(std::string_view client) override;
    std::size_t ConnectionCount() const override { return connections_.size(); }
    void SetConnectionsPerAddress(std::size_t limit) override {
        limits_.maxConnectionsPerAddress = limit < 1 ? 1 : limit;
    }

  protected:
    // How a back-end knows a connection: its descriptor or SOCKET.
    using SocketKey = std::uintptr_t;

    explicit ListenerBase(ListenerLimits limits) : limits_(limits) {}

    // Closes the listening socket; nothing when none is open.
    virtual void CloseListening() = 0;
    // Opens a listening socket bound to all local IPv4 addresses at `port`, listening with the
    // system's maximum backlog; on any failure none stays open and the failure is returned.
    virtual ListenFailure OpenListening(std::uint16_t port) = 0;
    // A monotonic clock in milliseconds.
    virtual long long NowMilliseconds() const = 0;
    // Told after a connection was added or removed.
    virtual void ConnectionCountChanged() {}

    // Keeps an accepted connection under `key`, named `client`, unless its address already holds
    // maxConnectionsPerAddress connections (then `socket` is closed and false returned). At the
    // global bound the longest-idle connection is closed first.
    bool AddConnection(SocketKey key, std::unique_ptr<ConnectionSocket> socket, std::string client);
    std::vector<SocketKey> ConnectionKeys() const;
    // The global bound in force (ListenerLimits::maxConnections, or `backEndBound` when that is 0).
    void SetConnectionBound(std::size_t backEndBound) {
        if (limits_.maxConnections == 0) {
            limits_.maxConnections = backEndBound;
        }
    }
    // One readiness notification of the connection `key`: reads everything waiting now (first
    // what the system reports pending, at least one byte, then reads of 1024 bytes until nothing
    // more waits, at most ListenerLimits::maxEventBytes) and delivers it as one event. The
    // connection is closed afterwards when the peer ended, the socket failed, the cap was
    // reached or no sink takes events; a notification without bytes closes it only when the
    // socket itself reports the end or a failure (the key may already name a newer connection
    // than the one a queued notification was for). Nothing for an unknown key.
    void ServeReadable(SocketKey key);
    // Closes every connection idle for ListenerLimits::idleTimeoutMilliseconds or longer.
    void CloseIdleConnections();
    // Milliseconds until the next connection becomes idle (0 when one is due already), or -1
    // without connections.
    long long MillisecondsUntilIdle() const;

  private:
    struct Connection {
        std::unique_ptr<ConnectionSocket> socket;
        std::string client;
        std::string address;         // the client text without ":port"
        long long lastActivity = 0;  // NowMilliseconds()
        std::list<SocketKey>::iterator inIdleOrder;
    };

    // Marks the connection active now: it moves to the end of the idle order.
    void Touch(Connection& connection, SocketKey key);

    ListenerLimits limits_;
    ListenerEvents* sink_ = nullptr;
    long long port_ = 0;
    ListenFailure listenFailure_;
    std::unordered_map<SocketKey, Connection> connections_;
    std::unordered_map<std::string, SocketKey> byClient_;
    std::unordered_map<std::string, std::size_t> perAddress_;
    // Keys from the longest idle to the most recently active: the idle time-out and the global
    // bound look only at its front, so neither costs anything per open connection.
    std::list<SocketKey> idleOrder_;
};

}  // namespace pellmar
