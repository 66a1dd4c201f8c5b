/*
 * Finds or makes the textures of tile pictures and bevel normal maps in the shared list
 * render::TextureResources. Both paths look the name up first and only on a miss give image bytes
 * to a new texture, so the name acts as the cache key. A normal map is computed as floating-point
 * normals, packed into RGB, for a trimmed piece painted onto a flat map of the full tile, and then
 * encoded as BMP.
 */
#include "catalogue/TileTextures.h"

#include "render/RenderContext.h"
#include "render/Resources.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace catalogue {

namespace {

struct TNormal {
    double x = 0, y = 0, z = 1;
};

TNormal Normalized(double x, double y, double z) {
    double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0.0) return {};
    return {x / length, y / length, z / length};
}

// The bevel's normal at t millimetres from the bevel's inner edge (along x or y).
double BevelZ(double radius, double t) {
    // A point on a circle of this radius, so (t, z) has the radius as its length; the clamp keeps
    // the root real once t passes the radius.
    return std::sqrt(std::max(0.0, radius * radius - t * t));
}

// Whole pixels under the bevel, truncated: 5 mm of 300 mm over 256 pixels is 4.27, so 4. A length
// that is not positive, or a bevel as long as the face, gives all pixels.
int BandWidth(double bevel, int pixels, double length) {
    if (!(length > 0.0)) return pixels;
    float band = static_cast<float>(bevel) * static_cast<float>(pixels) / static_cast<float>(length);
    if (!(band < static_cast<float>(pixels))) return pixels; // also NaN
    return static_cast<int>(std::trunc(band));
}

// Maps -1 to 0, 0 to 127 and 1 to 255 by truncation, so the flat normal becomes 127, 127, 255, the
// colour GeneratedNormalMap fills with.
std::uint8_t Channel(double v) {
    double c = std::trunc((v + 1.0) * 255.0 / 2.0);
    return static_cast<std::uint8_t>(std::clamp(c, 0.0, 255.0));
}

std::vector<std::uint8_t> BmpBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

render::T2DTexture* NewTextureWithBytes(const std::string& name, std::vector<std::uint8_t> bytes) {
    if (!render::TextureResources) return nullptr;
    auto* texture = dynamic_cast<render::T2DTexture*>(render::TextureResources->CreateTexture(name));
    if (!texture) return nullptr;
    foundation::TMemoryStream* stream = texture->GetImageStream();
    stream->Assign(std::move(bytes));
    stream->SetPosition(0);
    return texture;
}

} // namespace

QImage BevelNormalMapBitmap(int sizeX, int sizeY, bool combineCorners, double width, double height,
                            double bevel, double depth) {
    sizeX = std::max(sizeX, 1);
    sizeY = std::max(sizeY, 1);
    std::vector<TNormal> normals(static_cast<std::size_t>(sizeX) * sizeY);
    auto at = [&](int c, int r) -> TNormal& { return normals[static_cast<std::size_t>(r) * sizeX + c]; };
    // The radius must exceed the bevel, or z would fall to 0 at the outer edge. A bevel and depth
    // of 5 give 6, and an edge normal of about (-0.83, 0, 0.55).
    const double radius = depth > bevel ? depth : bevel + 1.0;

    auto column = [&](int c, double t) {
        TNormal n = Normalized(t, 0.0, BevelZ(radius, t));
        for (int r = 0; r < sizeY; ++r)
            at(c, r) = n;
    };
    const int j = BandWidth(bevel, sizeX, width);
    // For 300 mm on 256 pixels, columns 0 to 4 get t from -5 to -0.31; the min keeps the inclusive
    // bound inside the image.
    for (int c = 0; c <= std::min(j, sizeX - 1); ++c)
        column(c, width * c / sizeX - bevel);
    // Where the two bands overlap on a narrow face, this later one overwrites the first.
    for (int c = std::max(sizeX - j, 0); c < sizeX; ++c)
        column(c, bevel + (width * c / sizeX - width));

    // Runs after the columns because it merges with their normals in the corners: either both
    // tilts are added, or the steeper normal, with the smaller z, wins and a tie keeps the
    // column's.
    auto row = [&](int r, double t) {
        TNormal n = Normalized(0.0, t, BevelZ(radius, t));
        for (int c = 0; c < sizeX; ++c) {
            TNormal& old = at(c, r);
            if (combineCorners)
                old = Normalized(n.x + old.x, n.y + old.y, n.z);
            else if (n.z < old.z)
                old = n;
        }
    };
    const int m = BandWidth(bevel, sizeY, height);
    for (int r = 0; r <= std::min(m, sizeY - 1); ++r)
        row(r, height * r / sizeY - bevel);
    for (int r = std::max(sizeY - m, 0); r < sizeY; ++r)
        row(r, bevel + (height * r / sizeY - height));

    QImage image(sizeX, sizeY, QImage::Format_RGB888);
    for (int r = 0; r < sizeY; ++r) {
        std::uint8_t* line = image.scanLine(r);
        for (int c = 0; c < sizeX; ++c) {
            const TNormal& n = at(c, r);
            line[3 * c] = Channel(n.x);
            line[3 * c + 1] = Channel(n.y);
            line[3 * c + 2] = Channel(n.z);
        }
    }
    return image;
}

