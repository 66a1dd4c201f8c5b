// Packing a log (PackLog: a 10 MB log, conf.ini, a 4 MB project copy and two 1 MB dumps) beside the
// 7-Zip tool on the same files with the same method (7zz a -t7z -m0=lzma2 -mx=9 -mmt=1), in one
// run; prints the ratios of time and size to the tool's. Goals: at most 1.5 times the time, at
// most 1.01 times the size. Run in a Release build.
#include "platform/ProgramFolder.h"
#include "services/LogPacks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// The folder and its Log subfolder are made on the first call, so each caller gets a path that
// exists. The process id keeps parallel runs apart.
fs::path Work() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("valtiro-bench-logpack-" + std::to_string(::getpid()));
        fs::create_directories(f / "Log");
        return f;
    }();
    return folder;
}

// Replaces an existing file. The temporary stream is destroyed at the end of the statement, so the
// bytes are flushed and the file is closed on return.
void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines as the usage log writes them: categories, window handles, coordinates, texts.
std::string LogText(std::size_t size) {
    // The fixed seed gives the same text on each run of the same build.
    std::mt19937 random(7);
    // Each format takes as many of the three numbers as it needs, from the front, and the rest are
    // ignored. With 65540, 100 and 200 the first gives "LOG_MSG;65540;512;100;200", while the menu
    // line uses none.
    static const char* kinds[] = {"LOG_MSG;%u;512;%u;%u\r\n",
                                  "LOG_MENU;\"Save project as...\"\r\n",
                                  "LOG_CAMERA;\"%u;%u;1800;0,785398;0,5\"\r\n",
                                  "LOG_TABLE;%u;\"_ValtiroWebMainForm_TPanel%u\"\r\n",
                                  "LOG_KEYSTATE;16;%u\r\n",
                                  "LOG_WINDOWS;\"_ValtiroWebMainForm_TProjectWindow\";%u;0;%u;30\r\n"};
    std::string text;
    char line[256];
    // Stops after the first line that reaches the size, so the result may be longer by part of a
    // line.
    while (text.size() < size) {
        std::snprintf(line, sizeof line, kinds[random() % 6], static_cast<unsigned>(65536 + random() % 64),
                      static_cast<unsigned>(random() % 1920), static_cast<unsigned>(random() % 1080));
        text += line;
    }
    return text; // whole lines: the member lines below stand on lines of their own
}

// Bytes of a project copy: runs of numbers with some noise, compressible as stored models are.
std::string ProjectBytes(std::size_t size) {
    std::mt19937 random(11);
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // Quarter steps from 0 to 999.75: a remainder of 1234 becomes 308.5.
        const float value = static_cast<float>(random() % 4000) * 0.25f;
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        // About one number in eight is followed by a stray byte, which shifts the numbers after it
        // off their four-byte grid.
        if (random() % 8 == 0) bytes.push_back(static_cast<char>(random()));
    }
    // The last round can overshoot by up to four bytes, which are cut off here.
    bytes.resize(size);
    return bytes;
}

// Listing lines with random folder, tile and numbers; folder 7 and tile 42 give
// "Folder7\tile00042.jpg". Different seeds keep the two dumps from being copies of each other,
// which would pack to almost nothing the second time.
std::string DumpText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    char line[256];
    while (text.size() < size) {
        std::snprintf(line, sizeof line, "$RESOURCE\\Tiles\\Folder%u\\tile%05u.jpg;%u;%u\r\n",
                      static_cast<unsigned>(random() % 40), static_cast<unsigned>(random() % 30000),
                      static_cast<unsigned>(random() % 500000),
                      static_cast<unsigned>(1700000000u + random() % 1000000));
        text += line;
    }
    // Cuts to the exact size, so unlike in LogText the last line may be incomplete.
    text.resize(size);
    return text;
}

// Initialised before main, so the work folder already exists when the program starts.
const fs::path logFile = Work() / "Log" / "2026-12-17 0926-err.log";
const fs::path settings = Work() / "conf.ini";

