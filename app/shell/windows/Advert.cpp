/*
 * Hashes an advert file, decodes it within fixed limits and shows it in a splash window.
 * TSplashForm reads its picture through LoadAdvertPicture in the constructor and on each Reload,
 * but stays hidden until Start sets started_; from then on it is visible only with a picture.
 * Start also arms the minimum time, and a click on the window or its label ends in the same
 * OnClick handler.
 */
#include "app/shell/windows/Advert.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace app {

std::string FileMd5Hex(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    constexpr qint64 kBlock = 1 << 20;
    for (;;) {
        const QByteArray block = file.read(kBlock);
        if (block.isEmpty()) break;
        hash.addData(block);
    }
    // A failed read also yields an empty block and ends the loop, so only the error state tells it
    // from the end of the file; the digest of a partly read file is dropped.
    if (file.error() != QFileDevice::NoError) return {};
    std::string text;
    for (char byte : hash.result()) {
        char digits[3];
        // The cast through unsigned char keeps a byte such as D4 from being sign-extended to
        // FFFFFFD4, which would not fit digits; 04 is written as 4.
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<unsigned char>(byte)));
        text += digits;
    }
    return text;
}

QImage LoadAdvertPicture(const std::filesystem::path& path, const QSize& fit) {
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png") return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxAdvertSide || size.height() > kMaxAdvertSide) return {};
    // 4096 x 4096 pixels of four bytes: no decode of an accepted picture needs more than 64 MB.
    const int savedLimit = QImageReader::allocationLimit();
    // The limit is in megabytes and applies to the whole process, so it is put back right after
    // the read.
    QImageReader::setAllocationLimit(64);
    QImage image = reader.read();
    QImageReader::setAllocationLimit(savedLimit);
    if (image.isNull()) return {};
    // With a fit of 1920 x 1040, a 4096 x 2048 picture becomes 1920 x 960. An invalid fit, as
    // Reload passes when there is no screen, means no scaling.
    if (fit.isValid() && (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

TSplashForm::TSplashForm(const std::filesystem::path& path, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), Path(path) {
    setObjectName(QStringLiteral("SplashForm"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("SplashImage"));
    Image->move(0, 0);
    Image->installEventFilter(this);
    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    Reload();
}

void TSplashForm::Reload() {
    QSize fit;
    if (QScreen* screen = QGuiApplication::primaryScreen()) fit = screen->availableGeometry().size();
    const QImage picture = std::filesystem::exists(Path) ? LoadAdvertPicture(Path, fit) : QImage();
    hasPicture_ = !picture.isNull();
    Image->setPixmap(hasPicture_ ? QPixmap::fromImage(picture) : QPixmap());
    Image->adjustSize();
    resize(hasPicture_ ? Image->size() : QSize(1, 1));
    Centre();
    // A file that is no picture shows nothing; its window still keeps the closing protocol.
    setVisible(started_ && hasPicture_);
    update();
}

void TSplashForm::Centre() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

void TSplashForm::Start(int showtimeMs, std::function<void()> elapsed) {
    started_ = true;
    setVisible(hasPicture_);
    raise();
    // Drops the handler of an earlier Start, which would otherwise run as well.
    Timer->disconnect();
    QObject::connect(Timer, &QTimer::timeout, this, std::move(elapsed));
    Timer->start(showtimeMs > 0 ? showtimeMs : 0);
}

void TSplashForm::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (OnClick) OnClick();
}

bool TSplashForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image && event->type() == QEvent::MouseButtonPress) {
        if (OnClick) OnClick();
        // Returning true ends the press here, so that it does not reach the window's own handler
        // and call OnClick twice.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace app
