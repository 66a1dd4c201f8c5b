// Picking by colour: the ring order, the search on a block of pick pixels, real picks of meshes
// drawn in a pick pass, and the read-backs around them (depth, empty targets, placed reads).
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"
#include "render/MeshData.h"
#include "render/RenderPass.h"
#include "render/gl/GLResources.h"
#include "render/gl/GLVertexBuffer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <unistd.h>

#include <set>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLMeshTest;
using gltest::GLTest;

constexpr std::uint32_t None = 0xFFFFFFFFu;

TEST(GLPickRing, RingsAroundTheCentreInTheirOrder) {
    const std::vector<TPickOffset>& ring = PickRing();
    ASSERT_EQ(ring.size(), 1681u);
    EXPECT_EQ(ring[0].Dx, 0);
    EXPECT_EQ(ring[0].Dy, 0);
    const std::vector<std::pair<int, int>> first = {{1, 1},   {0, 1},  {-1, 1}, {-1, 0},
                                                    {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(ring[i + 1].Dx, first[i].first) << i;
        EXPECT_EQ(ring[i + 1].Dy, first[i].second) << i;
    }
    // Every offset of the 41 x 41 square once, ring j at entries 4j(j - 1) + 1 .. 4j(j + 1).
    std::set<std::pair<int, int>> seen;
    for (int j = 0; j <= 20; ++j) {
        const int from = j == 0 ? 0 : 4 * j * (j - 1) + 1, to = 4 * j * (j + 1);
        for (int k = from; k <= to; ++k) {
            const TPickOffset o = ring[static_cast<std::size_t>(k)];
            EXPECT_EQ(std::max(std::abs(o.Dx), std::abs(o.Dy)), j) << k;
            seen.insert({o.Dx, o.Dy});
        }
    }
    EXPECT_EQ(seen.size(), 1681u);
}

// A pick list of plain objects with data 100 + index.
struct TPickList {
    std::vector<std::unique_ptr<TBaseList>> objects;
    TBaseList list;
    explicit TPickList(int n) {
        for (int i = 0; i < n; ++i) {
            objects.push_back(std::make_unique<TBaseList>());
            list.AddWithData(objects.back().get(),
                             reinterpret_cast<void*>(static_cast<std::intptr_t>(100 + i)));
        }
    }
    int IndexOf(TObject* o) const {
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects[i].get() == o) return static_cast<int>(i);
        return -1;
    }
};

TEST(GLPickSearch, EachObjectOnceNearestRingFirstAndBadPixelsIgnored) {
    // A 21 x 21 block at (10, 20) of the target; the search centre (20, 30) is its middle.
    const int w = 21, h = 21, left = 10, top = 20;
    std::vector<std::uint32_t> px(w * h, None);
    auto set = [&](int x, int y, std::uint32_t v) {
        px[static_cast<std::size_t>((y - top) * w + (x - left))] = v;
    };
    set(23, 30, 2);          // ring 3
    set(21, 31, 1);          // ring 1
    set(20, 28, 1);          // ring 2: object 1 again
    set(25, 25, 0x00000007); // index beyond the list
    set(19, 29, 0x12000000); // index 0 with a high byte: object 0, ring 1 after (21, 31)
    set(30, 30, 3);          // ring 10: outside a radius 5
    TPickList objects(4);
    TBaseList result;
    FindPickedObjects(px.data(), left, top, w, h, 20, 30, 5, &objects.list, &result);
    ASSERT_EQ(result.Count, 3);
    EXPECT_EQ(objects.IndexOf(result.Items[0]), 1);
    EXPECT_EQ(objects.IndexOf(result.Items[1]), 0);
    EXPECT_EQ(objects.IndexOf(result.Items[2]), 2);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(result.GetData(0)), 101);
    // Radius 0 sees the centre only; a radius above 20 searches 20 rings.
    TBaseList none, far;
    FindPickedObjects(px.data(), left, top, w, h, 20, 30, 0, &objects.list, &none);
    EXPECT_EQ(none.Count, 0);
    FindPickedObjects(px.data(), left, top, w, h, 20, 30, 500, &objects.list, &far);
    EXPECT_EQ(far.Count, 4);
    EXPECT_EQ(objects.IndexOf(far.Items[3]), 3);
}

