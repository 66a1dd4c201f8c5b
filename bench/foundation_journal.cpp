// The cost of closing an undo step: CommitStep after one object changed, in a small and in a large
// project tree. A step must cost what it changed, not what the project holds, so the ratio of the
// two times printed at the end should stay near 1.
#include "tests/foundation/JournalModel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <map>

namespace {

using namespace foundation;
using namespace journalmodel;

// A tree of `count` nodes below the project, ten children per node, filled breadth first.
std::vector<TJNode*> BuildTree(TJProject* project, int count) {
    std::vector<TJNode*> nodes;
    std::deque<TJNode*> open{project};
    while (static_cast<int>(nodes.size()) < count) {
        TJNode* parent = open.front();
        open.pop_front();
        for (int i = 0; i < 10 && static_cast<int>(nodes.size()) < count; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "n%zu", nodes.size());
            TJNode* n = parent->AddChild(name, static_cast<int>(nodes.size()));
            nodes.push_back(n);
            open.push_back(n);
        }
    }
    return nodes;
}

void BM_CommitOneChange(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    TJProject* project = MakeProject();
    TChangeMonitor* journal = TBaseObject::New<TChangeMonitor>(nullptr);
    journal->Root = project;
    SetCurrentJournal(journal);
    std::vector<TJNode*> nodes = BuildTree(project, count);
    journal->CommitStep(1); // step 0: the whole tree
    std::size_t next = 0;
    int value = 0;
    for (auto _ : state) {
        TJNode* node = nodes[(next += 7919) % nodes.size()];
        node->SetValue(++value);
        journal->CommitStep(2);
        if (journal->Count > 2000) {
            state.PauseTiming();
            journal->ClearSteps();
            state.ResumeTiming();
        }
    }
    state.counters["objects"] = count;
    FreeObject(journal);
    FreeObject(project);
}
BENCHMARK(BM_CommitOneChange)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every run for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto small = reporter.times.find("BM_CommitOneChange/1000");
    auto large = reporter.times.find("BM_CommitOneChange/100000");
    if (small != reporter.times.end() && large != reporter.times.end() && small->second > 0)
        std::printf("CommitStep of one change, 100,000 objects / 1,000 objects: %.2f\n",
                    large->second / small->second);
    benchmark::Shutdown();
    return 0;
}
