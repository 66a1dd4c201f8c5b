#pragma once
// Where long operations of the shell get the window that shows their stages: a settable factory.
// Until a progress window is installed every operation runs with services::TSilentProgress.
#include "services/StageProgress.h"

#include <functional>
#include <memory>

class QWidget;

namespace app {

using TStageProgressFactory = std::function<std::unique_ptr<services::IStageProgress>(QWidget* parent)>;

// Installs the factory (an empty one: back to the silent progress).
void SetStageProgressFactory(TStageProgressFactory factory);
// A new progress for an operation started from the parent window; never nil.
std::unique_ptr<services::IStageProgress> MakeStageProgress(QWidget* parent);

} // namespace app
