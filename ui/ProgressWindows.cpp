/*
 * Shows the progress of downloads and long operations in small top-level windows. Callers push
 * fractions, counts or steps; the windows scale them to a bar and repaint at once, so the bar
 * moves even while the caller blocks the event loop. The download monitor works the other way
 * round: its timer asks a callback for the average and hides the window when that is complete. A
 * cancel button merely sets a flag, which the working code has to poll through Cancelled.
 */
#include "ui/ProgressWindows.h"

#include "foundation/UIText.h"
#include "services/UserActionsLog.h"
#include "ui/GraphicButtons.h"
#include "ui/LogHooks.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr int downloadBarMaximum = 1000;
constexpr int monitorBarWidth = 150;
constexpr int monitorBarHeight = 17;

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

void CentreOnScreen(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

// Limits a 64-bit count to what the bar's int can hold: -5 becomes 0, and 3,000,000,000 becomes
// 2,147,483,647.
int Clamped(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT32_MAX));
}

} // namespace

// ---------------------------------------------------------------------------------------------

TProgressWithText::TProgressWithText(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
}

void TProgressWithText::SetText(const QString& text) {
    text_ = text;
    update();
}

void TProgressWithText::paintEvent(QPaintEvent* event) {
    QProgressBar::paintEvent(event);
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

// ---------------------------------------------------------------------------------------------

TDownloadProgress::TDownloadProgress() : QWidget(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setWindowTitle(Text(foundation::UIText(266)));
    setFixedSize(300, 100);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, downloadBarMaximum);
    bar_->setTextVisible(false);
    cancel_ = new QPushButton(Text(foundation::UIText(foundation::uitext::Cancel)), this);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    // Placed from the bottom up. With a button 24 high its top is 100 - 24 - 4 = 72; a bar 20 high
    // then starts at 48, and the label gets the 40 pixels from 4 to 44 above it.
    const int buttonHeight = cancel_->sizeHint().height();
    const int barHeight = bar_->sizeHint().height();
    cancel_->setGeometry((300 - 75) / 2, 100 - buttonHeight - 4, 75, buttonHeight);
    bar_->setGeometry(4, cancel_->y() - barHeight - 4, 292, barHeight);
    label_->setGeometry(4, 4, 292, bar_->y() - 8);
    CentreOnScreen(this);
}

void TDownloadProgress::ShowInFront() {
    show();
    raise();
    activateWindow();
}

void TDownloadProgress::SetProgress(const std::string& text, double fraction) {
    // WorkBegin may have set the maximum to an expected count, so the scale of 1000 is restored
    // before the fraction is applied: 0.256 becomes 256.
    bar_->setMaximum(downloadBarMaximum);
    bar_->setValue(static_cast<int>(std::lround(downloadBarMaximum * std::clamp(fraction, 0.0, 1.0))));
    label_->setText(QString::fromStdString(text));
    bar_->repaint();
    label_->repaint();
}

void TDownloadProgress::WorkBegin(std::int64_t expected) {
    // An expected count of 0 or less means unknown: the bar gets a maximum of 1000 and is full
    // once Work reports that much.
    bar_->setMaximum(expected > 0 ? Clamped(expected) : downloadBarMaximum);
    bar_->setValue(0);
    raise();
}

void TDownloadProgress::Work(std::int64_t count) {
    bar_->setValue(std::min(Clamped(count), bar_->maximum()));
    bar_->repaint();
}

TDoubleDownloadProgress::TDoubleDownloadProgress() {
    overall_ = new QProgressBar(this);
    overall_->setRange(0, downloadBarMaximum);
    overall_->setTextVisible(false);
    const int grow = overall_->sizeHint().height() + 4;
    setFixedSize(width(), height() + grow);
    overall_->setGeometry(bar_->x(), bar_->y() + bar_->height() + 4, bar_->width(), grow - 4);
    cancel_->move(cancel_->x(), cancel_->y() + grow);
    CentreOnScreen(this);
}

void TDoubleDownloadProgress::SetOverallProgress(double fraction) {
    overall_->setValue(static_cast<int>(std::lround(downloadBarMaximum * std::clamp(fraction, 0.0, 1.0))));
    overall_->repaint();
}

// ---------------------------------------------------------------------------------------------

