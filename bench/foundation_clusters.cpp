// Save and load of a tree of 100,000 objects with 5 records each, stored and compressed, beside zlib
// alone on the same body bytes: the ratio shows what the container itself costs.
#include "tests/foundation/ClusterTestObjects.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

using namespace foundation;

namespace {

using namespace clustertest;

constexpr int Objects = 100000;

// Each object writes five records: its ID, a name, a double, an integer and 24 bytes of place.
void Fill(TPersistNode* node, const std::string& name, int i, int j) {
    node->Name = name;
    node->Value = j * 0.25;
    node->Count = j + 1;
    const double place[3] = {j * 1.0, i * 2.0, 0.5};
    node->Blob.assign(reinterpret_cast<const std::uint8_t*>(place),
                      reinterpret_cast<const std::uint8_t*>(place) + 24);
}

TOwned<TPersistNode> MakeTree() {
    TraceOn() = false;
    TOwned<TPersistNode> root = NewRoot(1);
    Fill(root.get(), "Room", 0, 0);
    int made = 1;
    for (int i = 0; made < Objects; ++i) {
        TPersistNode* wall = root->AddChild("", 0);
        Fill(wall, "Wall " + std::to_string(i), i, 0);
        ++made;
        for (int j = 0; j < 99 && made < Objects; ++j, ++made)
            Fill(wall->AddChild("", 0), "Tile " + std::to_string(j), i, j);
    }
    return root;
}

TPersistNode& Tree() {
    static TOwned<TPersistNode> tree = MakeTree();
    return *tree;
}

std::vector<std::uint8_t> Saved(std::int32_t compression) {
    TMemoryStream stream;
    SaveClusterFile(stream, &Tree(), 99, ctProject, compression, true);
    return stream.Bytes();
}

// The body bytes alone, as the container holds them uncompressed.
const std::vector<std::uint8_t>& Body() {
    static std::vector<std::uint8_t> body = [] {
        std::vector<std::uint8_t> part = Saved(0);
        return std::vector<std::uint8_t>(part.begin() + 35, part.end());
    }();
    return body;
}

// Mean seconds per iteration of each benchmark, for the ratios printed at the end.
std::map<std::string, double> seconds;

// Times body alone; after (untimed) frees what body made.
template <class F, class G = void (*)()>
void Timed(
    benchmark::State& state, const std::string& name, F&& body, G&& after = [] {}) {
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        auto stop = std::chrono::steady_clock::now();
        state.PauseTiming();
        after();
        state.ResumeTiming();
        total += std::chrono::duration<double>(stop - start).count();
        ++runs;
    }
    if (runs) seconds[name] = total / static_cast<double>(runs);
}

// Records of the tree: five per object plus the class and child records of each child group.
constexpr std::int64_t Records() {
    return 5 * static_cast<std::int64_t>(Objects) + 2 * static_cast<std::int64_t>(Objects - 1);
}

void SetRates(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Body().size()));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Records()), benchmark::Counter::kIsRate);
}

void BM_Save(benchmark::State& state) {
    const std::int32_t compression = static_cast<std::int32_t>(state.range(0));
    Tree();
    Timed(state, compression ? "save compressed" : "save stored", [&] {
        TMemoryStream stream;
        SaveClusterFile(stream, &Tree(), 99, ctProject, compression, true);
        benchmark::DoNotOptimize(stream.Size());
    });
    SetRates(state);
}

void BM_Load(benchmark::State& state) {
    const std::int32_t compression = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::uint8_t> file = Saved(compression);
    TOwned<TPersistNode> root;
    TMemoryStream stream;
    Timed(
        state, compression ? "load compressed" : "load stored",
        [&] {
            stream.Assign(file);
            root = NewRoot(1);
            if (LoadClusterFile(stream, root.get(), 99, ctProject) != clrOK)
                state.SkipWithError("load failed");
        },
        [&] { root.reset(); });
    SetRates(state);
}

void BM_ZlibCompress(benchmark::State& state) {
    const std::vector<std::uint8_t>& body = Body();
    std::vector<std::uint8_t> out(compressBound(body.size()));
    Timed(state, "zlib compress", [&] {
        uLongf size = out.size();
        compress2(out.data(), &size, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    });
    SetRates(state);
}

void BM_ZlibInflate(benchmark::State& state) {
    const std::vector<std::uint8_t>& body = Body();
    std::vector<std::uint8_t> packed(compressBound(body.size()));
    uLongf packedSize = packed.size();
    compress2(packed.data(), &packedSize, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
    std::vector<std::uint8_t> out(body.size());
    Timed(state, "zlib inflate", [&] {
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(size);
    });
    SetRates(state);
}

BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nbody: %zu bytes, %lld records, %d objects\n", Body().size(),
                static_cast<long long>(Records()), Objects);
    std::printf("%zu bytes compressed\n", Saved(1).size() - 35);
    auto ratio = [](const char* a, const char* b) {
        if (seconds.count(a) && seconds.count(b) && seconds[b] > 0)
            std::printf("%-16s / %-14s = %.2f\n", a, b, seconds[a] / seconds[b]);
    };
    ratio("save compressed", "zlib compress");
    ratio("load compressed", "zlib inflate");
    ratio("save stored", "zlib compress");
    ratio("load stored", "zlib inflate");
    return 0;
}
