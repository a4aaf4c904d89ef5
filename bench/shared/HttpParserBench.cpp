// The HTTP response parser fed a large head one byte at a time, as a server that trickles its
// answer delivers it, and fed whole for comparison. The work must grow with the bytes received,
// not with their square: heads of 16, 32 and 64 KiB show how it grows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "shared/HttpClient.h"

namespace {

// A response whose head (status line, header lines and the empty line) is just under `headSize`
// bytes, the parser's limit being 64 KiB, followed by a short counted body.
std::string MakeResponse(std::size_t headSize) {
    std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    const std::string line = "X-Filler: 0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ\r\n";
    while (response.size() + line.size() + 2 < headSize) {
        response += line;
    }
    response += "\r\nok";
    return response;
}

void FeedInPieces(benchmark::State& state, std::size_t piece) {
    const std::string response = MakeResponse(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        pellmar::HttpResponseParser parser({});
        pellmar::HttpResponseParser::State result = pellmar::HttpResponseParser::State::kNeedMore;
        for (std::size_t pos = 0; pos < response.size(); pos += piece) {
            result = parser.Feed(std::string_view(response).substr(pos, piece));
        }
        if (result != pellmar::HttpResponseParser::State::kDone) {
            state.SkipWithError("the response was not read whole");
            return;
        }
        benchmark::DoNotOptimize(parser.BodyBytes());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(response.size()));
    state.SetLabel(std::to_string(response.size()) + " bytes");
}

void BM_ParseHeadOneByteAtATime(benchmark::State& state) {
    FeedInPieces(state, 1);
}
BENCHMARK(BM_ParseHeadOneByteAtATime)
    ->Arg(16 * 1024)
    ->Arg(32 * 1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond);

void BM_ParseHeadWhole(benchmark::State& state) {
    FeedInPieces(state, std::string::npos);
}
BENCHMARK(BM_ParseHeadWhole)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
