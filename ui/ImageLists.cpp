/*
 * Turns picture bytes into QImages: a resource decoded whole, which throws on failure, and a strip
 * cut into square icons, which leaves its list empty instead.
 */
#include "ui/ImageLists.h"

#include "foundation/Exceptions.h"
#include "foundation/ImageStrip.h"
#include "foundation/VirtualFS.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace ui {

QImage ResourceFileBitmap(foundation::TResourceFile& file) {
    if (!file.Load()) throw foundation::Exception("The resource " + file.Name + " cannot be loaded");
    // fromRawData copies nothing, so file.Data must stay valid until the read below is done.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(file.Data), static_cast<qsizetype>(file.Size));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "JPEG");
    QImage image = reader.read();
    if (image.isNull()) throw foundation::Exception("JPEG error: " + reader.errorString().toStdString());
    return image;
}

void TFileImageList::SetFileName(const std::string& fileName) {
    fileName_ = fileName;
    images_.clear();
    size_ = 0;
    auto bytes = foundation::LoadImageStripBytes(fileName);
    if (!bytes) return;
    QImage strip;
    if (!strip.loadFromData(bytes->data(), static_cast<int>(bytes->size()))) return;
    int size = strip.height();
    int count = foundation::ImageStripIconCount(strip.width(), size);
    size_ = count > 0 ? size : 0;
    images_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        QImage icon(size, size, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, and a strip with transparency is blended over
        // them.
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        // At height 16, icon 2 draws the strip from x = -32, so its columns 32 to 47 land on 0 to
        // 15 and the rest is clipped.
        painter.drawImage(-i * size, 0, strip);
        painter.end();
        images_.push_back(std::move(icon));
    }
}

} // namespace ui
