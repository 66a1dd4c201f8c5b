// The JPEG pages of styled sheets: the logo drawn from its picture and turned with the sheet, in
// its picture's shape; white paper where the sheet is bare.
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
#include <QRect>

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

// The print module on its own, its JPEG pages written to a temporary folder at 100 dpi.
class JpegPage : public ::testing::Test {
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
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        module.reset(TBaseObject::New<TModPrint>(nullptr));
    }
    void TearDown() override {
        module.reset();
        render::TextureResources = nullptr;
        textures.reset();
        fs::remove_all(dir);
    }
    TPrnStyledSheet* Sheet() {
        module->ModuleScene();
        TPrnSheetManager* manager = module->SheetManager();
        return manager ? dynamic_cast<TPrnStyledSheet*>(manager->Sheet(0)) : nullptr;
    }
    QImage Page(bool landscape) {
        TPrnStyledSheet* sheet = Sheet();
        EXPECT_NE(sheet, nullptr);
        if (!sheet || !sheet->Logo) return {};
        sheet->SetLandscape(landscape);
        module->FirstSheet = module->LastSheet = 0;
        module->ExportJpegPages((dir / "page").string(), 100);
        return QImage(QString::fromStdString((dir / "page_1.jpg").string()), "JPEG");
    }
};

// A logo picture of the test's own whose halves tell its turn.
class JpegPageLogo : public JpegPage {
protected:
    void SetUp() override {
        JpegPage::SetUp();
        if (HasFatalFailure()) return;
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

// The page's pixels that are not paper white, counted inside a rectangle.
int Ink(const QImage& page, const QRect& area) {
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(page.pixel(x, y)) < 235;
    return ink;
}

// The smallest rectangle holding the ink of an area.
QRect InkBounds(const QImage& page, const QRect& area) {
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(page.pixel(x, y)) < 235) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The default sheet's page with the program's own logo picture: white paper wherever the sheet is
// bare, the frame inside the page's margins, the logo in its corner only and in its picture's
// shape, also where no OpenGL device ever made the picture a texture (the pages are drawn without
// one).
TEST_F(JpegPage, TheBareDefaultSheetIsWhitePaperWithItsFrameAndTheTurnedLogo) {
    TPrnStyledSheet* sheet = Sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->Logo, nullptr);
    auto* logo = dynamic_cast<render::T2DTexture*>(sheet->Logo->Texture());
    ASSERT_NE(logo, nullptr);
    ASSERT_GT(logo->LoadImage()->Size(), 0) << "the program's logo picture";
    for (const bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        const QImage page = Page(landscape);
        ASSERT_FALSE(page.isNull());
        ASSERT_EQ(page.size(), QSize(827, 1169)) << "A4 portrait at 100 dpi";

        // The frame: the ink's bounds over the page, inside its margins.
        const QRect all = InkBounds(page, page.rect());
        ASSERT_FALSE(all.isEmpty());
        EXPECT_GT(all.left(), 10);
        EXPECT_GT(all.top(), 10);
        EXPECT_LT(all.right(), page.width() - 10);
        EXPECT_LT(all.bottom(), page.height() - 10);
        EXPECT_GT(all.width(), page.width() * 8 / 10);
        EXPECT_GT(all.height(), page.height() * 8 / 10);
        // Outside it, paper.
        EXPECT_EQ(Ink(page, QRect(0, 0, page.width(), all.top() - 1)), 0);
        EXPECT_EQ(Ink(page, QRect(0, all.bottom() + 2, page.width(), page.height() - all.bottom() - 2)), 0);

        // Inside the frame the only ink is the logo, in the corner the sheet's lower right corner
        // lands in: the page's top right for a landscape sheet turned a quarter, the bottom right
        // for a portrait one.
        const QRect inside = all.adjusted(6, 6, -6, -6);
        const QRect logoInk = InkBounds(page, inside);
        ASSERT_FALSE(logoInk.isEmpty());
        EXPECT_LT(logoInk.width() * logoInk.height(), inside.width() * inside.height() / 20)
            << "ink over " << logoInk.width() << " x " << logoInk.height() << " of the page";
        EXPECT_GT(logoInk.left(), inside.center().x());
        if (landscape) {
            EXPECT_LT(logoInk.bottom(), inside.center().y());
            EXPECT_GT(logoInk.height(), logoInk.width()) << "turned with the sheet";
        } else {
            EXPECT_GT(logoInk.top(), inside.center().y());
            EXPECT_GT(logoInk.width(), logoInk.height());
        }
        // Paper in the middle of the page.
        const QRect middle(page.width() / 4, page.height() / 4, page.width() / 2, page.height() / 2);
        EXPECT_EQ(Ink(page, middle), 0);
    }
}

} // namespace
