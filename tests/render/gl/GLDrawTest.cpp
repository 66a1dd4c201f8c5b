// Lines drawn as screen quads and normal maps computed from an image's luminance.
#include "GLTestSupport.h"

#include "render/ContextMatrices.h"

#include "foundation/Streams.h"

#include <QBuffer>
#include <QImage>

namespace {

using namespace render;
using namespace render::gl;
using namespace foundation;
using gltest::GLTest;

constexpr std::uint32_t Black = 0xFF000000, Red = 0xFFFF0000;

class GLLines : public GLTest {
protected:
    TGLContext* c = nullptr;
    void SetUp() override {
        GLTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(64, 64);
        TMat4d view = MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
        c->SetCameraMatrix(InverseOrIdentity(view, 1e-300));
        c->SetMatrixOfType(mtModelView, view);
        c->SetPerspectiveOffCenter(-0.04, 0.04, -0.04, 0.04, 0.1, 100); // 4 x 4 units at the origin
        c->BeginScene();
        c->Clear(7, Black, 1.0, 0);
    }
    int CountColour(std::uint32_t colour) {
        TBitmap b;
        c->ReadBuffer(0, b);
        int n = 0;
        for (std::uint32_t p : b.Pixels)
            n += p == colour;
        return n;
    }
    std::uint32_t Pixel(int x, int y) {
        TBitmap b;
        c->ReadBuffer(0, b);
        return b.At(x, y);
    }
};

TEST_F(GLLines, PairsAreDrawnWithTheirWidth) {
    const TVec3s points[] = {{-1, 0, 0}, {1, 0, 0}};
    c->DrawLines(points, 2, Red, 4, 1);
    // From x = -1 to 1 of the four units across: pixels 16..48 on the middle rows.
    EXPECT_EQ(Pixel(32, 32), Red);
    EXPECT_EQ(Pixel(20, 31), Red);
    EXPECT_EQ(Pixel(32, 40), Black);
    EXPECT_EQ(Pixel(4, 32), Black);
    int n = CountColour(Red);
    EXPECT_GT(n, 32 * 3);
    EXPECT_LT(n, 32 * 5 + 8);
}

TEST_F(GLLines, APairWithAPointBehindTheEyeIsLeftOut) {
    const TVec3s points[] = {{-1, 0, 0}, {1, 0, 20}, {0, -1, 0}, {0, 1, 0}};
    c->DrawLines(points, 4, Red, 2, 1);
    EXPECT_EQ(Pixel(32, 20), Red);   // the vertical pair
    EXPECT_EQ(Pixel(20, 32), Black); // nothing of the pair that reaches behind the eye
}

TEST_F(GLLines, AStripIsBrokenWhereAPairDoesNotProject) {
    // Three pairs; the middle one reaches behind the eye. The strip joins the stored points of the
    // pairs that project, but never through the left-out pair (nor to the screen's corner).
    const TVec3s points[] = {{-1, 1, 0}, {-1, -1, 0}, {0, 0, 0}, {0, 0, 50}, {1, -1, 0}, {1, 1, 0}};
    c->DrawLines(points, 6, Red, 2, 2);
    EXPECT_EQ(Pixel(16, 32), Red);   // first pair
    EXPECT_EQ(Pixel(48, 32), Red);   // last pair
    EXPECT_EQ(Pixel(32, 48), Black); // no segment from (-1,-1) across to (1,-1)
    EXPECT_EQ(Pixel(1, 1), Black);
    EXPECT_EQ(Pixel(24, 40), Black);
}

TEST_F(GLLines, NothingForNoPoints) {
    c->DrawLines(nullptr, 0, Red, 2, 1);
    const TVec3s p[] = {{0, 0, 0}};
    c->DrawLines(p, 1, Red, 2, 2);
    EXPECT_EQ(CountColour(Red), 0);
    EXPECT_TRUE(c->CheckGL("after lines"));
}

TEST_F(GLLines, ABatchDrawsItsCallsAtItsEndInTheirOrderColoursAndWidths) {
    constexpr std::uint32_t Green = 0xFF00FF00;
    const TVec3s across[] = {{-1.5, 0, 0}, {1.5, 0, 0}}, down[] = {{0, -1.5, 0}, {0, 1.5, 0}};
    c->BeginLineBatch();
    c->DrawLines(across, 2, Red, 6, 1);
    c->DrawLines(down, 2, Green, 2, 1);
    EXPECT_EQ(CountColour(Red), 0) << "nothing before the batch ends";
    c->EndLineBatch();
    EXPECT_EQ(Pixel(32, 32), Green) << "the later call over the earlier";
    EXPECT_EQ(Pixel(20, 29), Red) << "6 pixels wide";
    EXPECT_EQ(Pixel(20, 26), Black);
    EXPECT_EQ(Pixel(32, 20), Green);
    EXPECT_EQ(Pixel(35, 20), Black) << "2 pixels wide";
    // After it, calls draw at once again.
    c->Clear(7, Black, 1.0, 0);
    c->DrawLines(across, 2, Red, 2, 1);
    EXPECT_EQ(Pixel(20, 32), Red);
    EXPECT_TRUE(c->CheckGL("after the batch"));
}

// An image as PNG bytes in a stream.
TMemoryStream Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    TMemoryStream s;
    s.Assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    s.SetPosition(0);
    return s;
}

QImage Decode(TMemoryStream& s) {
    QImage image;
    image.loadFromData(s.Memory(), static_cast<int>(s.Size()));
    return image;
}

TEST_F(GLTest, NormalMapsOfAFlatAndARampImage) {
    TGLContext* c = Make();
    QImage flat(16, 16, QImage::Format_RGB32);
    flat.fill(qRgb(90, 90, 90));
    TMemoryStream source = Png(flat), out;
    c->ComputeNormalMap(source, 0, 4.0f, out);
    ASSERT_GT(out.Size(), 2);
    EXPECT_EQ(out.Memory()[0], 0xFF); // a JPEG file
    EXPECT_EQ(out.Memory()[1], 0xD8);
    QImage n = Decode(out);
    ASSERT_EQ(n.width(), 16);
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 5) {
            QRgb p = n.pixel(x, y);
            EXPECT_NEAR(qRed(p), 128, 3);
            EXPECT_NEAR(qGreen(p), 128, 3);
            EXPECT_NEAR(qBlue(p), 255, 3);
        }
    // A ramp rising to the right tilts the normal to the left (x below the middle), not in y.
    QImage ramp(32, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            ramp.setPixel(x, y, qRgb(x * 8, x * 8, x * 8));
    for (std::uint32_t flags : {0u, 8u}) {
        SCOPED_TRACE(flags);
        TMemoryStream s = Png(ramp), o;
        c->ComputeNormalMap(s, flags | 1, 2.0f, o); // mirrored at the sides: no wrap-around edge
        QImage r = Decode(o);
        ASSERT_EQ(r.width(), 32);
        QRgb mid = r.pixel(16, 4);
        if (flags == 8)
            EXPECT_GT(qRed(mid), 140);
        else
            EXPECT_LT(qRed(mid), 116);
        EXPECT_NEAR(qGreen(mid), 128, 4);
        EXPECT_GT(qBlue(mid), 200);
    }
    // Bytes that are no image write nothing.
    TMemoryStream bad, none;
    bad.Assign({1, 2, 3});
    c->ComputeNormalMap(bad, 0, 1, none);
    EXPECT_EQ(none.Size(), 0);
}

} // namespace
