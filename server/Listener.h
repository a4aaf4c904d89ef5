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
// single client can stop the listener from serving others.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

struct ListenerLimits {
    // A connection without activity for this many milliseconds is closed. (A plain number:
    // <chrono> of GCC 12 cannot be compiled with the GBK execution character set.)
    long long idleTimeoutMilliseconds = 30000;
    // At most this many bytes are read for one event; the rest of a larger arrival is dropped
    // with the connection once the event is handled.
    std::size_t maxEventBytes = 64 * 1024;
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
    // listener without a listening socket and reports nothing. Accepted connections are kept.
    virtual void SetPort(long long port) = 0;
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
};

// The platform's listener, not yet listening (call SetPort). nullptr when it cannot be made.
std::unique_ptr<Listener> CreateListener(ListenerLimits limits = {});

}  // namespace pellmar
