#pragma once
// The progress windows of the downloads and of long operations:
//
//   TProgressWithText        a progress bar that draws its text centred over itself
//   TDownloadProgress        "Loading progress": a text, a bar of the current file and a cancel button
//   TDoubleDownloadProgress  the same with a second bar for the whole fetch
//   TDownloadMonitor         the small window of a source's download threads beside the main window
//   TLP                      the stage window of a long operation (a stage text, a bar, a percentage
//                            and an optional cancel button)
//
// InstallDownloadWindows makes the first three the windows of the update services.
#include "services/DownloadProgress.h"
#include "services/StageProgress.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ui {

class TGraphicButton;

class TProgressWithText : public QProgressBar {
public:
    explicit TProgressWithText(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class TDownloadProgress : public QWidget, public services::IDownloadProgress {
public:
    TDownloadProgress();

    void ShowInFront() override;
    void SetProgress(const std::string& text, double fraction) override;
    void SetOverallProgress(double) override {}
    void WorkBegin(std::int64_t expected) override;
    void Work(std::int64_t count) override;
    bool Cancelled() const override { return cancelled_; }

    QProgressBar* Bar() const { return bar_; }
    QLabel* Label() const { return label_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    QProgressBar* bar_;
    QPushButton* cancel_;
    QLabel* label_;
    bool cancelled_ = false;
};

class TDoubleDownloadProgress : public TDownloadProgress {
public:
    TDoubleDownloadProgress();
    void SetOverallProgress(double fraction) override;
    QProgressBar* OverallBar() const { return overall_; }

private:
    QProgressBar* overall_;
};

class TDownloadMonitor : public QWidget, public services::IDownloadMonitor {
public:
    // average: the mean progress of the threads; mainWindow: the window it stands beside.
    TDownloadMonitor(std::function<double()> average, QWidget* mainWindow);

    void ShowMonitor() override;
    void Replace() override;
    // The popup menu's item: closes the monitor and tells where it is shown again.
    void CloseByUser();

    TProgressWithText* Bar() const { return bar_; }
    bool TimerActive() const { return timer_.isActive(); }
    // One tick of the 250 ms timer.
    void Tick();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<double()> average_;
    QPointer<QWidget> mainWindow_;
    TProgressWithText* bar_;
    QTimer timer_;
};

// The download windows of the update services: the two-bar window of a synchronous fetch and the
// monitor beside the main window.
void InstallDownloadWindows(QWidget* mainWindow);

class TLP : public QWidget, public services::IStageProgress {
public:
    TLP();

    void StartStage(const std::string& text, int maximum, bool showCancel) override;
    void SetProgress(int position, const std::string* text = nullptr) override;
    void Step() override;
    bool Cancelled() const override { return cancelled_; }
    void Close() override;

    QProgressBar* Bar() const { return bar_; }
    QLabel* StageLabel() const { return stage_; }
    QLabel* PercentLabel() const { return percent_; }
    TGraphicButton* CancelButton() const { return cancel_; }

private:
    void RepaintNow();
    QProgressBar* bar_;
    QLabel* stage_;
    QLabel* percent_;
    TGraphicButton* cancel_;
    bool cancelled_ = false;
};

// The percentage a bar shows: the nearest integer of position / maximum x 100, halves to the even
// one, followed by "%".
QString PercentText(int position, int maximum);

} // namespace ui