// The short form drops the offsets. A 100 x 600 piece centred 100 mm left in a 300 x 600 tile
// gives 100.00+600.00+300.00+600.00+-100.00+0.00.nm. Pixel sizes are not in the name, so the first
// request fixes them.
std::string GeneratedNormalMapName(double width, double height, double fullWidth, double fullHeight,
                                   double offsetX, double offsetY) {
    char buffer[256];
    bool full = (fullWidth == 0.0 || fullWidth == width) && (fullHeight == 0.0 || fullHeight == height);
    if (full)
        std::snprintf(buffer, sizeof buffer, "%.0f+%.0f.nm", width, height);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f+%.2f+%.2f+%.2f+%.2f+%.2f.nm", width, height, fullWidth,
                      fullHeight, offsetX, offsetY);
    return buffer;
}

render::TTexture* GeneratedNormalMap(int sizeX, int sizeY, double width, double height, double fullWidth,
                                     double fullHeight, double offsetX, double offsetY) {
    if (!render::TextureResources) return nullptr;
    std::string name = GeneratedNormalMapName(width, height, fullWidth, fullHeight, offsetX, offsetY);
    if (render::TTexture* existing = render::TextureResources->FindTexture(name)) return existing;
    sizeX = std::max(sizeX, 1);
    sizeY = std::max(sizeY, 1);
    QImage bitmap;
    // Must stay the same test as in GeneratedNormalMapName, or a name would stand for the wrong
    // kind of map.
    if ((fullWidth == 0.0 || fullWidth == width) && (fullHeight == 0.0 || fullHeight == height)) {
        bitmap = BevelNormalMapBitmap(sizeX, sizeY, false, width, height, 5.0, 5.0);
    } else {
        double fw = fullWidth == 0.0 ? width : fullWidth;
        double fh = fullHeight == 0.0 ? height : fullHeight;
        bitmap = QImage(sizeX, sizeY, QImage::Format_RGB888);
        bitmap.fill(QColor(127, 127, 255));
        long pw = std::lround(sizeX * width / fw);
        long ph = std::lround(sizeY * height / fh);
        // A piece that rounds to no pixels leaves the map flat; the factor 16 bounds the temporary
        // image.
        if (pw > 0 && ph > 0 && pw <= 16 * sizeX && ph <= 16 * sizeY) {
            QImage piece = BevelNormalMapBitmap(static_cast<int>(pw), static_cast<int>(ph), false, width,
                                                height, 5.0, 5.0);
            // A 100 mm piece offset -100 in 300 mm on 256 pixels has pw 85 and x = 128 - 85.33 -
            // 42.5, rounded to 0. The y offset is subtracted because image rows run downwards.
            long x = std::lround(sizeX / 2.0 + (offsetX / fw) * sizeX - pw / 2.0);
            long y = std::lround(sizeY / 2.0 - (offsetY / fh) * sizeY - ph / 2.0);
            QPainter painter(&bitmap);
            painter.drawImage(QPoint(static_cast<int>(x), static_cast<int>(y)), piece);
        }
    }
    return NewTextureWithBytes(name, BmpBytes(bitmap));
}

render::TTexture* TileNormalMap(TTileInfo* tile) {
    return GeneratedNormalMap(256, 256, tile->Width, tile->Height, 0, 0, 0, 0);
}

render::TTexture* TileImageTexture(TTextureResource* picture) {
    if (!render::TextureResources || !picture) return nullptr;
    const std::string& name = picture->FileName;
    if (render::TTexture* existing = render::TextureResources->FindTexture(name)) return existing;
    if (picture->Stream && picture->Stream->Size() > 0)
        return NewTextureWithBytes(name, picture->Stream->Bytes());
    auto file = picture->ResolveFile();
    // Nothing is stored under the picture's own name here, so a later call tries the file again.
    if (!file) return render::TextureResources->FindTexture("no texture");
    foundation::TMemoryStream bytes;
    try {
        bytes.LoadFromFile(*file);
    } catch (const std::exception&) {
        return render::TextureResources->FindTexture("no texture");
    }
    return NewTextureWithBytes(name, bytes.Bytes());
}

void ReloadTileImageTexture(TTextureResource* picture) {
    if (!render::TextureResources || !picture) return;
    // Refreshes only a texture already in the list and keeps the same object, so pointers to it
    // stay valid.
    auto* texture =
        dynamic_cast<render::T2DTexture*>(render::TextureResources->FindTexture(picture->FileName));
    if (!texture) return;
    foundation::TMemoryStream* stream = texture->GetImageStream();
    stream->Assign(picture->Stream ? picture->Stream->Bytes() : std::vector<std::uint8_t>());
    stream->SetPosition(0);
    texture->Reload();
}

} // namespace catalogue