TDownloadMonitor::TDownloadMonitor(std::function<double()> average, QWidget* mainWindow)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      average_(std::move(average)), mainWindow_(mainWindow) {
    setWindowTitle(Text(foundation::UIText(382)));
    if (mainWindow) setFont(mainWindow->font());
    bar_ = new TProgressWithText(this);
    bar_->setRange(0, 100);
    bar_->setGeometry(0, 0, monitorBarWidth, monitorBarHeight);
    setFixedSize(monitorBarWidth, monitorBarHeight);
    timer_.setInterval(250);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void TDownloadMonitor::Replace() {
    if (!mainWindow_) return;
    const QRect main = mainWindow_->frameGeometry();
    // The right edge ends 150 pixels inside that of the main window: for one at x 100 and 1200
    // wide, x is 100 + 1200 - (150 + 150) = 1000.
    move(main.x() + main.width() - (150 + width()), main.y() + 8);
}

void TDownloadMonitor::ShowMonitor() {
    Replace();
    show();
    timer_.start();
    Tick();
}

void TDownloadMonitor::Tick() {
    // Without a callback the average counts as complete. Rounding comes first, so 0.996 gives 100
    // and closes the monitor, while 0.994 gives 99 and keeps it open.
    const int percent = static_cast<int>(std::lround((average_ ? average_() : 1.0) * 100));
    bar_->SetText(QString::number(percent) + " %");
    bar_->setValue(std::clamp(percent, 0, 100));
    if (percent > 99) {
        timer_.stop();
        hide();
    }
}

void TDownloadMonitor::CloseByUser() {
    timer_.stop();
    hide();
    services::LoggedMessageBox(WindowHandleOf(this), std::string(foundation::UIText(383)), "Valtiro web",
                               0x40 /* information */);
}

void TDownloadMonitor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* close = menu.addAction(Text(foundation::UIText(385)));
    if (menu.exec(event->globalPos()) == close) CloseByUser();
}

void InstallDownloadWindows(QWidget* mainWindow) {
    services::SetDownloadProgressFactory([] { return std::make_unique<TDoubleDownloadProgress>(); });
    // A guarded pointer, since the factory may run after the main window is destroyed; the monitor
    // then gets null and Replace leaves it where it is.
    QPointer<QWidget> main = mainWindow;
    services::SetDownloadMonitorFactory([main](std::function<double()> average) {
        return std::make_unique<TDownloadMonitor>(std::move(average), main.data());
    });
}

// ---------------------------------------------------------------------------------------------

QString PercentText(int position, int maximum) {
    // A maximum of 0 or less shows 0% instead of dividing by it. As for halves, 1 of 8 is 12.5 and
    // shows 12%, while 3 of 8 is 37.5 and shows 38%.
    const double share = maximum > 0 ? static_cast<double>(position) / maximum * 100.0 : 0.0;
    return QString::number(static_cast<long long>(std::nearbyint(share))) + "%";
}

TLP::TLP() : QWidget(nullptr, Qt::Dialog) {
    setFont(QFont(QStringLiteral("Tahoma")));
    const int textHeight = fontMetrics().height() + 5;
    stage_ = new QLabel(this);
    stage_->setGeometry(0, 0, 300, textHeight);
    stage_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setGeometry(0, stage_->y() + stage_->height(), 300, bar_->sizeHint().height());
    percent_ = new QLabel(this);
    percent_->setGeometry(0, bar_->y() + bar_->height(), 300, textHeight);
    percent_->setAlignment(Qt::AlignCenter);
    cancel_ = new TGraphicButton(this);
    cancel_->SetCaption(Text(foundation::UIText(foundation::uitext::Cancel)));
    cancel_->setGeometry(125, percent_->y() + percent_->height(), 50, 22);
    cancel_->OnClick = [this] { cancelled_ = true; };
    cancel_->hide();
    setFixedSize(300, cancel_->y() + cancel_->height());
    CentreOnScreen(this);
}

void TLP::RepaintNow() {
    bar_->repaint();
    stage_->repaint();
    percent_->repaint();
}

void TLP::StartStage(const std::string& text, int maximum, bool showCancel) {
    bar_->setValue(0);
    // A maximum of 0 keeps the one of the stage before, as 0 would turn the bar into a busy
    // indicator.
    if (maximum != 0) bar_->setMaximum(maximum);
    stage_->setText(QString::fromStdString(text));
    percent_->setText(PercentText(0, bar_->maximum()));
    cancel_->setVisible(showCancel);
    show();
    raise();
    activateWindow();
    RepaintNow();
}

// The bar is held to its range but the label uses the raw position, so 120 of 100 shows a full bar
// and 120%. While the cancel button is visible, event handlers run inside this call, so a caller
// must expect its state to change during it.
void TLP::SetProgress(int position, const std::string* text) {
    if (text) stage_->setText(QString::fromStdString(*text));
    bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
    percent_->setText(PercentText(position, bar_->maximum()));
    // With the cancel button the user may click it: the pending messages are handled.
    if (cancel_->isVisible())
        QCoreApplication::processEvents();
    else
        RepaintNow();
}

void TLP::Step() {
    const int position = bar_->value();
    // More steps than announced double the maximum: after 100 of 100 the next step is 101 of 200,
    // so the label falls back to 50%.
    if (position >= bar_->maximum()) bar_->setMaximum(bar_->maximum() * 2);
    SetProgress(position + 1);
}

void TLP::Close() {
    hide();
}

} // namespace ui
