/*
 * Each request asks the one process-wide factory first; an empty factory, or one that returns nil,
 * yields the silent progress, so callers need no null check.
 */
#include "app/shell/StageProgressFactory.h"

namespace app {

namespace {

TStageProgressFactory& Factory() {
    static TStageProgressFactory factory;
    return factory;
}

} // namespace

void SetStageProgressFactory(TStageProgressFactory factory) {
    Factory() = std::move(factory);
}

std::unique_ptr<services::IStageProgress> MakeStageProgress(QWidget* parent) {
    if (Factory())
        if (std::unique_ptr<services::IStageProgress> progress = Factory()(parent)) return progress;
    return std::make_unique<services::TSilentProgress>();
}

} // namespace app