TEST(GLPickSearch, AClippedBlockIsSearchedWhereItHasPixels) {
    // Picking at (2, 2) with radius 5 reads the block from (0, 0) to (7, 7) only.
    std::vector<std::uint32_t> px(8 * 8, None);
    px[0] = 0;         // (0, 0): ring 2
    px[7 * 8 + 7] = 1; // (7, 7): ring 5
    TPickList objects(2);
    TBaseList result;
    FindPickedObjects(px.data(), 0, 0, 8, 8, 2, 2, 5, &objects.list, &result);
    ASSERT_EQ(result.Count, 2);
    EXPECT_EQ(objects.IndexOf(result.Items[0]), 0);
    EXPECT_EQ(objects.IndexOf(result.Items[1]), 1);
}

using GLPicking = gltest::GLQuadsTest;

TEST_F(GLPicking, TwoOverlappingQuadsAtDifferentDepths) {
    TMeshData* back = Quad(-0.5f, 0, 0); // pixels 8..39
    TMeshData* front = Quad(0.5f, 0, 1); // pixels 24..55, nearer
    c->BeginPick();
    ASSERT_EQ(c->PickNesting, 1);
    c->Clear(7, None, 1.0, 0);
    c->RegisterPickObject(back, false, reinterpret_cast<void*>(7));
    EXPECT_TRUE(back->Draw(pass));
    c->RegisterPickObject(front, false, nullptr);
    EXPECT_TRUE(front->Draw(pass));
    c->EndPick();
    EXPECT_EQ(c->GetPickCount(), 1);
    auto pick = [&](int x, int y, int r) {
        TBaseList result;
        c->PickObjectsAt(x, y, r, &result);
        std::vector<TObject*> objects(result.Items.begin(), result.Items.begin() + result.Count);
        return objects;
    };
    EXPECT_EQ(pick(32, 24, 0), std::vector<TObject*>{front}); // the nearer one wins the overlap
    EXPECT_EQ(pick(12, 24, 0), std::vector<TObject*>{back});
    EXPECT_TRUE(pick(60, 24, 0).empty());
    EXPECT_EQ(pick(60, 24, 5), std::vector<TObject*>{front});
    EXPECT_EQ(pick(4, 24, 20), (std::vector<TObject*>{back, front}));
    EXPECT_EQ(pick(2, 2, 5).size(), 0u); // clipped at the corner: nothing there, nothing read outside
    // Rectangles with their corners in any order report objects in registration order.
    for (TRect r : {TRect{10, 20, 50, 30}, TRect{50, 30, 10, 20}, TRect{50, 20, 10, 30}}) {
        TBaseList result;
        c->PickObjectsInRect(r, &result);
        ASSERT_EQ(result.Count, 2);
        EXPECT_EQ(result.Items[0], back);
        EXPECT_EQ(reinterpret_cast<std::intptr_t>(result.GetData(0)), 7);
        EXPECT_EQ(result.Items[1], front);
    }
    TBaseList left;
    c->PickObjectsInRect({0, 0, 20, 48}, &left);
    EXPECT_EQ(left.Count, 1);
    EXPECT_TRUE(c->CheckGL("after picking"));
}

TEST_F(GLPicking, DepthAtAPixelIsTheRealDepth) {
    Quad(0, 0, 0)->Draw(pass); // 5 units away: depth (5 - 1) / 9
    EXPECT_NEAR(c->GetZValue(32, 24), 4.0 / 9.0, 1e-4);
    EXPECT_NEAR(c->GetZValue(1, 1), 1.0, 1e-6); // cleared
    EXPECT_EQ(c->GetZValue(-1, 5), 0.0);
    EXPECT_EQ(c->GetZValue(64, 5), 0.0);
}

