// Encipher plus decipher of the two texts the exchange carries: the application name in every
// query and the record in every reply. Each iteration is one pair, as one exchange costs a side.

#include <benchmark/benchmark.h>

#include <string>

#include "shared/Cipher.h"
#include "shared/Text.h"

namespace {

// A 300-byte record with Chinese text, as the server keeps it.
std::string MakeRecord() {
    std::string record = "测试软件□1.8□1□http://updates.example.com/downloads/client-setup-1.8.exe□";
    const std::string line = "本次更新修复了若干问题。";
    while (record.size() + line.size() + 2 < 300) {
        record += line;
        record += "\r\n";
    }
    record.append(300 - record.size() - 2, 'x');
    record += pellmar::FieldSeparator();
    return record;
}

// A 30-byte application name: Chinese and ASCII.
std::string MakeName() {
    std::string name = "测试软件客户端";  // 14 bytes
    name += "-update-shell-01";           // 16 bytes
    return name;
}

void RunPair(benchmark::State& state, const std::string& plain) {
    if (pellmar::RunCipher(pellmar::RunCipher(plain, "80706", true), "80706") != plain) {
        state.SkipWithError("round trip failed");
        return;
    }
    for (auto _ : state) {
        std::string cipherText = pellmar::RunCipher(plain, "80706", true);
        std::string back = pellmar::RunCipher(cipherText, "80706");
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(plain.size()));
    state.SetLabel(std::to_string(plain.size()) + " bytes");
}

void BM_EncipherDecipherRecord(benchmark::State& state) {
    RunPair(state, MakeRecord());
}
BENCHMARK(BM_EncipherDecipherRecord);

void BM_EncipherDecipherName(benchmark::State& state) {
    RunPair(state, MakeName());
}
BENCHMARK(BM_EncipherDecipherName);

// A 300-byte record of ASCII fields, as most records are: no code-page conversion.
void BM_EncipherDecipherAsciiRecord(benchmark::State& state) {
    std::string record =
        "client-shell\xA1\xF5"
        "1.8\xA1\xF5"
        "1\xA1\xF5http://updates.example.com/client-1.8.exe\xA1\xF5";
    record.append(300 - record.size() - 2, 'n');
    record += "\xA1\xF5";
    RunPair(state, record);
}
BENCHMARK(BM_EncipherDecipherAsciiRecord);

// The ASCII-only name takes no code-page conversion: the cipher's own cost.
void BM_EncipherDecipherAsciiName(benchmark::State& state) {
    RunPair(state, "client-shell-update-check-0001");
}
BENCHMARK(BM_EncipherDecipherAsciiName);

}  // namespace
