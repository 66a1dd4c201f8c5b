// The staged downloads of an update source (DownloadChanged of 5,000 listed files: 4,000 of 10 to
// 60 KB, 950 of 100 to 400 KB, 50 of 2 to 5 MB, by one download thread into the staging folder)
// beside one reused curl easy handle fetching the same URLs into files, from the same keep-alive
// server on 127.0.0.1, alternating round by round; prints our ratio. Goal: at most 1.3 times the
// time. Run in a Release build.
#include "BenchSupport.h"
#include "KeepAliveServer.h"
#include "UpdateBenchFiles.h"
#include "services/Downloads.h"
#include "services/Registration.h"

#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

using benchupdate::TServed;

// The process id in the name keeps two runs at the same time apart. The path is worked out on the
// first call and kept. Nothing is created here: Files() makes the folders and main removes them at
// the end.
fs::path Work() {
    static const fs::path folder =
        fs::temp_directory_path() / ("valtiro-bench-download-" + std::to_string(::getpid()));
    return folder;
}

// The files the server gives and their listing, made once.
const std::vector<TServed>& Files() {
    // The lambda runs on the first call only, so both benchmarks fetch the same files in the same
    // order.
    static const std::vector<TServed> files = [] {
        std::mt19937 random;
        std::vector<TServed> made = benchupdate::UpdateFiles(&random);
        // One shared buffer: each served file is a prefix of it, so a file of 20,000 bytes holds
        // the first 20,000. No listed size may exceed 5,000,000, or the write below would read
        // past the end.
        std::string bytes(5000000, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        for (const TServed& file : made) {
            const fs::path at = Work() / "served" / file.Path;
            fs::create_directories(at.parent_path());
            std::ofstream(at, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(file.Size));
        }
        // The local root of BM_DownloadChanged. Its runs remove only the Update folder inside, so
        // making it once is enough.
        fs::create_directories(Work() / "program");
        return made;
    }();
    return files;
}

// One line per file, path;size;number, with the same last field for each: a.jpg of 20,000 bytes
// gives "a.jpg;20000;1700000000".
std::string Listing() {
    std::string text;
    for (const TServed& file : Files())
        text += file.Path + ";" + std::to_string(file.Size) + ";1700000000\n";
    return text;
}

// Built on first use. Its arguments call Listing() and through it Files(), so the served files are
// on disk before the server is constructed.
benchserver::TKeepAliveServer& Server() {
    static benchserver::TKeepAliveServer server(Work() / "served", {{"/scandir.php", Listing()}});
    return server;
}

// Stores the mean seconds per run under name/round, for example "DownloadChanged/2" for an
// argument of 2. With no runs the entry is left out, which avoids a division by zero.
void Record(benchmark::State& state, const std::string& name, double seconds, std::int64_t runs) {
    if (runs)
        benchsupport::Seconds()[name + "/" + std::to_string(state.range(0))] =
            seconds / static_cast<double>(runs);
    state.SetItemsProcessed(runs * static_cast<std::int64_t>(Files().size()));
}

// The data pointer is the address of the caller's bool, which must still exist when the completion
// runs.
void Done(void* data, services::TRemoteDirectory*) {
    *static_cast<bool*>(data) = true;
}

// Times a download from the call to the end of its completion. The completion is handed over
// through DeliverCompletion, and the benchmark's own thread waits for it and runs it.
void BM_DownloadChanged(benchmark::State& state) {
    services::RegisterServicesClasses();
    // Called ahead of the loop so that writing the files and starting the server stay out of the
    // measured time.
    Server();
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // With the staging folder gone, the check of the last file below cannot be met by a file
        // of an earlier run.
        fs::remove_all(Work() / "program" / "Update");
        // These three are declared before the source because its callback refers to them: locals
        // are destroyed in reverse order, so they outlive it.
        std::mutex lock;
        std::condition_variable arrived;
        std::function<void()> completion;
        foundation::TOwned<services::TRemoteFS> source(
            foundation::TBaseObject::New<services::TRemoteFS>(nullptr));
        // Only stores the completion and wakes the waiting thread. It has to be set before
        // DownloadChanged starts.
        source->DeliverCompletion = [&](std::function<void()> done) {
            std::lock_guard<std::mutex> guard(lock);
            completion = std::move(done);
            arrived.notify_all();
        };
        source->SetLocalRoot((Work() / "program").string());
        // The address comes before the script name, since setting the script already fetches the
        // listing. Both happen before the clock starts.
        source->ServerURL = Server().Address();
        source->SetListingScript("scandir.php"); // fetched and parsed at once
        bool finished = false;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        source->DownloadChanged(true, nullptr, {&Done, &finished});
        {
            std::unique_lock<std::mutex> guard(lock);
            // The condition covers false wake-ups and a completion that arrived before the wait
            // began; an empty function counts as false.
            arrived.wait(guard, [&] { return static_cast<bool>(completion); });
        }
        // Run after the block above has released the mutex, which the same thread could not lock a
        // second time.
        completion();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if (!finished) state.SkipWithError("the completion did not run");
        state.PauseTiming();
        // Looks at the last listed file only. file_size throws for a missing file, so the
        // existence test must come first.
        const fs::path last = Work() / "program" / "Update" / Files().back().Path;
        if (!fs::exists(last) || fs::file_size(last) != Files().back().Size)
            state.SkipWithError("a file is missing");
        source.reset();
        state.ResumeTiming();
    }
    Record(state, "DownloadChanged", total, runs);
}