// The contents are generated once and kept, but written anew on each call, so each run of either
// benchmark starts from the same input whatever the previous run did to the files.
void MakeFiles() {
    // The added lines name the project copy and the dumps written below. These names must stay
    // equal to the file names there and in the 7zz command.
    static const std::string log =
        LogText(10u << 20) + "LOG_PROJECT;\"proj_20261217092600.qp3\";\"a.qdp\";1\r\n"
                             "LOG_VFS;\"vfs20261217092600.nfo\"\r\nLOG_VFS;\"vfs20261217092700.nfo\"\r\n";
    static const std::string project = ProjectBytes(4u << 20);
    static const std::string dump1 = DumpText(1u << 20, 1), dump2 = DumpText(1u << 20, 2);
    Write(logFile, log);
    Write(Work() / "Log" / "proj_20261217092600.qp3", project);
    Write(Work() / "Log" / "vfs20261217092600.nfo", dump1);
    Write(Work() / "Log" / "vfs20261217092700.nfo", dump2);
    Write(
        settings,
        "[Common]\r\nLanguage=1\r\nRecoverEnabled=1\r\n[Proxy]\r\nServer=p\r\nUsername=u\r\nPassword=s\r\n");
}

// Filled by the benchmarks and read by main. Zero means not measured, for instance when a filter
// left one benchmark out.
double oursSeconds = 0, toolSeconds = 0;
std::uintmax_t oursBytes = 0, toolBytes = 0;

void BM_PackLog(benchmark::State& state) {
    services::TPackOptions options;
    options.SettingsFile = settings;
    // The log's own path with the ending 7z; it must be where PackLog puts its result, as the size
    // is read from here.
    const fs::path pack = Work() / "Log" / "2026-12-17 0926-err.7z";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(pack);
        MakeFiles();
        state.ResumeTiming();
        // The library's own timing is not available to main, hence a second clock. The value is
        // overwritten each time, so the summary shows the last run.
        const auto start = std::chrono::steady_clock::now();
        if (!services::PackLog(logFile, true, nullptr, options)) state.SkipWithError("PackLog failed");
        oursSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    oursBytes = fs::file_size(pack);
}
BENCHMARK(BM_PackLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The time includes starting the shell and the 7zz process.
void BM_SevenZipTool(benchmark::State& state) {
    const fs::path pack = Work() / "tool.7z";
    for (auto _ : state) {
        state.PauseTiming();
        // The tool's "a" command would update an existing archive, so the old one has to go for
        // each run to pack from nothing.
        fs::remove(pack);
        MakeFiles();
        state.ResumeTiming();
        // Changing into the log folder lets the files there be named without a path. The quotes
        // are needed because the log's name contains a space.
        const std::string command =
            "cd '" + (Work() / "Log").string() + "' && 7zz a -t7z -m0=lzma2 -mx=9 -mmt=1 -bd -bso0 '" +
            pack.string() + "' '" + logFile.filename().string() +
            "' proj_20261217092600.qp3 vfs20261217092600.nfo vfs20261217092700.nfo '" + settings.string() +
            "' >/dev/null";
        const auto start = std::chrono::steady_clock::now();
        // Also nonzero when the shell cannot find 7zz.
        if (std::system(command.c_str()) != 0) state.SkipWithError("7zz failed");
        toolSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    toolBytes = fs::file_size(pack);
}
// Real time matters here: the packing happens in a child process, whose work this process's CPU
// time would miss.
BENCHMARK(BM_SevenZipTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

// Runs both benchmarks, then prints each ratio only if both sides have a value. Ours is divided by
// the tool's, so 3 s against 2 s gives 1.5.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (oursSeconds > 0 && toolSeconds > 0)
        std::printf("time: PackLog %.3f s, 7zz %.3f s, ratio %.3f (goal at most 1.5)\n", oursSeconds,
                    toolSeconds, oursSeconds / toolSeconds);
    // The sizes are integers; without the casts 1005 / 1000 would give 1 instead of 1.005.
    if (oursBytes > 0 && toolBytes > 0)
        std::printf("size: PackLog %ju bytes, 7zz %ju bytes, ratio %.4f (goal at most 1.01)\n", oursBytes,
                    toolBytes, static_cast<double>(oursBytes) / static_cast<double>(toolBytes));
    std::error_code error;
    fs::remove_all(Work(), error);
    return 0;
}
