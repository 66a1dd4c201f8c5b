// The logo of a styled sheet on its JPEG page: drawn from its picture, turned with the sheet.
#include "PrintTestSupport.h"
#include "platform/MessageBox.h"
#include "print/ModPrint.h"
#include "print/PrnImages.h"
#include "print/PrnStyledSheets.h"
#include "render/Resources.h"
#include "render/gl/GLResources.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace printtest;
namespace fs = std::filesystem;

// Where the pure red and pure blue pixels of a page lie: their centres and bounds.
struct TInk {
    int Count = 0;
    double X = 0, Y = 0;
    int Left = 1 << 30, Right = -1, Top = 1 << 30, Bottom = -1;
};

TInk Find(const QImage& page, bool red) {
    TInk ink;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            const int main = red ? qRed(p) : qBlue(p), other = red ? qBlue(p) : qRed(p);
            if (main < 200 || other > 60 || qGreen(p) > 60) continue;
            ++ink.Count;
            ink.X += x, ink.Y += y;
            ink.Left = std::min(ink.Left, x), ink.Right = std::max(ink.Right, x);
            ink.Top = std::min(ink.Top, y), ink.Bottom = std::max(ink.Bottom, y);
        }
    if (ink.Count > 0) ink.X /= ink.Count, ink.Y /= ink.Count;
    return ink;
}

class JpegPageLogo : public ::testing::Test {
protected:
    fs::path dir;
    TOwned<render::TTexturesList> textures;
    TOwned<TModPrint> module;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;

    void SetUp() override {
        SetUpPrinting();
        dir = fs::temp_directory_path() / ("valtiro-jpeg-logo-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ASSERT_EQ(render::TextureResources, nullptr);
        textures.reset(TBaseObject::CreateWithID<render::gl::TGLTexturesList>(nullptr, 0));
        render::TextureResources = textures.get();
        // The logo picture: its left half red, its right half blue.
        QImage logo(72, 28, QImage::Format_RGB32);
        QPainter painter(&logo);
        painter.fillRect(0, 0, 36, 28, Qt::red);
        painter.fillRect(36, 0, 36, 28, Qt::blue);
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(logo.save(&buffer, "PNG"));
        auto* texture = dynamic_cast<render::T2DTexture*>(render::TextureResources->GetTexture("LOGO"));
        ASSERT_NE(texture, nullptr);
        texture->GetImageStream()->Write(png.constData(), static_cast<std::size_t>(png.size()));
        texture->Width = 72, texture->Height = 28;
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        module.reset(TBaseObject::New<TModPrint>(nullptr));
    }
    void TearDown() override {
        module.reset();
        render::TextureResources = nullptr;
        textures.reset();
        fs::remove_all(dir);
    }
    QImage Page(bool landscape) {
        module->ModuleScene();
        TPrnSheetManager* manager = module->SheetManager();
        auto* sheet = dynamic_cast<TPrnStyledSheet*>(manager->Sheet(0));
        EXPECT_NE(sheet, nullptr);
        if (!sheet || !sheet->Logo) return {};
        sheet->SetLandscape(landscape);
        module->FirstSheet = module->LastSheet = 0;
        module->ExportJpegPages((dir / "page").string(), 100);
        return QImage(QString::fromStdString((dir / "page_1.jpg").string()), "JPEG");
    }
};

TEST_F(JpegPageLogo, TheLogoTurnsWithALandscapeSheet) {
    struct Case {
        bool Landscape;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        const QImage page = Page(c.Landscape);
        ASSERT_FALSE(page.isNull()) << c.Landscape;
        EXPECT_LT(page.width(), page.height()) << "a portrait page";
        const TInk red = Find(page, true), blue = Find(page, false);
        ASSERT_GT(red.Count, 50) << c.Landscape;
        ASSERT_GT(blue.Count, 50) << c.Landscape;
        const double dx = blue.X - red.X, dy = blue.Y - red.Y;
        const int width = std::max(blue.Right, red.Right) - std::min(blue.Left, red.Left);
        const int height = std::max(blue.Bottom, red.Bottom) - std::min(blue.Top, red.Top);
        if (!c.Landscape) {
            // Upright: red left of blue, the logo wider than high.
            EXPECT_GT(dx, 5 * std::abs(dy));
            EXPECT_GT(width, height * 2);
        } else {
            // A quarter turn with the sheet: the halves one above the other, the logo higher than wide.
            EXPECT_GT(std::abs(dy), 5 * std::abs(dx)) << dx << " " << dy;
            EXPECT_GT(height, width * 2) << width << " x " << height;
        }
    }
}

} // namespace