// curl expects the number of bytes taken, while fwrite returns items, hence the multiplication. A
// smaller number makes the transfer fail with a write error.
std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

void BM_CurlEasyHandle(benchmark::State& state) {
    Server();
    double total = 0;
    std::int64_t runs = 0;
    // One handle serves all files of the run, which lets curl keep the connection open between
    // transfers.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path into = Work() / "curl";
        fs::remove_all(into);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const TServed& file : Files()) {
            const fs::path at = into / file.Path;
            // Creating folders is part of the measured time; for a folder that already exists the
            // call does nothing.
            fs::create_directories(at.parent_path());
            std::FILE* out = std::fopen(at.c_str(), "wb");
            if (!out) {
                state.SkipWithError("cannot write");
                break;
            }
            // curl copies the URL string, so the temporary may vanish after this statement.
            curl_easy_setopt(curl, CURLOPT_URL, (Server().Address() + file.Path).c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
            const CURLcode code = curl_easy_perform(curl);
            // Closed before the result is checked, so the error path leaves no open file and the
            // last flush counts in the time.
            std::fclose(out);
            if (code != CURLE_OK) {
                state.SkipWithError(curl_easy_strerror(code));
                break;
            }
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    curl_easy_cleanup(curl);
    Record(state, "CurlEasyHandle", total, runs);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Must precede other curl calls, and runs before the first benchmark starts the server.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // One run per round: a run moves some 550 MB each way.
    auto add = [](const std::string& name, void (*body)(benchmark::State&), int round) {
        benchmark::RegisterBenchmark((name + "/round" + std::to_string(round)).c_str(), body)
            ->Arg(round)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    // Registration order is running order: DownloadChanged/round1, CurlEasyHandle/round1,
    // DownloadChanged/round2 and so on, which spreads slow drifts of the machine over both. The
    // round is also the argument that Record puts in its key.
    for (int round = 1; round <= 3; ++round) {
        add("DownloadChanged", BM_DownloadChanged, round);
        add("CurlEasyHandle", BM_CurlEasyHandle, round);
    }
    benchmark::RunSpecifiedBenchmarks();
    // These names must equal the ones given to Record, or the rounds are not found.
    benchsupport::PrintRoundsRatio("DownloadChanged", "CurlEasyHandle", "goal: at most 1.3");
    benchmark::Shutdown();
    curl_global_cleanup();
    // With an error code, a failed clean-up does not throw.
    std::error_code ignored;
    fs::remove_all(Work(), ignored);
    return 0;
}
