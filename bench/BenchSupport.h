#pragma once
// The side-by-side timing of the benchmarks that alternate ours and a peer round by round on the
// same input: each round's mean seconds per iteration are kept by name, and the totals over the
// rounds give the ratio printed at the end.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace benchsupport {

// The middle of the times of interleaved rounds (-1 without any).
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Whether the larger sizes run too: VALTIRO_BENCH_LARGE=1 in the environment. At their default
// sizes the benchmarks each finish within a minute.
inline bool LargeSizes() {
    const char* v = std::getenv("VALTIRO_BENCH_LARGE");
    return v && *v && std::string(v) != "0";
}

// The console report that also keeps, by benchmark name, the best real time of its repetitions
// (in the benchmark's unit).
class BestTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                const std::string name = r.run_name.function_name;
                const double time = r.GetAdjustedRealTime();
                auto it = times.find(name);
                if (it == times.end() || time < it->second) times[name] = time;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Mean seconds per iteration, by "name/round".
inline std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// No step between the runs (TimedRound).
struct TNoStep {
    void operator()() const {}
};

// TimedRound with an untimed step after each run (work a program does after the operation the
// user waits for, such as the queued calls it posted).
template <class F, class G>
void TimedRoundThen(benchmark::State& state, const std::string& name, std::int64_t items, F&& body,
                    G&& after) {
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        if constexpr (!std::is_same_v<std::decay_t<G>, TNoStep>) {
            state.PauseTiming();
            after();
            state.ResumeTiming();
        }
    }
    if (runs) Seconds()[name + "/" + std::to_string(state.range(0))] = total / static_cast<double>(runs);
    state.SetItemsProcessed(state.iterations() * items);
}

// Times body once per iteration and keeps the mean under the name and the round (the
// benchmark's argument); items is what one run of body handles.
template <class F>
void TimedRound(benchmark::State& state, const std::string& name, std::int64_t items, F&& body) {
    TimedRoundThen(state, name, items, std::forward<F>(body), TNoStep{});
}

// Registers ours and the peer for each round, alternating, in milliseconds.
inline void RegisterRounds(const std::string& ours, void (*oursBody)(benchmark::State&),
                           const std::string& peer, void (*peerBody)(benchmark::State&), int rounds = 3) {
    for (int round = 1; round <= rounds; ++round) {
        benchmark::RegisterBenchmark((ours + "/round" + std::to_string(round)).c_str(), oursBody)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((peer + "/round" + std::to_string(round)).c_str(), peerBody)
            ->Arg(round)
            ->Unit(benchmark::kMillisecond);
    }
}

// Registers, round by round, each case's bodies in turn (ours and its peers, each given the case's
// index) as "<case>/<body>/round<n>", in milliseconds.
using TCaseBody = void (*)(benchmark::State&, int);
inline void RegisterCaseRounds(const std::vector<std::string>& cases,
                               const std::vector<std::pair<std::string, TCaseBody>>& bodies, int rounds = 3) {
    for (int round = 1; round <= rounds; ++round)
        for (int i = 0; i < static_cast<int>(cases.size()); ++i)
            for (const auto& [name, body] : bodies)
                benchmark::RegisterBenchmark(
                    (cases[static_cast<std::size_t>(i)] + "/" + name + "/round" + std::to_string(round))
                        .c_str(),
                    body, i)
                    ->Arg(round)
                    ->Unit(benchmark::kMillisecond);
}

// The seconds of the name summed over its rounds.
inline double TotalOverRounds(const std::string& name) {
    double sum = 0;
    for (const auto& [key, value] : Seconds())
        if (key.rfind(name + "/", 0) == 0) sum += value;
    return sum;
}

// Prints "ours / peer = ratio (goal)" over all rounds, when the peer was timed.
inline void PrintRoundsRatio(const std::string& ours, const std::string& peer, const char* goal) {
    if (TotalOverRounds(peer) > 0)
        std::printf("%s / %s = %.2f (%s)\n", ours.c_str(), peer.c_str(),
                    TotalOverRounds(ours) / TotalOverRounds(peer), goal);
}

} // namespace benchsupport
