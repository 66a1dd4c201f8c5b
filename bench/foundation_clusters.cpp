// Save and load of a tree of 100,000 objects with 5 records each, stored and compressed, beside zlib
// alone on the same body bytes: the ratio shows what the container itself costs. Then a tree of
// realistic vertex blobs (meshes of 24,576 vertices of 32 bytes, tile-row blobs of a few kB): its
// compressed save and load beside zlib and libdeflate alone (compress and inflate) on the same body
// bytes, all three timed in turn within every iteration. Our compressed save compresses a body of
// more than one 2 MiB piece on worker threads while its records are written; the peers are single
// calls on one thread.
#include "tests/foundation/ClusterTestObjects.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

using namespace foundation;

namespace {

using namespace clustertest;

// Two object trees are built from fixed formulas and sent through the cluster container, and the
// same body bytes through zlib and libdeflate. The 100,000-object tree and its body are made once,
// on first use, and shared by the save, load and zlib benchmarks; the blob tree belongs to its own
// benchmark. Mean times go into the map seconds under text keys, and main divides pairs of them
// after the run, so a key must be spelt the same where it is stored and where it is printed.
constexpr int Objects = 100000;

// Each object writes five records: its ID, a name, a double, an integer and 24 bytes of place.
void Fill(TPersistNode* node, const std::string& name, int i, int j) {
    node->Name = name;
    node->Value = j * 0.25;
    node->Count = j + 1;
    // Three doubles make the 24 bytes of the blob. Tile 3 of wall 2 gets the place {3, 4, 0.5},
    // the value 0.75 and the count 4.
    const double place[3] = {j * 1.0, i * 2.0, 0.5};
    node->Blob.assign(reinterpret_cast<const std::uint8_t*>(place),
                      reinterpret_cast<const std::uint8_t*>(place) + 24);
}

TOwned<TPersistNode> MakeTree() {
    TraceOn() = false;
    TOwned<TPersistNode> root = NewRoot(1);
    Fill(root.get(), "Room", 0, 0);
    // The root counts as the first object. Each full wall adds 100 (itself and 99 tiles), so 999
    // full walls bring the count to 99,901, and the last wall stops at 98 tiles to end on exactly
    // 100,000.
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
    // Built by the first caller and kept until the program ends, so callers that time something
    // must touch it before their clock starts.
    static TOwned<TPersistNode> tree = MakeTree();
    return *tree;
}

// Returns the whole file, with the 35 bytes in front of the body: BM_Load needs them, while Body
// and main take them off.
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
    // Kept beside the library's own clock, because main needs the means after the run, under names
    // of its own choosing.
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        auto stop = std::chrono::steady_clock::now();
        // Both clocks leave out the clean-up: stop is already taken, and the library's timer is
        // paused around after().
        state.PauseTiming();
        after();
        state.ResumeTiming();
        total += std::chrono::duration<double>(stop - start).count();
        ++runs;
    }
    // The library may call a benchmark several times with growing iteration counts; each call
    // overwrites the entry, so the last one stands. The test avoids a division by zero when no
    // iteration ran.
    if (runs) seconds[name] = total / static_cast<double>(runs);
}

// Records of the tree: five per object plus the class and child records of each child group.
constexpr std::int64_t Records() {
    // For 100,000 objects this gives 500,000 + 2 * 99,999 = 699,998 records; the root is in no
    // child group, hence the minus one.
    return 5 * static_cast<std::int64_t>(Objects) + 2 * static_cast<std::int64_t>(Objects - 1);
}

void SetRates(benchmark::State& state) {
    // The rate is counted in uncompressed body bytes for saving, loading and plain zlib alike, so
    // the throughput columns can be compared whatever the packed size. Called after the loop, so a
    // first call of Body() is not timed.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Body().size()));
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Records()), benchmark::Counter::kIsRate);
}

