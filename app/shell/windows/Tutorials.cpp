/*
 * Plays a tutorial video beside a clickable chapter list and keeps the two in step. TTutorials
 * builds the player first and then the list, which holds a pointer to it; clicks on the video or
 * on the pause label reach TChapters::Toggle, which switches playback and the follow timer
 * together. Frames arrive from a sink on a separate thread, are stored on the UI thread and
 * painted by TPlayer itself. The first valid frame pauses the silent start-up run and reports the
 * video's size, by which the window places the player. Once Fail has run, HasMedia stays false and
 * the playback controls do nothing.
 */
#include "app/shell/windows/Tutorials.h"

#include "foundation/Cp1251.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "services/UserActionsLog.h"
#include "ui/ToolWindows.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace app {

namespace {

QString Text(const foundation::TUITextPair& pair) {
    const std::string_view text = foundation::UIText(pair);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

QFont TahomaFont(int points) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(points);
    return font;
}

} // namespace

std::vector<TChapter> ParseChapters(std::string_view bytes) {
    std::vector<TChapter> chapters;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view line = Trimmed(bytes.substr(0, end));
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.empty()) continue;
        const foundation::TStringList fields = foundation::SplitQuoted(line, ';');
        if (fields.size() < 2) continue;
        double start = 0;
        if (!foundation::TryTextToFloat(fields[0], start)) continue;
        std::string title;
        // The text is UTF-8 by now, where the bytes of a multi-byte character are all above 7F, so
        // looking for tabs byte by byte cannot split one.
        for (char c : foundation::Cp1251ToUtf8(fields[1]))
            title += c == '\t' ? std::string("    ") : std::string(1, c);
        chapters.push_back({start, std::move(title)});
    }
    return chapters;
}

// Scans from the end, so the starts have to ascend; ParseChapters keeps the order of the file and
// does not sort. With starts 0, 30 and 75 a position of 40 passes over 75 and stops at 30, giving
// 1.
int ChapterAt(const std::vector<double>& starts, double seconds) {
    for (int i = static_cast<int>(starts.size()) - 1; i >= 0; --i)
        if (starts[static_cast<std::size_t>(i)] <= seconds) return i;
    return -1;
}

// --- the player

TPlayer::TPlayer(QWidget* owner, const std::string& videoPath) : QWidget(owner) {
    setObjectName(QStringLiteral("Player"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("VideoNotice"));
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    notice_->setFont(TahomaFont(12));
    notice_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->hide();
    if (!std::filesystem::exists(videoPath)) {
        Fail("файл не найден: " + videoPath,
             std::string(foundation::UIText(foundation::uitext::VideoNotFound)) + videoPath);
        return;
    }
    const std::string cannotPlay =
        std::string(foundation::UIText(foundation::uitext::VideoCannotBePlayed)) + videoPath + "\n";
    player_ = new QMediaPlayer(this);
    if (!player_->isAvailable()) {
        Fail("Не удается создать GraphBuilder (" + player_->errorString().toStdString() + ")",
             cannotPlay + player_->errorString().toStdString());
        return;
    }
    // The back end fails to play when it is given an audio output the system does not have.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        audio_ = new QAudioOutput(this);
        player_->setAudioOutput(audio_);
    }
    // The frames are painted by the player itself, so that what lies over it (the pause label) is
    // drawn over the picture; a video widget's own window would cover it. The sink is made on its
    // thread, whose event loop takes the frames from the back end whatever the UI thread does;
    // they reach the player through queued signals.
    frameThread_ = new QThread(this);
    frameThread_->setObjectName(QStringLiteral("TutorialFrames"));
    frameThread_->start();
    // The anchor has no other use than to run the lambda on the frame thread. The blocking call
    // needs that thread running already, and it makes sure that sink_ is set before setVideoOutput
    // uses it.
    auto* anchor = new QObject;
    anchor->moveToThread(frameThread_);
    QMetaObject::invokeMethod(
        anchor, [this] { sink_ = new QVideoSink; }, Qt::BlockingQueuedConnection);
    anchor->deleteLater();
    player_->setVideoOutput(sink_);
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this, cannotPlay](QMediaPlayer::Error, const QString& text) {
                Fail("Не удается получить интерфейс IMediaControl (" + text.toStdString() + ")",
                     cannotPlay + text.toStdString());
            });
    // The player lives on the UI thread, so this handler runs there and frame_ needs no lock.
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!frame.isValid()) return;
        frame_ = frame.toImage();
        update();
        if (firstFramePending_) {
            // The first frame shows: the window starts paused on it.
            firstFramePending_ = false;
            player_->pause();
            if (audio_) audio_->setMuted(false);
        }
        if (!sourceSize_.isEmpty()) return;
        sourceSize_ = frame.size();
        if (OnSourceSize) OnSourceSize(sourceSize_);
    });
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(videoPath)));
    firstFramePending_ = true;
}

void TPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show starts the run; after that started_ or a cleared firstFramePending_
    // keeps a window shown again as it was left.
    if (!firstFramePending_ || started_ || !HasMedia()) return;
    // It plays, silent, until its first frame reaches the sink, and pauses there (a pause before
    // the first frame leaves the back end with nothing to show).
    started_ = true;
    if (audio_) audio_->setMuted(true);
    player_->play();
}

void TPlayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) return;
    // The frame as large as it fits, its proportions kept, centred.
    const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    // A 1920 x 1080 frame in a 1024 x 768 player is fitted to 1024 x 576 and painted from y = 96,
    // with black above and below.
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}

// The player goes before the sink it draws into, and the sink before its thread ends. The wait is
// needed because a QThread must not be destroyed while it is still running. A missing video leaves
// both pointers null, and nothing is done.
TPlayer::~TPlayer() {
    if (player_) {
        // What the back end says while it is taken down is no error of the video.
        QObject::disconnect(player_, nullptr, this, nullptr);
        if (sink_) QObject::disconnect(sink_, nullptr, this, nullptr);
        player_->stop();
        delete player_;
        player_ = nullptr;
    }
    if (frameThread_) {
        // Freed on its thread, which deletes what is left to it as it ends.
        if (sink_) sink_->deleteLater();
        sink_ = nullptr;
        frameThread_->quit();
        frameThread_->wait();
    }
}

// Marks the player as failed for good, since nothing resets failed_; player_ may still exist
// afterwards, so callers have to ask HasMedia and not Player. The last frame is dropped so that
// the notice stands on black.
void TPlayer::Fail(const std::string& text, const std::string& notice) {
    failed_ = true;
    lastError_ = text;
    services::LogError(text);
    frame_ = QImage();
    notice_->setText(QString::fromStdString(notice));
    notice_->setGeometry(rect().adjusted(10, 10, -10, -10));
    notice_->show();
    update();
}

void TPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    notice_->setGeometry(rect().adjusted(10, 10, -10, -10));
}

// The silent run towards the first frame does not count as playing, so a Toggle during it starts
// the playback instead of pausing it.
bool TPlayer::Playing() const {
    return HasMedia() && !firstFramePending_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

// A call before the first frame ends the waiting: with firstFramePending_ cleared the frame
// handler does not pause, and the sound muted by showEvent comes back.
void TPlayer::Play() {
    if (!HasMedia()) return;
    firstFramePending_ = false;
    if (audio_) audio_->setMuted(false);
    player_->play();
    update();
}

void TPlayer::Pause() {
    if (!HasMedia()) return;
    firstFramePending_ = false;
    if (audio_) audio_->setMuted(false);
    player_->pause();
}

double TPlayer::Position() const {
    return player_ ? static_cast<double>(player_->position()) / 1000.0 : 0.0;
}

void TPlayer::SetPosition(double seconds) {
    // Adding half a millisecond rounds to the nearest: 12.3456 seconds become 12346 ms, where
    // plain truncation would give 12345.
    if (HasMedia()) player_->setPosition(static_cast<qint64>(seconds * 1000.0 + 0.5));
}

void TPlayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (OnClick) OnClick();
}

// --- the chapter list

TChapters::TChapters(QWidget* owner, TPlayer* player) : QListWidget(owner), Player(player) {
    setObjectName(QStringLiteral("Chapters"));
    setGeometry(0, 0, 200, 768);
    // The label is a child of the owner window and a sibling of the player, so it can lie over the
    // video, as long as it is raised above it.
    PauseLabel = new QLabel(Text(foundation::uitext::Pause), owner);
    PauseLabel->setObjectName(QStringLiteral("PauseLabel"));
    PauseLabel->setFont(TahomaFont(40));
    PauseLabel->setAttribute(Qt::WA_TranslucentBackground);
    PauseLabel->setAutoFillBackground(false);
    PauseLabel->adjustSize();
    PauseLabel->installEventFilter(this);
    PauseLabel->raise();
    Timer = new QTimer(this);
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, [this] {
        if (Player) Follow(Player->Position());
    });
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ChapterChosen(item); });
}

