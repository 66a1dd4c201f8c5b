// Save and load of a tree of 100,000 objects with 5 records each, stored and compressed, beside zlib
// alone on the same body bytes: the ratio shows what the container itself costs.
#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

using namespace foundation;

namespace {

constexpr std::uint32_t tagName = 0x300001, tagValue = 0x300002, tagCount = 0x300003, tagPlace = 0x300004;
constexpr std::uint32_t roleChild = 0x300010;

struct TPlace {
    double x, y, z;
};

class TBenchNode : public TBaseObject, public IClusteredIO {
public:
    std::string Name;
    double Value = 0;
    std::int32_t Count = 0;
    TPlace Place{};
    TBaseOwnList* Children = nullptr;

    void Create(TObject* owner) override {
        TBaseObject::Create(owner);
        Children = New<TBaseOwnList>(this);
    }
    void AfterCreate() override { Include(Children); }
    void Destroy() override {
        FreeAndNil(Children);
        TBaseObject::Destroy();
    }
    // Five records: the ID, a name, a double, an integer and a vector of three doubles.
    void Write(TClusterWriteContext& c) override {
        if (WritesOwnRecords(c, this)) {
            WriteObjectIDRecord(c, this);
            c.Writer->WriteString(tagName, Name);
            c.Writer->WriteDouble(tagValue, Value);
            c.Writer->WriteInteger(tagCount, Count);
            c.Writer->WriteDAffineVector(tagPlace, Place);
        }
        if (WritesChildren(c, this))
            for (int i = 0; i < Children->Count; ++i) c.Writer->WriteObject(c, Children->Items[i], roleChild);
        EndObjectWrite(c, this);
    }
    int ReadRecord(TClusterReadContext& c) override {
        if (ReadObjectIDRecord(c, this)) return rrHandled;
        TClusterReader& r = *c.Reader;
        switch (r.Tag()) {
        case tagName: Name = r.ReadString(); return rrHandled;
        case tagValue: Value = r.GetDouble(); return rrHandled;
        case tagCount: Count = r.GetInteger(); return rrHandled;
        case tagPlace: r.ReadDAffineVector(Place); return rrHandled;
        }
        return rrNotMine;
    }
    TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls, const std::string&,
                             std::uint32_t id) override {
        if (role != roleChild) return nullptr;
        TBaseObject* child = CreateChildOfClass(c, Children, cls, id, &ClassOf<TBenchNode>());
        Children->Add(child);
        return child;
    }
};

constexpr int Objects = 100000;

TOwned<TBenchNode> MakeTree() {
    static const bool registered = [] {
        RegisterBaseClasses<TBenchNode>();
        return true;
    }();
    (void)registered;
    TOwned<TBenchNode> root(TBaseObject::CreateWithID<TBenchNode>(nullptr, 1));
    int made = 1;
    for (int i = 0; made < Objects; ++i) {
        auto* wall = TBaseObject::New<TBenchNode>(root->Children);
        root->Children->Add(wall);
        wall->Name = "Wall " + std::to_string(i);
        ++made;
        for (int j = 0; j < 99 && made < Objects; ++j, ++made) {
            auto* tile = TBaseObject::New<TBenchNode>(wall->Children);
            wall->Children->Add(tile);
            tile->Name = "Tile " + std::to_string(j);
            tile->Value = j * 0.25;
            tile->Count = j;
            tile->Place = {j * 1.0, i * 2.0, 0.5};
        }
    }
    return root;
}

TBenchNode& Tree() {
    static TOwned<TBenchNode> tree = MakeTree();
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
void Timed(benchmark::State& state, const std::string& name, F&& body, G&& after = [] {}) {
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
    TOwned<TBenchNode> root;
    TMemoryStream stream;
    Timed(
        state, compression ? "load compressed" : "load stored",
        [&] {
            stream.Assign(file);
            root.reset(TBaseObject::CreateWithID<TBenchNode>(nullptr, 1));
            if (LoadClusterFile(stream, root.get(), 99, ctProject) != clrOK) state.SkipWithError("load failed");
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
    std::printf("\nbody: %zu bytes, %lld records, %d objects\n", Body().size(), static_cast<long long>(Records()),
                Objects);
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
