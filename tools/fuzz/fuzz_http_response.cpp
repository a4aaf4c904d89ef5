// The HTTP response parser: no crash, and the same result whether the bytes arrive whole or in
// pieces of any size (state, head, body and the point where a callback saw them).

#include <cstdlib>
#include <string>

#include "shared/HttpClient.h"

namespace {

struct Outcome {
    pellmar::HttpResponseParser::State state = pellmar::HttpResponseParser::State::kNeedMore;
    bool headSeen = false;
    int status = -1;
    std::string rawHeaders;
    std::string body;
    std::uint64_t bodyBytes = 0;

    bool operator==(const Outcome& other) const {
        return state == other.state && headSeen == other.headSeen && status == other.status &&
               rawHeaders == other.rawHeaders && body == other.body && bodyBytes == other.bodyBytes;
    }
};

// Feeds `bytes` in pieces whose sizes come from `seed`, then the close.
Outcome Parse(std::string_view bytes, std::uint32_t seed, bool headRequest) {
    Outcome outcome;
    pellmar::HttpResponseHandler handler;
    handler.onHead = [&outcome](const pellmar::HttpResponseHead& head) {
        if (outcome.headSeen) {
            std::abort();  // the head is announced once
        }
        outcome.headSeen = true;
        outcome.status = head.status;
        outcome.rawHeaders = head.rawHeaders;
        return true;
    };
    handler.onBody = [&outcome](std::string_view piece) {
        if (piece.empty()) {
            std::abort();
        }
        outcome.body.append(piece);
        return true;
    };
    pellmar::HttpResponseParser parser(handler, headRequest);
    std::size_t pos = 0;
    while (pos < bytes.size() && outcome.state == pellmar::HttpResponseParser::State::kNeedMore) {
        std::size_t step = bytes.size();
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            step = 1 + (seed >> 16) % 64;
        }
        outcome.state = parser.Feed(bytes.substr(pos, step));
        pos += step;
    }
    if (outcome.state == pellmar::HttpResponseParser::State::kNeedMore) {
        outcome.state = parser.FinishAtClose();
    }
    outcome.bodyBytes = parser.BodyBytes();
    if (outcome.bodyBytes != outcome.body.size() || parser.HeadReceived() != outcome.headSeen) {
        std::abort();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte picks the request kind and the way the pieces are cut; the rest is the
    // response.
    const bool headRequest = (data[0] & 1) != 0;
    const std::uint32_t seed = 1u + data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const Outcome whole = Parse(bytes, 0, headRequest);
    if (!(Parse(bytes, seed, headRequest) == whole) || !(Parse(bytes, seed * 7919u, headRequest) == whole)) {
        std::abort();
    }
    return 0;
}