TEST_F(GLPicking, NothingDrawnAndItsFailedRead) {
    bool failed = true;
    EXPECT_TRUE(c->NothingDrawn(0, 0xFF000000, &failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(c->NothingDrawn(0, 0xFF123456, &failed));
    Quad(0, 0, 0)->Draw(pass);
    EXPECT_FALSE(c->NothingDrawn(0, 0xFF000000, &failed));
    EXPECT_FALSE(failed);
    // Render target 1 does not exist: not reported as nothing drawn.
    EXPECT_FALSE(c->NothingDrawn(1, 0xFF000000, &failed));
    EXPECT_TRUE(failed);
}

TEST_F(GLPicking, ReadsPlacedAndScaled) {
    // A target of 100 columns, column x coloured x.
    auto* rt = TextureResources->CreateRenderTarget("Columns", 100, 4, fmtA8R8G8B8, false);
    rt->EnsureCreated();
    ASSERT_TRUE(rt->Created);
    std::vector<std::uint32_t> texels(400);
    for (int i = 0; i < 400; ++i)
        texels[static_cast<std::size_t>(i)] = 0xFF000000u | static_cast<std::uint32_t>(i % 100);
    c->F->glBindTexture(GL_TEXTURE_2D, TextureName(rt));
    c->F->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 100, 4, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    c->SetRenderTargetTexture(0, rt);
    TBitmap b;
    b.SetSize(50, 6);
    c->ReadRenderTargetAt(0, b, -10, 0);
    EXPECT_EQ(b.Width, 50);
    EXPECT_EQ(b.At(0, 0), 0xFF00000Au);
    EXPECT_EQ(b.At(49, 3), 0xFF00003Bu);
    EXPECT_EQ(b.At(49, 4), 0u); // below the target: untouched
    TBitmap outside;
    outside.SetSize(10, 10);
    c->ReadRenderTargetAt(0, outside, 200, 0);
    for (std::uint32_t p : outside.Pixels)
        EXPECT_EQ(p, 0u);
    c->SetRenderTargetTexture(0, nullptr);
    // ReadBuffer: a missing image is made at the back buffer's size; another size is filled in
    // place with the picture scaled.
    c->Clear(7, 0xFF00FF00, 1.0, 0);
    TBitmap whole, half;
    c->ReadBuffer(0, whole);
    EXPECT_EQ(whole.Width, 64);
    EXPECT_EQ(whole.Height, 48);
    half.SetSize(32, 24);
    c->ReadBuffer(0, half);
    EXPECT_EQ(half.Width, 32);
    EXPECT_EQ(half.Height, 24);
    EXPECT_EQ(half.At(16, 12), 0xFF00FF00u);
}

} // namespace

namespace {

TEST_F(GLPicking, APickTargetMadeAgainIsReadAgain) {
    TMeshData* quad = Quad(0, 0, 0);
    c->BeginPick();
    c->Clear(7, 0xFFFFFFFF, 1.0, 0);
    c->RegisterPickObject(quad, false, nullptr);
    EXPECT_TRUE(quad->Draw(pass));
    c->EndPick();
    TBaseList first;
    c->PickObjectsAt(32, 24, 0, &first);
    EXPECT_EQ(first.Count, 1);
    // The target's device object goes (a lost device) and comes back empty: nothing is there now.
    c->PickTexture->ReleaseDeviceObject();
    c->BeginPick();
    c->Clear(7, 0xFFFFFFFF, 1.0, 0);
    c->EndPick();
    TBaseList second;
    c->PickObjectsAt(32, 24, 0, &second);
    EXPECT_EQ(second.Count, 0);
}

TEST_F(GLPicking, EveryRemadePickTargetIsReadAsItIsNow) {
    // The target's device object goes and comes back again and again (its memory and its GL name
    // may be handed out again); every pass is read from the target as that pass left it.
    TMeshData* quad = Quad(0, 0, 0);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const bool drawn = round % 2 == 0;
        c->ClearPickObjects();
        c->BeginPick();
        c->Clear(7, 0xFFFFFFFF, 1.0, 0);
        c->RegisterPickObject(quad, false, nullptr);
        if (drawn) {
            EXPECT_TRUE(quad->Draw(pass));
        }
        c->EndPick();
        TBaseList picked;
        c->PickObjectsAt(32, 24, 0, &picked);
        EXPECT_EQ(picked.Count, drawn ? 1 : 0);
        c->PickTexture->ReleaseDeviceObject();
    }
}

TEST_F(GLPicking, APickPassGivesBlendingAndDitherBack) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        c->SetAlphaBlend(on);
        c->SetDither(on);
        c->BeginPick();
        c->BeginPick(); // nested: ends with the outer pass
        EXPECT_FALSE(c->State.AlphaBlend);
        EXPECT_FALSE(c->State.Dither);
        c->EndPick();
        EXPECT_FALSE(c->State.AlphaBlend);
        c->EndPick();
        EXPECT_EQ(c->State.AlphaBlend, on);
        EXPECT_EQ(c->State.Dither, on);
        EXPECT_EQ(c->F->glIsEnabled(GL_BLEND) == GL_TRUE, on);
        EXPECT_EQ(c->F->glIsEnabled(GL_DITHER) == GL_TRUE, on);
    }
}

} // namespace

