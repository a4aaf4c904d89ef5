#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "library/HttpRequest.h"
#include "shared/HttpClient.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace pellmar;

// A chunked 8 MiB response fed in 16 KiB pieces, as HttpExchange reads it.
void BM_ParseChunkedBody(benchmark::State& state) {
    std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(4096, 'x');
    for (int i = 0; i < 2048; ++i) {
        response += "1000\r\n" + chunk + "\r\n";
    }
    response += "0\r\n\r\n";
    std::string sink(16384, '\0');
    for (auto _ : state) {
        // The body goes into a buffer the size of one read, as a file write would take it.
        std::uint64_t bytes = 0;
        HttpResponseHandler handler;
        handler.onBody = [&bytes, &sink](std::string_view piece) {
            std::memcpy(sink.data(), piece.data(), std::min(piece.size(), sink.size()));
            bytes += piece.size();
            return true;
        };
        HttpResponseParser parser(handler);
        for (std::size_t pos = 0; pos < response.size(); pos += 16384) {
            parser.Feed(std::string_view(response).substr(pos, 16384));
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(sink.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048 * 4096);
}
BENCHMARK(BM_ParseChunkedBody);

// One start-up request (POST of a query, bare reply of a record's cipher text) on loopback.
void BM_StartupRequestOnLoopback(benchmark::State& state) {
    pellmar::testing::LoopbackServer server(pellmar::testing::LoopbackServer::Fixed(std::string(120, 'U')));
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
    HttpRequestOptions options;
    options.method = kHttpPost;
    options.bodyText = "<U2FsdGVkX1+0123456789abcdefghij==>";
    for (auto _ : state) {
        benchmark::DoNotOptimize(HttpRequest(url, options).text);
    }
}
BENCHMARK(BM_StartupRequestOnLoopback);

}  // namespace
