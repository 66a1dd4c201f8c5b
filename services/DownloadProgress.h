#pragma once
// What the downloads show while they run, seen from the services: the two-bar progress window of
// a fetch into the installed folders, and the monitor of the download threads. The windows
// themselves live in the UI layer, which installs the factories; without them nothing is shown.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace services {

// The progress window of a synchronous fetch: a text with the first bar, a second bar for the
// whole fetch, a cancel button.
class IDownloadProgress {
public:
    virtual ~IDownloadProgress() = default;
    // Shows the window and brings it to the front.
    virtual void ShowInFront() = 0;
    // The text and the first bar at a fraction (0 to 1).
    virtual void SetProgress(const std::string& text, double fraction) = 0;
    // The second bar at a fraction.
    virtual void SetOverallProgress(double fraction) = 0;
    // The work reports of the current file: its expected bytes, then the bytes so far.
    virtual void WorkBegin(std::int64_t expected) = 0;
    virtual void Work(std::int64_t count) = 0;
    virtual bool Cancelled() const = 0;
};

// The monitor of one source's download threads.
class IDownloadMonitor {
public:
    virtual ~IDownloadMonitor() = default;
    // Places the monitor, shows it and restarts its timer.
    virtual void ShowMonitor() = 0;
    // Puts it back at its place (the main window moved).
    virtual void Replace() = 0;
};

// Makes the monitor of a source; average answers the mean progress of its threads (0 to 1).
using TDownloadMonitorFactory =
    std::function<std::unique_ptr<IDownloadMonitor>(std::function<double()> average)>;
void SetDownloadMonitorFactory(TDownloadMonitorFactory factory);
std::unique_ptr<IDownloadMonitor> MakeDownloadMonitor(std::function<double()> average);

// Makes the two-bar progress window (nil when none is installed).
using TDownloadProgressFactory = std::function<std::unique_ptr<IDownloadProgress>()>;
void SetDownloadProgressFactory(TDownloadProgressFactory factory);
std::unique_ptr<IDownloadProgress> MakeDownloadProgress();

} // namespace services
