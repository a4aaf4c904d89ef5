// The half of the listener that is the same on every platform. The back-ends supply the
// sockets; everything here runs on the listener's one thread.

#include <algorithm>
#include <cstdio>

#include "server/Listener.h"

namespace pellmar {

std::string ClientText(const unsigned char (&address)[4], unsigned port) {
    char text[32];
    // 32 bytes hold the longest result, 15 address characters, a colon and 10 digits of an
    // unsigned port: 26 plus the terminator.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address[0], address[1], address[2], address[3], port);
    return text;
}

void ListenerBase::SetPort(long long port) {
    // The rule applies before the comparison, so SetPort(0) after SetPort(1) changes nothing.
    if (port <= 0) {
        port = 1;
    }
    if (port == port_) {
        return;
    }
    port_ = port;
    // The old socket closes before a new one opens, and the old failure is cleared, so only the
    // new attempt's outcome is reported.
    CloseListening();
    listenFailure_ = {};
    RetryListening();
}

void ListenerBase::RetryListening() {
    // port_ is still 0 before the first SetPort, so nothing is tried.
    if (IsListening() || port_ <= 0) {
        return;
    }
    // A port such as 70000 would not fit std::uint16_t; it is reported without asking the system.
    if (port_ > 65535) {
        listenFailure_ = {ListenProblem::kOutOfRange, "", 0};
        return;
    }
    listenFailure_ = OpenListening(static_cast<std::uint16_t>(port_));
}

bool ListenerBase::Send(std::string_view client, std::string_view bytes) {
    auto named = byClient_.find(std::string(client));
    if (named == byClient_.end()) {
        return false;
    }
    ConnectionSocket& socket = *connections_.at(named->second).socket;
    // SendSome may take only part of the bytes, so the loop offers the rest until all are taken or
    // an error stops it.
    while (!bytes.empty()) {
        long long sent = socket.SendSome(bytes);
        if (sent < 0) {
            return false;  // no waiting: what the system did not take is dropped
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void ListenerBase::Close(std::string_view client) {
    auto named = byClient_.find(std::string(client));
    if (named == byClient_.end()) {
        return;
    }
    // The key is copied out before the erase, which invalidates `named`.
    SocketKey key = named->second;
    byClient_.erase(named);
    auto found = connections_.find(key);
    if (found != connections_.end()) {
        idleOrder_.erase(found->second.inIdleOrder);
        auto counted = perAddress_.find(found->second.address);
        // An address's count is removed when it reaches zero, so the map holds only addresses with
        // open connections.
        if (counted != perAddress_.end() && --counted->second == 0) {
            perAddress_.erase(counted);
        }
        connections_.erase(found);
    }
    ConnectionCountChanged();
}

bool ListenerBase::AddConnection(SocketKey key, std::unique_ptr<ConnectionSocket> socket,
                                 std::string client) {
    // A client text still in the table belongs to a connection that the system has already
    // ended and that this listener has not noticed yet: the new one takes its name.
    Close(client);
    // "a.b.c.d:port" becomes "a.b.c.d"; the last colon is the port's.
    std::string address = client.substr(0, client.rfind(':'));
    auto counted = perAddress_.find(address);
    // With the limit at 64 and 64 connections open from one address, a 65th is refused.
    if (counted != perAddress_.end() && counted->second >= limits_.maxConnectionsPerAddress) {
        return false;  // `socket` closes as it goes
    }
    if (limits_.maxConnections > 0) {
        // Connections close from the front of the idle order, the longest idle first, until there
        // is room; the emptiness check ends the loop when none is left to close.
        while (connections_.size() >= limits_.maxConnections && !idleOrder_.empty()) {
            Close(connections_.at(idleOrder_.front()).client);
        }
    }
    Connection connection;
    connection.socket = std::move(socket);
    connection.client = std::move(client);
    connection.address = std::move(address);
    connection.lastActivity = NowMilliseconds();
    // A new connection counts as the most recently active, so it goes to the back.
    connection.inIdleOrder = idleOrder_.insert(idleOrder_.end(), key);
    ++perAddress_[connection.address];
    byClient_[connection.client] = key;
    connections_[key] = std::move(connection);
    ConnectionCountChanged();
    return true;
}

void ListenerBase::Touch(Connection& connection, SocketKey key) {
    connection.lastActivity = NowMilliseconds();
    idleOrder_.erase(connection.inIdleOrder);
    connection.inIdleOrder = idleOrder_.insert(idleOrder_.end(), key);
}

std::vector<ListenerBase::SocketKey> ListenerBase::ConnectionKeys() const {
    std::vector<SocketKey> keys;
    keys.reserve(connections_.size());
    for (const auto& [key, connection] : connections_) {
        keys.push_back(key);
    }
    return keys;
}

void ListenerBase::ServeReadable(SocketKey key) {
    auto found = connections_.find(key);
    if (found == connections_.end()) {
        return;  // closed while an earlier event was handled
    }
    Connection& connection = found->second;
    Touch(connection, key);

    const std::size_t cap = limits_.maxEventBytes;
    ReceivedData data;
    // Example: with 0 reported pending, 1 byte is tried first; with 100000 pending and a cap of
    // 65536, one read asks for 65536 and reaches the cap.
    std::size_t want = std::min(std::max<std::size_t>(connection.socket->PendingBytes(), 1), cap);
    ReceiveStatus status = ReceiveStatus::kData;
    bool capped = false;
    for (;;) {
        std::size_t old = data.bytes.size();
        data.bytes.resize(old + want);
        std::size_t received = 0;
        status = connection.socket->Receive(data.bytes.data() + old, want, received);
        // The buffer is cut back to what was actually read; on any other status the space just
        // added is dropped.
        data.bytes.resize(old + (status == ReceiveStatus::kData ? received : 0));
        if (status != ReceiveStatus::kData) {
            break;
        }
        if (data.bytes.size() >= cap) {
            capped = true;
            break;
        }
        // Example: after 65000 bytes under a cap of 65536, the next read asks for 536.
        want = std::min<std::size_t>(1024, cap - data.bytes.size());
    }
    const bool ended = status == ReceiveStatus::kPeerClosed || status == ReceiveStatus::kFailed;

    // A copy: the sink may close the connection, and the entry with it.
    const std::string client = connection.client;
    // An empty read with kNothingWaiting keeps the connection open.
    if (data.bytes.empty()) {
        if (ended) {
            Close(client);
        }
        return;
    }
    data.client = client;
    if (sink_) {
        sink_->DataArrived(data);
    }
    // Close comes after delivery, so the sink sees the last bytes of a connection that is ending.
    if (!sink_ || ended || capped) {
        Close(client);
    }
}

void ListenerBase::CloseIdleConnections() {
    const long long now = NowMilliseconds();
    while (!idleOrder_.empty()) {
        const Connection& oldest = connections_.at(idleOrder_.front());
        // The idle order runs by activity, so the first connection that is not yet due ends the
        // loop. Example: with a timeout of 30000, a last activity of 1000 and now at 31000, the
        // difference equals the timeout and the connection closes.
        if (now - oldest.lastActivity < limits_.idleTimeoutMilliseconds) {
            break;
        }
        // A copy, since Close erases the entry that holds oldest.client while it still uses the
        // name.
        Close(std::string(oldest.client));
    }
}

long long ListenerBase::MillisecondsUntilIdle() const {
    if (idleOrder_.empty()) {
        return -1;
    }
    const long long oldest = connections_.at(idleOrder_.front()).lastActivity;
    // Example: a last activity of 1000, a timeout of 30000 and now at 25000 give 6000; an overdue
    // connection gives 0.
    return std::max<long long>(oldest + limits_.idleTimeoutMilliseconds - NowMilliseconds(), 0);
}

}  // namespace pellmar