void BM_Save(benchmark::State& state) {
    const std::int32_t compression = static_cast<std::int32_t>(state.range(0));
    // Makes the tree before the timed loop; otherwise the first iteration would pay for building
    // 100,000 objects.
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
    // Declared outside the timed body so that the loaded tree outlives it and is freed in the
    // untimed step.
    TOwned<TPersistNode> root;
    TMemoryStream stream;
    Timed(
        state, compression ? "load compressed" : "load stored",
        [&] {
            // The stream is filled again and a new root made for every load; both are part of the
            // measured time.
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
    // compressBound gives the worst-case packed size, so the output buffer is large enough for any
    // content of this length.
    std::vector<std::uint8_t> out(compressBound(body.size()));
    Timed(state, "zlib compress", [&] {
        // compress2 reads size as the room available and overwrites it with the packed length, so
        // it must be set again in each iteration.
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
    // Packing happens once, before the timing; the loop only inflates. packedSize now holds the
    // real length, not the capacity of the buffer.
    compress2(packed.data(), &packedSize, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
    std::vector<std::uint8_t> out(body.size());
    Timed(state, "zlib inflate", [&] {
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(size);
    });
    SetRates(state);
}

// --- the blob tree

constexpr int Meshes = 24;
// 128 columns by 192 rows of vertices; at 32 bytes each a mesh blob is 786,432 bytes, and the 24
// meshes together 18,874,368.
constexpr int MeshVertices = 24576;
constexpr int TileRows = 1500;

// One vertex as a mesh buffer holds it: position, normal, texture coordinates (8 floats).
struct TVertex {
    float x, y, z, nx, ny, nz, u, v;
};

TOwned<TPersistNode> MakeBlobTree() {
    TraceOn() = false;
    TOwned<TPersistNode> root = NewRoot(1);
    root->Name = "Scene";
    // The fixed seed makes the same blobs in every run, so body sizes and ratios can be compared
    // between runs.
    std::uint32_t seed = 12345;
    auto noise = [&seed] {
        // A linear congruential step, wrapping at 32 bits; ten of its upper bits, divided by 1024,
        // give a value from 0 up to but not including 1.
        return static_cast<float>((seed = seed * 1103515245u + 12345u) >> 16 & 1023) / 1024.0f;
    };
    for (int m = 0; m < Meshes; ++m) {
        TPersistNode* mesh = root->AddChild("Mesh " + std::to_string(m), 0);
        std::vector<TVertex> vertices(MeshVertices);
        for (int i = 0; i < MeshVertices; ++i) {
            // Vertex 300 stands in column 44 of row 2.
            const int col = i % 128, row = i / 128;
            // Four vertices in a row share a face number from 0 to 5, and two face numbers share a
            // normal: vertex 9 has face 2 and the normal (0, 1, 0). Only x carries noise, under
            // 0.01, so that its values do not repeat exactly from row to row.
            const float face = static_cast<float>((i / 4) % 6);
            vertices[static_cast<std::size_t>(i)] = {col * 12.5f + noise() * 0.01f,
                                                     row * 12.5f,
                                                     m * 100.0f + face,
                                                     face < 2 ? 1.0f : 0.0f,
                                                     face >= 2 && face < 4 ? 1.0f : 0.0f,
                                                     face >= 4 ? 1.0f : 0.0f,
                                                     static_cast<float>(col) / 128.0f,
                                                     static_cast<float>(row) / 192.0f};
        }
        mesh->Blob.assign(reinterpret_cast<const std::uint8_t*>(vertices.data()),
                          reinterpret_cast<const std::uint8_t*>(vertices.data() + vertices.size()));
    }
    for (int r = 0; r < TileRows; ++r) {
        TPersistNode* row = root->AddChild("Row " + std::to_string(r), 0);
        row->Value = r * 2.5;
        // The cells of a tile row: corner points and cut flags, a few kB.
        std::vector<double> cells(256 + (r % 7) * 32);
        // Every fourth value is a small flag from 0 to 2, the three before it share one
        // coordinate: in row 2, cell 5 is 400 + 203 = 603 and cell 7 is 1. The blobs run from 256
        // to 448 doubles, or 2,048 to 3,584 bytes.
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] =
                (c % 4 == 3) ? static_cast<double>(c % 3) : r * 200.0 + static_cast<double>(c / 4) * 203.0;
        row->Blob.assign(reinterpret_cast<const std::uint8_t*>(cells.data()),
                         reinterpret_cast<const std::uint8_t*>(cells.data() + cells.size()));
    }
    return root;
}

void BM_BlobTreeBesidePeers(benchmark::State& state) {
    TOwned<TPersistNode> tree = MakeBlobTree();
    std::vector<std::uint8_t> body;
    {
        TMemoryStream stored;
        // Saved without compression, so that the peers get the very bytes our compressed save has
        // to pack.
        SaveClusterFile(stored, tree.get(), 99, ctProject, 0, true);
        body.assign(stored.Bytes().begin() + 35, stored.Bytes().end());
    }
    // Level 6 is what zlib's default level stands for, so both peers work at the same nominal
    // level.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    // Both peers share these two buffers, so each must finish its round trip before the next
    // overwrites them.
    std::vector<std::uint8_t> packed(compressBound(body.size())), out(body.size());
    double ours = 0, zlib = 0, deflate = 0;
    std::int64_t runs = 0;
    // The library's own time for an iteration covers all three programs and the freeing; the
    // separate figures come only from the clock readings below.
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            TMemoryStream stream;
            SaveClusterFile(stream, tree.get(), 99, ctProject, 1, true);
            // The save wrote to this same stream, so reading has to be set back to the start of
            // the file.
            stream.SetPosition(0);
            TOwned<TPersistNode> back = NewRoot(1);
            if (LoadClusterFile(stream, back.get(), 99, ctProject) != clrOK)
                state.SkipWithError("load failed");
            auto t1 = std::chrono::steady_clock::now();
            ours += std::chrono::duration<double>(t1 - t0).count();
        } // freeing the loaded tree is not timed against the peers
        auto t2 = std::chrono::steady_clock::now();
        uLongf size = packed.size();
        compress2(packed.data(), &size, body.data(), body.size(), Z_DEFAULT_COMPRESSION);
        uLongf outSize = out.size();
        uncompress(out.data(), &outSize, packed.data(), size);
        auto t3 = std::chrono::steady_clock::now();
        std::size_t n =
            libdeflate_zlib_compress(compressor, body.data(), body.size(), packed.data(), packed.size());
        std::size_t made = 0;
        libdeflate_zlib_decompress(decompressor, packed.data(), n, out.data(), out.size(), &made);
        auto t4 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(made);
        zlib += std::chrono::duration<double>(t3 - t2).count();
        deflate += std::chrono::duration<double>(t4 - t3).count();
        ++runs;
    }
    libdeflate_free_compressor(compressor);
    libdeflate_free_decompressor(decompressor);
    // The sums are turned into means only when the loop ran; without this test they would be
    // divided by zero.
    if (runs) {
        seconds["blob save+load"] = ours / static_cast<double>(runs);
        seconds["zlib alone"] = zlib / static_cast<double>(runs);
        seconds["libdeflate alone"] = deflate / static_cast<double>(runs);
    }
    state.counters["body MB"] = static_cast<double>(body.size()) / 1e6;
    // Indexing the map adds a zero entry for a missing name, so the counters show 0 when nothing
    // was measured; main's ratio tests for that zero.
    state.counters["ours ms"] = seconds["blob save+load"] * 1e3;
    state.counters["zlib ms"] = seconds["zlib alone"] * 1e3;
    state.counters["libdeflate ms"] = seconds["libdeflate alone"] * 1e3;
}
BENCHMARK(BM_BlobTreeBesidePeers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The argument is handed on as the compression parameter: 0 saves stored, 1 compressed.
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
    // Runs after the benchmarks, but does not depend on them: Body() makes the tree here if a
    // filter left out every benchmark that uses it.
    std::printf("\nbody: %zu bytes, %lld records, %d objects\n", Body().size(),
                static_cast<long long>(Records()), Objects);
    // Takes the same 35 leading bytes off, so the figure compares with the body size printed above
    // it.
    std::printf("%zu bytes compressed\n", Saved(1).size() - 35);
    // Prints nothing unless both benchmarks ran. The count tests come first because indexing would
    // add the missing name, and the last test keeps a zero mean out of the divisor.
    auto ratio = [](const char* a, const char* b) {
        if (seconds.count(a) && seconds.count(b) && seconds[b] > 0)
            std::printf("%-16s / %-14s = %.2f\n", a, b, seconds[a] / seconds[b]);
    };
    ratio("save compressed", "zlib compress");
    ratio("load compressed", "zlib inflate");
    ratio("save stored", "zlib compress");
    ratio("load stored", "zlib inflate");
    std::printf(
        "\nblob tree, compressed save + load beside the peers alone (compress + inflate of its body):\n");
    ratio("blob save+load", "zlib alone");
    ratio("blob save+load", "libdeflate alone");
    return 0;
}
