// The cost of one small undo step at project scale: CommitStep after one object changed, then Undo
// and Redo of that step, in a project of 1,000 objects and one of 100,000, built side by side and
// timed in turn within every iteration (run one after the other, the ratio swung with the state of
// the machine). A step must cost what it changed, not what the project holds, so the ratios printed
// at the end (large / small) should stay near 1. The system calls of one commit are counted too, by
// tracing a child process that commits on a journal file of its own (after the timed runs).
#include "tests/foundation/JournalModel.h"
#include "tests/foundation/SystemCallCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {

using namespace foundation;
using namespace journalmodel;

// One project with its journal.
struct TProjectUnderTest {
    TJProject* project = MakeProject();
    TChangeMonitor* journal = TBaseObject::New<TChangeMonitor>(nullptr);
    std::vector<TJNode*> nodes;
    std::size_t next = 0;
    int value = 0;

    explicit TProjectUnderTest(int count) {
        journal->Root = project;
        ScopedJournal current(journal);
        nodes = BuildTree(project, count);
        journal->CommitStep(1); // step 0: the whole tree
    }
    ~TProjectUnderTest() {
        FreeObject(journal);
        FreeObject(project);
    }
    TJNode* Pick() { return nodes[(next += 7919) % nodes.size()]; }
};

using TClock = std::chrono::steady_clock;
double Seconds(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

std::map<std::string, double> means;

void BM_OneSmallStep(benchmark::State& state) {
    TProjectUnderTest small(1000), large(100000);
    std::map<std::string, double> total;
    std::int64_t runs = 0;
    for (auto _ : state) {
        for (TProjectUnderTest* p : {&small, &large}) {
            const std::string size = p == &small ? "1000" : "100000";
            ScopedJournal current(p->journal);
            p->Pick()->SetValue(++p->value);
            auto t0 = TClock::now();
            p->journal->CommitStep(2);
            auto t1 = TClock::now();
            p->journal->Undo();
            auto t2 = TClock::now();
            p->journal->Redo();
            auto t3 = TClock::now();
            total["commit " + size] += Seconds(t0, t1);
            total["undo " + size] += Seconds(t1, t2);
            total["redo " + size] += Seconds(t2, t3);
            if (p->journal->Count > 2000) {
                state.PauseTiming();
                p->journal->ClearSteps();
                p->journal->ResetChangeFlags(~0u);
                state.ResumeTiming();
            }
        }
        ++runs;
    }
    for (auto& [name, sum] : total) {
        means[name] = sum / static_cast<double>(runs);
        state.counters[name + " us"] = means[name] * 1e6;
    }
}
BENCHMARK(BM_OneSmallStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The system calls of small commits in a tree of count objects with a journal file, as the program
// runs it: the median and the most of 50 commits after 20 to warm up (-1 when no child can be
// traced here).
std::pair<int, int> SystemCallsPerCommit(int count) {
    char folder[] = "/tmp/valtiro-journal-bench-XXXXXX";
    if (!::mkdtemp(folder)) return {-1, -1};
    syscallcount::TCount counted = syscallcount::CountInChild([&] {
        TProjectUnderTest p(count);
        ScopedJournal current(p.journal);
        p.journal->SetJournalDir(std::string(folder) + "/undo/");
        for (int i = 0; i < 70; ++i) {
            p.Pick()->SetValue(++p.value);
            if (i >= 20) syscallcount::Begin();
            p.journal->CommitStep(2);
            if (i >= 20) syscallcount::End();
        }
        return 0;
    });
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!counted.Traced || counted.ExitCode != 0 || counted.Stretches.empty()) return {-1, -1};
    std::vector<int> sizes;
    for (const auto& calls : counted.Stretches)
        sizes.push_back(static_cast<int>(calls.size()));
    std::sort(sizes.begin(), sizes.end());
    return {sizes[sizes.size() / 2], sizes.back()};
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const char* what : {"commit", "undo", "redo"}) {
        double small = means[std::string(what) + " 1000"], large = means[std::string(what) + " 100000"];
        if (small > 0)
            std::printf("%s of one small step, 100,000 objects / 1,000 objects: %.2f (%.1f us / %.1f us)\n",
                        what, large / small, large * 1e6, small * 1e6);
    }
    for (int count : {1000, 100000}) {
        auto [median, most] = SystemCallsPerCommit(count);
        std::printf("system calls of one small commit, %d objects: median %d, most %d\n", count, median,
                    most);
    }
    benchmark::Shutdown();
    return 0;
}
