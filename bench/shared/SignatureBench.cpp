// The cost of a signed update: what the client does once per announced update (check the
// signature: parse the key and the fragment, hash the message, verify) and what the updater
// does per downloaded byte (the file's SHA-256), to compare with the download itself.

#include <benchmark/benchmark.h>

#include <string>

#include "shared/KeyText.h"
#include "shared/UpdateSignature.h"

namespace {

void BM_VerifyUpdate(benchmark::State& state) {
    const std::optional<pellmar::P256KeyPair> key = pellmar::GenerateP256KeyPair();
    const pellmar::Sha256Digest digest = *pellmar::Sha256Of("program file");
    const std::optional<pellmar::P256Signature> signature =
        pellmar::SignUpdate(*key, "测试软件", "1.6", digest);
    const std::string publicKey = pellmar::PublicKeyText(key->publicKey);
    const std::string url = "http://updates.example.com/downloads/client-1.6.exe" +
                            pellmar::UpdateFragmentText(digest, *signature);
    for (auto _ : state) {
        const pellmar::UpdateVerdict verdict = pellmar::VerifyUpdate(publicKey, "测试软件", "1.6", url);
        if (verdict != pellmar::UpdateVerdict::kAccepted) {
            state.SkipWithError("the signature was refused");
            return;
        }
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_VerifyUpdate)->Unit(benchmark::kMicrosecond);

// SHA-256 of 1 MiB pieces, as the updater feeds the downloaded file.
void BM_FileDigestPerMiB(benchmark::State& state) {
    const std::string piece(1 << 20, 'x');
    for (auto _ : state) {
        pellmar::Sha256 hash;
        hash.Update(piece);
        benchmark::DoNotOptimize(hash.Finish());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(piece.size()));
}
BENCHMARK(BM_FileDigestPerMiB)->Unit(benchmark::kMicrosecond);

}  // namespace