void TChapters::LoadChapters(const std::string& path) {
    if (count() != 0) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    clear();
    Starts.clear();
    for (const TChapter& chapter : ParseChapters(bytes)) {
        auto* item = new QListWidgetItem(QString::fromStdString(chapter.Title), this);
        item->setData(Qt::UserRole, static_cast<int>(Starts.size()));
        Starts.push_back(chapter.Start);
    }
    if (Player) Player->OnClick = [this] { Toggle(); };
}

void TChapters::Toggle() {
    if (!Player || !Player->HasMedia()) return;
    if (Player->Playing()) {
        PauseVideo();
        return;
    }
    // The follow timer runs only during playback; PauseVideo stops it, so a paused video leaves
    // the selection alone.
    Timer->start();
    Player->Play();
    PauseLabel->hide();
}

void TChapters::PauseVideo() {
    if (!Player || !Player->HasMedia()) return;
    Player->Pause();
    Timer->stop();
    CentreLabel();
    PauseLabel->show();
    PauseLabel->raise();
}

void TChapters::CentreLabel() {
    if (!Player) return;
    const QRect area = Player->geometry();
    PauseLabel->move(area.center() - QPoint(PauseLabel->width() / 2, PauseLabel->height() / 2));
}

// Updating is set while the row changes, so that neither Follow nor ChapterChosen acts on a change
// made here. Before the first chapter the index is -1 and the selection stays.
void TChapters::Follow(double seconds) {
    if (Updating) return;
    Updating = true;
    const int index = ChapterAt(Starts, seconds);
    if (index >= 0) setCurrentRow(index);
    Updating = false;
}

void TChapters::ChapterChosen(QListWidgetItem* item) {
    if (Updating || !item || !Player || !Player->HasMedia()) return;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0 || index >= static_cast<int>(Starts.size())) return;
    Player->SetPosition(Starts[static_cast<std::size_t>(index)]);
    PauseVideo();
}

void TChapters::mousePressEvent(QMouseEvent* event) {
    // The timer stops before the list handles the press, so that Follow cannot move the selection
    // between press and release.
    Timer->stop();
    Updating = false;
    QListWidget::mousePressEvent(event);
}

bool TChapters::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PauseLabel && event->type() == QEvent::MouseButtonPress) {
        Toggle();
        return true;
    }
    return QListWidget::eventFilter(watched, event);
}

// --- the window

TTutorials::TTutorials(QWidget* owner, const std::string& chapterFile, const std::string& videoFile,
                       const std::string& tutorialsFolder)
    : QWidget(owner, Qt::Tool), ChapterFile(chapterFile), VideoFile(videoFile) {
    setObjectName(QStringLiteral("Tutorials"));
    setFont(TahomaFont(8));
    resize(1224, 768);
    Player = new TPlayer(this, tutorialsFolder + videoFile);
    Chapters = new TChapters(this, Player);
    // PlacePlayer uses Chapters, so it may be called only once both widgets exist.
    Player->OnSourceSize = [this](QSize) { PlacePlayer(); };
    PlacePlayer();
    Chapters->LoadChapters(tutorialsFolder + chapterFile);
    Chapters->CentreLabel();
    ui::SetUpToolWindow(this);
    if (Player->HasMedia()) {
        Chapters->PauseLabel->show();
        Chapters->PauseLabel->raise();
    } else {
        Chapters->PauseLabel->hide();
    }
}

void TTutorials::PlacePlayer() {
    // QRect::right() is the last column inside, so the list of 200 pixels gives 199 and the player
    // starts at 200. Until the size of the video is known it takes the rest of the window, 1024 x
    // 768 at the initial size.
    const int left = Chapters->geometry().right() + 1;
    const QSize source = Player->SourceSize();
    Player->setGeometry(left, 0, source.isEmpty() ? width() - left : source.width(),
                        source.isEmpty() ? height() : source.height());
    Chapters->CentreLabel();
}

void TTutorials::ShowWindow() {
    if (!placed_) {
        ui::PlaceBesideOwner(this, parentWidget());
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void TTutorials::closeEvent(QCloseEvent* event) {
    // Kept for the next "New functions": paused and hidden.
    Chapters->PauseVideo();
    // Ignoring the event stops Qt from closing the window; hiding it keeps its place, and
    // ShowWindow positions it only once.
    event->ignore();
    hide();
}

void TTutorials::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (Chapters) Chapters->setFixedHeight(height());
}

} // namespace app
