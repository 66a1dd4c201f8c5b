// Normal maps computed on the CPU from an image's luminance.
#include "render/gl/GLContext.h"

#include "foundation/Streams.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace render::gl {

using namespace foundation;

void TGLContext::ComputeNormalMap(TStream& source, std::uint32_t flags, float amplitude,
                                  TStream& destination) {
    // On the CPU: the luminance's central differences times the amplitude give the slope; the normal
    // (-dx, -dy, 1) normalised is stored as colour ((n + 1) / 2). Flag 1 mirrors at the left and right
    // edges, 2 at the top and bottom (else the image wraps), 8 inverts the sign of the slope.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::max<std::int64_t>(0, source.Size() - source.Position())));
    if (bytes.empty()) return;
    source.ReadBuffer(bytes.data(), bytes.size());
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return;
    std::vector<float> lum(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            lum[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                (0.2125f * qRed(row[x]) + 0.7154f * qGreen(row[x]) + 0.0721f * qBlue(row[x])) / 255.0f;
    }
    auto address = [](int i, int n, bool mirror) {
        if (i >= 0 && i < n) return i;
        if (mirror) return i < 0 ? std::min(-i, n - 1) : std::max(2 * n - 2 - i, 0);
        return (i % n + n) % n;
    };
    const bool mirrorU = flags & 1, mirrorV = flags & 2, invert = flags & 8;
    auto at = [&](int x, int y) {
        return lum[static_cast<std::size_t>(address(y, h, mirrorV)) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(address(x, w, mirrorU))];
    };
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float dx = (at(x + 1, y) - at(x - 1, y)) * amplitude;
            float dy = (at(x, y + 1) - at(x, y - 1)) * amplitude;
            if (invert) dx = -dx, dy = -dy;
            float nx = -dx, ny = -dy, nz = 1.0f;
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            auto channel = [len](float v) {
                return static_cast<int>(std::lround((v / len + 1.0f) * 127.5f));
            };
            row[x] = qRgb(channel(nx), channel(ny), channel(nz));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "JPG", 100)) return;
    destination.WriteBuffer(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
}

} // namespace render::gl
