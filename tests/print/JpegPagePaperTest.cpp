// The JPEG page of the module's default sheet with the program's own logo picture: white paper
// wherever the sheet is bare, the frame inside the page's margins, the logo in its corner only and
// in its picture's shape, also where no OpenGL device ever made the picture a texture (the pages
// are drawn without one).
#include "PrintTestSupport.h"
#include "platform/MessageBox.h"
#include "print/ModPrint.h"
#include "print/PrnStyledSheets.h"
#include "render/Resources.h"
#include "render/gl/GLResources.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace printtest;
namespace fs = std::filesystem;

class JpegPagePaper : public ::testing::Test {
protected:
    fs::path dir;
    TOwned<render::TTexturesList> textures;
    TOwned<TModPrint> module;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;

    void SetUp() override {
        SetUpPrinting();
        dir = fs::temp_directory_path() / ("valtiro-jpeg-paper-" + std::to_string(::getpid()));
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
};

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

TEST_F(JpegPagePaper, TheBareDefaultSheetIsWhitePaperWithItsFrameAndTheTurnedLogo) {
    module->ModuleScene();
    TPrnSheetManager* manager = module->SheetManager();
    ASSERT_NE(manager, nullptr);
    auto* sheet = dynamic_cast<TPrnStyledSheet*>(manager->Sheet(0));
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->Logo, nullptr);
    auto* logo = dynamic_cast<render::T2DTexture*>(sheet->Logo->Texture());
    ASSERT_NE(logo, nullptr);
    ASSERT_GT(logo->LoadImage()->Size(), 0) << "the program's logo picture";
    for (const bool landscape : {true, false}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        sheet->SetLandscape(landscape);
        module->FirstSheet = module->LastSheet = 0;
        module->ExportJpegPages((dir / "page").string(), 100);
        const QImage page(QString::fromStdString((dir / "page_1.jpg").string()), "JPEG");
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
