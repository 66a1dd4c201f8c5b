#pragma once
// The tutorial video window ("New functions"): a video of the program's "Tutorials/" folder played
// through Qt Multimedia, with its chapter list beside it. The window is made once, starts paused
// on the first frame, and closing it pauses and hides it.
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QThread;
class QMediaPlayer;
class QAudioOutput;
class QVideoSink;
class QTimer;

namespace app {

struct TChapter {
    double Start = 0;  // seconds
    std::string Title; // UTF-8
};

// The chapters of a chapter file (Windows-1251 text): per line, trimmed and not empty, fields split
// at ";" (a quoted field may hold ";"); the first field the start in seconds (either decimal
// separator), the second the title with each tab as four blanks. Lines with fewer than two fields
// or a start that does not parse are skipped.
std::vector<TChapter> ParseChapters(std::string_view bytes);

// The index of the last chapter that starts at or before the position; -1 when none does.
int ChapterAt(const std::vector<double>& starts, double seconds);

// The video: a media player drawing into a video widget; it plays, then pauses on its first frame.
// Without a video, or when the back end fails, it holds no player: nothing plays, the error is
// logged and kept, and the player says in its place why there is no video.
class TPlayer : public QWidget {
public:
    TPlayer(QWidget* owner, const std::string& videoPath);
    ~TPlayer() override;

    QMediaPlayer* Player() const { return player_; }
    // Whether a video is loaded (the toggle works).
    bool HasMedia() const { return player_ != nullptr && !failed_; }
    bool Playing() const;
    void Play();
    void Pause();
    // Seconds into the video.
    double Position() const;
    void SetPosition(double seconds);
    const std::string& LastError() const { return lastError_; }
    // The video's own size once its first frame came (empty before).
    QSize SourceSize() const { return sourceSize_; }
    // The text shown in place of a missing or failed video (hidden while there is none).
    QLabel* Notice() const { return notice_; }
    std::function<void()> OnClick;
    std::function<void(QSize)> OnSourceSize;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The error is logged and kept; the notice says the user's text.
    void Fail(const std::string& text, const std::string& notice);
    QMediaPlayer* player_ = nullptr; // owned
    QLabel* notice_ = nullptr;       // owned
    QAudioOutput* audio_ = nullptr;  // owned, only when the system has an audio output
    // The sink lives on a thread of its own: the back end hands each frame to the sink's thread
    // and gives the stream up when that thread does not take it within a fraction of a second,
    // which a busy UI thread (a loaded machine, a long redraw of the 3D view) easily misses.
    QThread* frameThread_ = nullptr; // owned
    QVideoSink* sink_ = nullptr;     // owned, made and freed on frameThread_
    QImage frame_;                   // the last frame shown
    bool failed_ = false;
    // Playing towards the first frame, to pause there.
    bool firstFramePending_ = false;
    bool started_ = false;
    std::string lastError_;
    QSize sourceSize_;
};

// The chapter list: seeks the video to a chapter, follows the playback and shows the large pause
// label over the paused video.
class TChapters : public QListWidget {
public:
    TChapters(QWidget* owner, TPlayer* player);

    TPlayer* Player = nullptr;
    QLabel* PauseLabel = nullptr; // parent: the owner window
    QTimer* Timer = nullptr;      // the follow timer, 100 ms
    std::vector<double> Starts;
    bool Updating = false;

    // Fills the list from the chapter file; a missing file leaves it empty.
    void LoadChapters(const std::string& path);
    // Play or pause.
    void Toggle();
    // The playback reached the position: its chapter is selected.
    void Follow(double seconds);
    // Pauses (the label shows).
    void PauseVideo();
    void CentreLabel();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChapterChosen(QListWidgetItem* item);
};

class TTutorials : public QWidget {
public:
    // Chapter and video file names inside the program's "Tutorials/" folder.
    TTutorials(QWidget* owner, const std::string& chapterFile, const std::string& videoFile,
               const std::string& tutorialsFolder);

    std::string ChapterFile, VideoFile;
    TPlayer* Player = nullptr;
    TChapters* Chapters = nullptr;

    // A tool window (close button, Escape); shown the first time beside its owner, afterwards
    // where it was left.
    void ShowWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlacePlayer();
    bool placed_ = false;
};

} // namespace app
