#pragma once
// Check-ins: one row per answered query, with what the copy told about itself in its check-in
// header (shared/CheckinHeader.h). The server hands them to a CheckinRecorder in batches, from a
// writer thread of its own (CheckinQueue), never from the thread that answers queries.
//
// The interface is kept small and free of any database's notions, so that a store shared by
// several servers can stand beside the SQLite file of one run folder (SqliteCheckins.h).

#include <string>
#include <vector>

namespace pellmar {

struct Checkin {
    long long time = 0;       // when the query was answered: seconds since 1970-01-01 UTC
    std::string application;  // the catalogue name whose record was answered (GBK)
    // Who asked: the client id of the check-in header, or, for a copy that sent none, "@" and the
    // client's IPv4 address (without its port), as the login records hold it. The "@" keeps the
    // two kinds apart: a client id is only hexadecimal digits.
    std::string client;
    std::string version;         // the running version the copy told; empty when none
    std::string channel;         // the channel it asked for; empty: the default channel
    std::string windowsVersion;  // empty when not told
    std::string architecture;    // empty when not told
    std::string servedVersion;   // the version field of the record answered; empty for none

    bool operator==(const Checkin&) const = default;
};

// The client text of a check-in for a copy without a client id: "@" and the address part of the
// listener's client text "a.b.c.d:port".
std::string AddressClient(std::string_view clientText);

class CheckinRecorder {
  public:
    virtual ~CheckinRecorder() = default;
    // Stores the whole batch, or nothing of it; true when stored. Called from one thread at a
    // time.
    virtual bool Record(const std::vector<Checkin>& batch) = 0;
    // Why the last Record failed ("sqlite3_step: error 13: database or disk is full").
    virtual std::string LastFailure() const = 0;
};

}  // namespace pellmar
