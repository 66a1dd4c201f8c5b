#pragma once
// Golden pictures of the GL back end on llvmpipe: a rendered bitmap is compared with a PNG under
// tests/render/data/golden with a per-channel tolerance and a small share of pixels allowed to
// differ more. A failure writes the picture and a diff (differing pixels red) to the build folder.
// VALTIRO_UPDATE_GOLDEN=1 writes the golden picture anew (on purpose only, then look at it).
#include "render/RenderTypes.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace gltest {

// The data folder of the suite (another suite's GL tests set VALTIRO_GL_TEST_DATA to theirs).
#ifndef VALTIRO_GL_TEST_DATA
#define VALTIRO_GL_TEST_DATA VALTIRO_SOURCE_DIR "/tests/render/data"
#endif

inline std::string DataPath(const std::string& name) {
    return std::string(VALTIRO_GL_TEST_DATA) + "/" + name;
}

inline QImage ToImage(const render::TBitmap& b) {
    QImage image(b.Width, b.Height, QImage::Format_RGB32);
    for (int y = 0; y < b.Height; ++y)
        for (int x = 0; x < b.Width; ++x)
            image.setPixel(x, y, 0xFF000000u | b.At(x, y));
    return image;
}

inline ::testing::AssertionResult MatchesGolden(const std::string& name, const render::TBitmap& picture,
                                                int tolerance = 10, double share = 0.01) {
    const QString golden = QString::fromStdString(DataPath("golden/" + name + ".png"));
    const QImage actual = ToImage(picture);
    if (std::getenv("VALTIRO_UPDATE_GOLDEN")) {
        QDir().mkpath(QString::fromStdString(DataPath("golden")));
        actual.save(golden);
        return ::testing::AssertionSuccess() << "written " << golden.toStdString();
    }
    QImage expected(golden);
    const QString out = QString(VALTIRO_TEST_OUTPUT_DIR) + "/" + QString::fromStdString(name);
    auto fail = [&](const std::string& why, const QImage* diff) {
        QDir().mkpath(QString(VALTIRO_TEST_OUTPUT_DIR));
        actual.save(out + ".png");
        if (diff) diff->save(out + "-diff.png");
        return ::testing::AssertionFailure()
               << name << ": " << why << " (written to " << out.toStdString() << ".png)";
    };
    if (expected.isNull()) return fail("no golden picture " + golden.toStdString(), nullptr);
    expected = expected.convertToFormat(QImage::Format_RGB32);
    if (expected.size() != actual.size()) return fail("another size", nullptr);
    QImage diff(actual.size(), QImage::Format_RGB32);
    long bad = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                    std::abs(qBlue(a) - qBlue(e))});
            const bool off = d > tolerance;
            bad += off;
            diff.setPixel(x, y, off ? qRgb(255, 0, 0) : qRgb(qGray(e) / 3, qGray(e) / 3, qGray(e) / 3));
        }
    const double allowed = share * actual.width() * actual.height();
    if (bad > allowed)
        return fail(std::to_string(bad) + " pixels differ by more than " + std::to_string(tolerance), &diff);
    return ::testing::AssertionSuccess();
}

} // namespace gltest
