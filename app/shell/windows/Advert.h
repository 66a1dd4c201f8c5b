#pragma once
// The advert: a picture the update service may put into the program's "Lib/" folder, shown once
// per distinct file (the settings keep the digest of the one shown last) in a borderless window
// above the others. The picture arrives from outside: it is decoded only as a JPEG or PNG picture
// (told by its content), at most 4096 x 4096 pixels, and anything else shows nothing.
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

class QLabel;
class QTimer;

namespace app {

// The MD5 digest of the file's bytes as 16 upper-case hexadecimal bytes without leading zeros
// ("D41D8CD98F0B24E980998ECF8427E" for an empty file); empty when the file cannot be read.
std::string FileMd5Hex(const std::filesystem::path& path);

// The largest advert accepted, in pixels each way.
inline constexpr int kMaxAdvertSide = 4096;
// The picture of an advert file scaled down to fit into the given size (kept as it is when it
// fits); a null image for a file that is no JPEG or PNG picture of at most kMaxAdvertSide pixels
// each way, or that cannot be decoded.
QImage LoadAdvertPicture(const std::filesystem::path& path, const QSize& fit);

// The advert window: frameless, on top, centred on the screen, sized to its picture. Its tag
// holds the closing state: 0 nothing yet, 1 a close request waits for the minimum time, 2 the
// window may close at once.
class TSplashForm : public QWidget {
public:
    TSplashForm(const std::filesystem::path& path, QWidget* owner);

    std::filesystem::path Path;
    int Tag = 0;
    QLabel* Image = nullptr; // owned
    QTimer* Timer = nullptr; // owned; the minimum time, started by Start
    // A click on the window or its picture.
    std::function<void()> OnClick;

    // Reads the picture from the file again and repaints.
    void Reload();
    // Whether the picture could be decoded.
    bool HasPicture() const { return hasPicture_; }
    // Shows the window and starts the minimum time; the handler runs when it has passed.
    void Start(int showtimeMs, std::function<void()> elapsed);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Centre();
    bool hasPicture_ = false;
    bool started_ = false;
};

} // namespace app
