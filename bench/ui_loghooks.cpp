// The usage log's event filter on the commonest event of the UI thread, a mouse move without a
// button held, beside the same events through an event filter that does nothing. Both are run in
// one program, interleaved in rounds on the same widget and the same events; the ratio printed at
// the end is ours to the empty filter's.
#include "ui/LogHooks.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

class EmptyFilter : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override { return false; }
};

QWidget* target = nullptr;
EmptyFilter* emptyFilter = nullptr;

// Sends `count` moves without buttons to the target.
void SendMoves(int count) {
    for (int i = 0; i < count; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(i % 200, i % 100), QPointF(i % 200, i % 100),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
}

void UseLogHooks() {
    qApp->removeEventFilter(emptyFilter);
    ui::InstallLogHooks();
}

void UseEmptyFilter() {
    ui::RemoveLogHooks();
    qApp->installEventFilter(emptyFilter);
}

void BM_MovesThroughLogHooks(benchmark::State& state) {
    UseLogHooks();
    for (auto _ : state)
        SendMoves(1000);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MovesThroughLogHooks);

void BM_MovesThroughEmptyFilter(benchmark::State& state) {
    UseEmptyFilter();
    for (auto _ : state)
        SendMoves(1000);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MovesThroughEmptyFilter);

// 1,000,000 events through each, in interleaved rounds; prints both times and our ratio.
void Interleaved() {
    using clock = std::chrono::steady_clock;
    constexpr int rounds = 20;
    constexpr int perRound = 50000;
    double ours = 0, peer = 0;
    for (int round = 0; round < rounds; ++round) {
        UseLogHooks();
        auto start = clock::now();
        SendMoves(perRound);
        ours += std::chrono::duration<double>(clock::now() - start).count();
        UseEmptyFilter();
        start = clock::now();
        SendMoves(perRound);
        peer += std::chrono::duration<double>(clock::now() - start).count();
    }
    std::printf("1,000,000 moves without buttons: log hooks %.1f ms, empty filter %.1f ms, ratio %.3f\n",
                ours * 1e3, peer * 1e3, ours / peer);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("valtiro-bench-loghooks-" + std::to_string(::getpid()));
    services::StartUserActionsLog(folder, "Software\\ValtiroWeb");
    QWidget widget;
    widget.setMouseTracking(true);
    widget.resize(200, 100);
    target = &widget;
    EmptyFilter filter;
    emptyFilter = &filter;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Interleaved();

    ui::RemoveLogHooks();
    qApp->removeEventFilter(emptyFilter);
    services::StopUserActionsLog();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
