#pragma once
// What a long operation tells the user while it runs: a stage with its text and the number of steps
// it takes, the steps as they are done, and whether the user asked to stop. The window that shows it
// lives in the UI layer; an operation run without one is given `TSilentProgress`.
#include <string>

namespace services {

class IStageProgress {
public:
    virtual ~IStageProgress() = default;
    // Begins a stage of `maximum` steps, showing `text` (UTF-8) and, when asked, a cancel button.
    virtual void StartStage(const std::string& text, int maximum, bool showCancel) = 0;
    // Sets the position within the stage and, when `text` is given, the stage text.
    virtual void SetProgress(int position, const std::string* text = nullptr) = 0;
    // Advances the position by one step.
    virtual void Step() = 0;
    // True once the user asked to stop; never reset.
    virtual bool Cancelled() const = 0;
    // The operation has ended, whether it succeeded or not.
    virtual void Close() = 0;
};

// Shows nothing and is never cancelled.
class TSilentProgress final : public IStageProgress {
public:
    void StartStage(const std::string&, int, bool) override {}
    void SetProgress(int, const std::string* = nullptr) override {}
    void Step() override {}
    bool Cancelled() const override { return false; }
    void Close() override {}
};

} // namespace services
