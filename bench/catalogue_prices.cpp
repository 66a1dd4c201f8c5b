// Loading a folder of price lists (10,000 records of 10 fields in four files) beside zlib inflating
// the same compressed bodies, in one run, alternating: the ratio shows what reading the records
// costs on top of the inflation.
#include "catalogue/DBComposer.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr int Files = 4;
// The total over all files, not the number per file: each of the four gets 2,500.
constexpr int Records = 10000;
constexpr int Fields = 10;

// The constructor writes the price files and keeps their compressed bodies in memory, so the zlib
// peer inflates the same data without touching the disk. The destructor removes the folder.
struct TFolder {
    std::filesystem::path path;
    std::vector<std::vector<std::uint8_t>> compressed; // the zlib streams of the bodies
    std::vector<std::size_t> bodySizes;
    std::size_t bytes = 0;

    TFolder() {
        path =
            std::filesystem::temp_directory_path() / ("valtiro-bench-prices-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        const char* keys[Fields] = {"price", "boxprice", "sqprice", "inbox",  "inboxm",
                                    "unit",  "group0",   "group1",  "price1", "price2"};
        for (int f = 0; f < Files; ++f) {
            catalogue::TComposedDB db;
            db.ContentType = 20;
            db.Compression = 1;
            // The records are dealt out in turn: file 0 gets 0, 4, 8 and so on, file 1 gets 1, 5,
            // 9. No key occurs twice across the files, so the loaded count can be checked against
            // Records.
            for (int r = f; r < Records; r += Files) {
                catalogue::TComposedRecord record;
                record.Key = "K-" + std::to_string(100000 + r);
                // Fields 5 to 7 (unit, group0, group1) hold the same Cyrillic text in every
                // record, the others a number that varies: record 2, field 3 gets "17".
                for (int k = 0; k < Fields; ++k)
                    record.Fields.push_back(
                        {keys[k], k >= 5 && k <= 7 ? "Плитка настенная" : std::to_string(r * 7 + k)});
                db.Records.push_back(std::move(record));
            }
            foundation::TMemoryStream s;
            catalogue::ComposeDatabase(s, db);
            s.SaveToFile(path / ("p" + std::to_string(f) + ".qp3"));
            bytes += s.Bytes().size();
            // The peer's input is cut from the same bytes that went to disk: the zlib stream runs
            // from byte 35 to the end. A change in what ComposeDatabase writes before the body
            // must be followed here and in the read at byte 11 below.
            compressed.emplace_back(s.Bytes().begin() + 35, s.Bytes().end());
            std::int32_t body = 0;
            // These four bytes give the size of the inflated body, which uncompress needs for its
            // output buffer. memcpy is used because byte 11 need not be aligned for a 32-bit read.
            std::memcpy(&body, s.Memory() + 3 + 8, 4);
            bodySizes.push_back(static_cast<std::size_t>(body));
        }
    }
    ~TFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TFolder& Folder() {
    static TFolder folder;
    return folder;
}

// Mean seconds per run, keyed by name and round, such as "LoadFolder/2". main sums them for the
// ratio.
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
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        after();
        state.ResumeTiming();
        ++runs;
    }
    // The library may call the function several times with growing iteration counts; each call
    // overwrites the entry. The check avoids dividing by zero when the loop never ran.
    if (runs)
        seconds[name + "/" + std::to_string(state.range(0))] =
            total / static_cast<double>(runs); // the last, measured run
}

void BM_LoadFolder(benchmark::State& state) {
    catalogue::RegisterCatalogueClasses();
    // Makes sure the files are written before the timing starts.
    Folder();
    // Declared outside the timed body so that the untimed step can free it. Otherwise the next
    // reset would destroy the old 10,000 records on the clock.
    foundation::TOwned<catalogue::TPrice> price;
    Timed(
        state, "LoadFolder",
        [&] {
            price.reset(foundation::TBaseObject::New<catalogue::TPrice>(nullptr));
            price->LoadFolder(Folder().path);
            if (price->RecordCount() != Records) state.SkipWithError("records missing");
            benchmark::DoNotOptimize(price->RecordCount());
        },
        [&] { price.reset(); });
}

void BM_ZlibInflate(benchmark::State& state) {
    TFolder& folder = Folder();
    // Kept between runs, so its memory is allocated in the first pass and then reused.
    std::vector<std::uint8_t> out;
    Timed(state, "zlib inflate", [&] {
        for (std::size_t i = 0; i < folder.compressed.size(); ++i) {
            out.resize(folder.bodySizes[i]);
            // uncompress takes the buffer's capacity in size and overwrites it with the length
            // made, so it is set afresh for each file.
            uLongf size = out.size();
            if (uncompress(out.data(), &size, folder.compressed[i].data(), folder.compressed[i].size()) !=
                Z_OK)
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(size);
        }
    });
}

// Alternating rounds: each round runs both once more.

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Interleaved: the two alternate round by round on the same files.
    for (int round = 1; round <= 3; ++round) {
        benchmark::RegisterBenchmark(("LoadFolder/round" + std::to_string(round)).c_str(), BM_LoadFolder)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("zlib inflate/round" + std::to_string(round)).c_str(), BM_ZlibInflate)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::size_t body = 0;
    for (std::size_t s : Folder().bodySizes)
        body += s;
    std::printf("\n%d files, %d records of %d fields: %zu bytes on disk, %zu bytes of bodies\n", Files,
                Records, Fields, Folder().bytes, body);
    auto total = [](const std::string& prefix) {
        double sum = 0;
        // The slash closes the name, so a benchmark whose name merely begins with the prefix is
        // not added in.
        for (const auto& [name, value] : seconds)
            if (name.rfind(prefix + "/", 0) == 0) sum += value;
        return sum;
    };
    // With the inflate benchmark filtered out on the command line its total is 0, and no ratio is
    // printed.
    if (total("zlib inflate") > 0)
        std::printf("LoadFolder / zlib inflate = %.2f (goal at most 3)\n",
                    total("LoadFolder") / total("zlib inflate"));
    return 0;
}
