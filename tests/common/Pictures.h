#pragma once
// Encoded pictures made on the fly for tests that need a tile, texture or page picture.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <vector>

namespace testpictures {

// The PNG bytes of a w x h picture of one colour.
inline std::vector<std::uint8_t> SolidPng(QColor colour, int w, int h,
                                          QImage::Format format = QImage::Format_RGB32) {
    QImage picture(w, h, format);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace testpictures
