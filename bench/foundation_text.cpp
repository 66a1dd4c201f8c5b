// Throughput of the shared text and data tools: CRC-32, the value codec, the Windows-1251 codec,
// number parsing and INI reads.
#include "foundation/Cp1251.h"
#include "foundation/Crc32.h"
#include "foundation/IniFile.h"
#include "foundation/StrUtils.h"
#include "foundation/ValueCodec.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace foundation;

namespace {

// The input is made before each timed loop, and each result is handed to DoNotOptimize so that the
// call is not dropped. Byte data comes from a formula on the index, hence the same in every run
// and at any length. The codec and checksum benchmarks report bytes per second, the number and INI
// benchmarks only time per call.
std::string Data(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 2654435761u) >> 13); // some structure, not all random
    return s;
}

void BM_Crc32(benchmark::State& state) {
    std::string data = Data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Update(0xFFFFFFFF, data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 64 bytes show the cost of a short call, 1 MiB the bulk speed.
BENCHMARK(BM_Crc32)->Arg(64)->Arg(1 << 20);

void BM_EncodeValue(benchmark::State& state) {
    std::string data = Data(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeValue(data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeValue)->Arg(32)->Arg(256 << 10);

void BM_DecodeValue(benchmark::State& state) {
    std::string encoded = EncodeValue(Data(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeValue(encoded));
    // Counts the decoded bytes, not the longer or shorter encoded text, so the rate compares with
    // that of encoding.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeValue)->Arg(32)->Arg(256 << 10);

void BM_Utf8ToCp1251(benchmark::State& state) {
    std::string text;
    while (text.size() < 64 * 1024)
        text += "Плитка керамическая Opus 30x60, коллекция «Мрамор»; ";
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToCp1251(text));
    // Counts UTF-8 input bytes; a Cyrillic letter takes two there and one in Windows-1251.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToCp1251);

void BM_TryTextToFloat(benchmark::State& state) {
    double v = 0;
    for (auto _ : state) {
        // A decimal comma and 19 digits, more than a double can hold, so the parser has to round.
        benchmark::DoNotOptimize(TryTextToFloat("1234,567890123456789", v));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_TryTextToFloat);

void BM_IniReadString(benchmark::State& state) {
    // The process ID in the name keeps runs at the same time from sharing a file.
    auto file =
        std::filesystem::temp_directory_path() / ("valtiro-bench-" + std::to_string(::getpid()) + ".ini");
    {
        // The inner block closes the file, so everything is written out before it is opened for
        // reading.
        std::ofstream out(file);
        for (int s = 0; s < 10; ++s) {
            out << "[Section" << s << "]\r\n";
            for (int k = 0; k < 10; ++k)
                out << "Key" << k << "=value " << s * 10 + k << "\r\n";
        }
    }
    // The key read is the last one of the last section, holding "value 99", and is asked for in
    // other letter case than it was written.
    TIniFile ini(file);
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.ReadString("section9", "KEY9", ""));
    std::filesystem::remove(file);
}
BENCHMARK(BM_IniReadString);

} // namespace
BENCHMARK_MAIN();