namespace {

TEST_F(GLPicking, ARenderTargetSavedAsBmpInNewFolders) {
    c->Clear(7, 0xFF336699, 1.0, 0);
    const std::string folder = ::testing::TempDir() + "/valtiro-save-" + std::to_string(::getpid());
    const std::string file = folder + "/a/b/shot.jpg";
    c->SaveRenderTargetToFile(0, file);
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(2);
    EXPECT_EQ(head, QByteArray("BM"));
    f.close();
    QImage image(QString::fromStdString(file), "BMP");
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ(image.pixel(5, 5) & 0xFFFFFFu, 0x336699u);
    QDir(QString::fromStdString(folder)).removeRecursively();
}

} // namespace

namespace {

TEST_F(GLPicking, APainterOnTheBackBuffer) {
    c->Clear(7, 0xFF000000, 1.0, 0);
    auto* painter = static_cast<QPainter*>(c->GetDC());
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(c->GetDC(), nullptr); // one at a time
    painter->fillRect(10, 12, 6, 4, QColor(255, 0, 0));
    c->ReleaseDC(painter);
    TBitmap b;
    c->ReadBuffer(0, b);
    EXPECT_EQ(b.At(12, 13), 0xFFFF0000u);
    EXPECT_EQ(b.At(12, 17), 0xFF000000u);
    EXPECT_EQ(b.At(2, 2), 0xFF000000u);
    void* again = c->GetDC(); // released: another may be had
    EXPECT_NE(again, nullptr);
    c->ReleaseDC(again);
    EXPECT_TRUE(c->CheckGL("after the painter"));
}

} // namespace

namespace {

TEST_F(GLPicking, ThePickBufferShownUntilTheNextOrdinaryPaint) {
    TMeshData* back = Quad(-0.5f, 0, 0); // pixels 8..39
    TMeshData* front = Quad(0.5f, 0, 1); // pixels 24..55, nearer
    c->BeginPick();
    c->Clear(7, None, 1.0, 0);
    c->RegisterPickObject(back, false, nullptr);
    back->Draw(pass);
    c->RegisterPickObject(front, false, nullptr);
    front->Draw(pass);
    c->EndPick();
    auto colourAt = [&](int x, int y) {
        TBitmap b;
        c->ReadBuffer(0, b);
        return b.At(x, y) & 0xFFFFFFu;
    };
    EXPECT_EQ(colourAt(32, 24), 0u); // the pick pass drew beside the picture, not into it
    c->ShowPickBuffer();
    EXPECT_EQ(colourAt(32, 24), 1u); // the nearer quad's pick colour at the centre
    EXPECT_EQ(colourAt(12, 24), 0u);
    EXPECT_EQ(colourAt(60, 24), 0xFFFFFFu); // nothing picked there
    EXPECT_TRUE(c->CheckGL("showing the pick buffer"));
    // The next ordinary paint replaces it.
    c->Clear(7, 0xFF203040, 1.0, 0);
    EXPECT_EQ(colourAt(32, 24), 0x203040u);
    EXPECT_EQ(colourAt(60, 24), 0x203040u);
}

TEST_F(GLPicking, ShowingThePickBufferBeforeAnyPickDoesNothing) {
    c->Clear(7, 0xFF102030, 1.0, 0);
    c->ShowPickBuffer();
    TBitmap b;
    c->ReadBuffer(0, b);
    EXPECT_EQ(b.At(32, 24) & 0xFFFFFFu, 0x102030u);
}

TEST_F(GLPicking, SaveAllWritesEveryMadeTextureAsJpeg) {
    auto* red = TextureResources->CreateRenderTarget("Red", 16, 8, fmtA8R8G8B8, false);
    red->FillColor(0xFFFF0000);
    ASSERT_TRUE(red->Created);
    auto* unmade = TextureResources->CreateRenderTarget("Unmade", 16, 8, fmtA8R8G8B8, false);
    unmade->ReleaseDeviceObject();
    ASSERT_FALSE(unmade->Created);
    const std::string folder = ::testing::TempDir() + "/valtiro-saveall-" + std::to_string(::getpid());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    TextureResources->SaveAll(folder + "/shot-");
    QFile f(QString::fromStdString(folder + "/shot-Red.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(3), QByteArray("\xFF\xD8\xFF")); // JPEG, as the name says
    f.close();
    QImage image(QString::fromStdString(folder + "/shot-Red.jpg"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 16);
    EXPECT_EQ(image.height(), 8);
    const QRgb centre = image.pixel(8, 4);
    EXPECT_GT(qRed(centre), 240);
    EXPECT_LT(qGreen(centre), 16);
    EXPECT_LT(qBlue(centre), 16);
    // No device object, nothing to write.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/shot-Unmade.jpg")));
    QDir(QString::fromStdString(folder)).removeRecursively();
}

} // namespace
