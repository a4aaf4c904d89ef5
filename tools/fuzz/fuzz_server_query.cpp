// The server's query handler, driven in process with a listener that only records: arbitrary
// arrivals and well-formed queries for arbitrary names. Every arrival ends with its connection
// closed, at most one reply leaves before that, and the reply to a query for a GBK name
// deciphers to the record now stored for that name. The run directory is made once per process and emptied
// every few hundred inputs, so that the catalogue and the login records stay small.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/ServerEngine.h"
#include "shared/Codepage.h"
#include "shared/ProfileFile.h"
#include "shared/UpdateQuery.h"
#include "tools/fuzz/FuzzInput.h"

namespace {

class RecordingListener : public pellmar::Listener {
  public:
    void SetEventSink(pellmar::ListenerEvents* sink) override { sink_ = sink; }
    void SetPort(long long port) override { port_ = port <= 0 ? 1 : port; }
    long long Port() const override { return port_; }
    void RetryListening() override {}
    pellmar::ListenFailure LastListenFailure() const override { return {}; }
    bool IsListening() const override { return port_ != 0; }
    bool Send(std::string_view client, std::string_view bytes) override {
        calls.push_back({"send", std::string(client), std::string(bytes)});
        return true;
    }
    void Close(std::string_view client) override { calls.push_back({"close", std::string(client), {}}); }
    std::size_t ConnectionCount() const override { return 0; }
    void SetConnectionsPerAddress(std::size_t) override {}

    void Deliver(std::string_view client, std::string_view bytes) {
        sink_->DataArrived({std::string(client), std::string(bytes)});
    }

    struct Call {
        std::string what;
        std::string client;
        std::string bytes;
    };
    std::vector<Call> calls;

  private:
    pellmar::ListenerEvents* sink_ = nullptr;
    long long port_ = 0;
};

// Inputs handled before the run directory is emptied.
constexpr int kInputsPerDirectory = 256;

struct World {
    std::string directory;
    RecordingListener listener;
    std::unique_ptr<pellmar::ServerEngine> engine;
    int inputs = 0;

    World() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pellmar-fuzz-server-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        directory = pattern;
        Start();
    }
    ~World() {
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    void Start() {
        engine = std::make_unique<pellmar::ServerEngine>(
            pellmar::ServerPaths::ForRunDirectory(directory), listener,
            [] { return pellmar::LocalDateTime{2021, 3, 3, 9, 5, 7}; });
        engine->StartHeadless();
    }

    // Every few hundred inputs: a fresh engine on an empty run directory.
    void Recycle() {
        if (++inputs < kInputsPerDirectory) {
            return;
        }
        inputs = 0;
        engine.reset();
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::filesystem::remove_all(entry.path());
        }
        Start();
    }
};

// Delivers `bytes` from `client` and checks what the handler did with the connection; returns
// the reply sent (empty when none).
std::string Deliver(World& world, std::string_view client, std::string_view bytes) {
    world.listener.calls.clear();
    world.listener.Deliver(client, bytes);
    const auto& calls = world.listener.calls;
    if (calls.empty() || calls.size() > 2 || calls.back().what != "close" || calls.back().client != client) {
        std::abort();
    }
    if (calls.size() == 2) {
        if (calls[0].what != "send" || calls[0].client != client || calls[0].bytes.empty()) {
            std::abort();
        }
        return calls[0].bytes;
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    world.Recycle();
    auto parts = pellmar::fuzz::SplitInput(data, size, 3);
    std::string_view name = parts[0];
    std::string_view arrival = parts[1];
    std::string client = parts[2].empty() ? std::string("127.0.0.1:50000") : std::string(parts[2]);
    pellmar::ServerEngine& engine = *world.engine;
    const std::string password = engine.NetworkPassword();

    // Arbitrary bytes as they might arrive. A payload that is not a salted container deciphers
    // under a random salt, so only the connection's handling is checked.
    Deliver(world, client, arrival);

    // A well-formed query for the name, with the arrival's bytes after it. A name that is not
    // GBK text cannot be enciphered, and the query then carries no container either.
    std::string query = "POST / HTTP/1.1\r\n\r\n" + pellmar::BuildUpdateQuery(name, password);
    query.append(arrival);
    const bool deterministic = pellmar::GbkToUtf8(name.substr(0, name.find('\0'))).has_value();
    const std::string asked = pellmar::ReadQueryName(query, password);
    const std::string reply = Deliver(world, client, query);
    if (deterministic && !reply.empty()) {
        if (asked.empty()) {
            std::abort();
        }
        int row = engine.Applications().FindRecordOwner(asked);
        std::string key = row != 0 ? engine.Applications().NameAt(row) : asked;
        if (pellmar::ReadUpdateReply(reply, password) !=
            pellmar::ReadConfigItem(key, engine.Paths().configFilePath)) {
            std::abort();
        }
    }
    return 0;
}
