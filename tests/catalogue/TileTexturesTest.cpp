// Generated normal maps of tiles and tile pieces, and the textures of tile pictures, on the
// recording render back end.
#include "catalogue/TileTextures.h"
#include "../render/FakeRender.h"
#include "CatalogueTestSupport.h"

#include <QImage>

#include <cmath>

namespace {

namespace fs = std::filesystem;
using catalogue::BevelNormalMapBitmap;

QColor Px(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

TEST(BevelNormalMap, BandsOfA300TileAt256) {
    QImage map = BevelNormalMapBitmap(256, 256, false, 300, 300, 5.0, 5.0);
    ASSERT_EQ(map.width(), 256);
    ASSERT_EQ(map.format(), QImage::Format_RGB888);
    // The outermost left column: t = -5, radius 6, normal (-5, 0, sqrt 11) / 6.
    double z = std::sqrt(11.0) / 6.0;
    QColor left = Px(map, 0, 128);
    EXPECT_EQ(left.red(), static_cast<int>(std::trunc((-5.0 / 6.0 + 1) * 127.5)));
    EXPECT_EQ(left.green(), 127);
    EXPECT_EQ(left.blue(), static_cast<int>(std::trunc((z + 1) * 127.5)));
    EXPECT_EQ(left, QColor(21, 127, 197));
    // Columns 0 to 4 and 252 to 255 are bevelled, 5 to 251 flat.
    for (int c : {0, 1, 2, 3, 4, 252, 253, 254, 255})
        EXPECT_NE(Px(map, c, 128), QColor(127, 127, 255)) << c;
    for (int c : {5, 100, 251})
        EXPECT_EQ(Px(map, c, 128), QColor(127, 127, 255)) << c;
    EXPECT_GT(Px(map, 255, 128).red(), 127); // the right edge leans the other way
    // Rows 0 to 4 at the top, 252 to 255 at the bottom.
    EXPECT_EQ(Px(map, 128, 0), QColor(127, 21, 197));
    EXPECT_EQ(Px(map, 128, 5), QColor(127, 127, 255));
    EXPECT_GT(Px(map, 128, 255).green(), 127);
    // A corner keeps the steeper of the two (equal here: the column's).
    EXPECT_EQ(Px(map, 0, 0), QColor(21, 127, 197));
}

TEST(BevelNormalMap, SliversStayInsideTheBitmap) {
    // 1 mm of a tile at 4 pixels: the 5 mm bevel would reach far past the bitmap.
    for (auto [sx, sy, w, h] : {std::tuple{4, 256, 1.0, 300.0}, std::tuple{256, 3, 300.0, 0.5},
                                std::tuple{1, 1, 1.0, 1.0}, std::tuple{8, 8, 0.0, 0.0}}) {
        QImage map = BevelNormalMapBitmap(sx, sy, true, w, h, 5.0, 5.0);
        EXPECT_EQ(map.width(), sx);
        EXPECT_EQ(map.height(), sy);
    }
}

struct TileTextures : ::testing::Test {
    render::fake::TFakeRenderSetup render;
    void SetUp() override { catalogue::RegisterCatalogueClasses(); }
};

TEST_F(TileTextures, FullTileMapIsNamedBySizeAndShared) {
    render::TTexture* map = catalogue::GeneratedNormalMap(256, 256, 300, 300, 0, 0, 0, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Name, "300+300.nm");
    EXPECT_EQ(catalogue::GeneratedNormalMap(256, 256, 300, 300, 300, 300, 0, 0), map);
    auto* texture = dynamic_cast<render::T2DTexture*>(map);
    ASSERT_NE(texture, nullptr);
    const auto& bytes = texture->GetImageStream()->Bytes();
    QImage image;
    ASSERT_TRUE(image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"));
    EXPECT_EQ(image.size(), QSize(256, 256));
    EXPECT_EQ(image.pixelColor(0, 128), QColor(21, 127, 197));
    EXPECT_EQ(texture->GetImageStream()->Position(), 0);
}

TEST_F(TileTextures, TrimmedPiecesGetMapsOfTheirOwnPlace) {
    // Two pieces of the same size cut from different places of a 300 x 300 tile.
    render::TTexture* left = catalogue::GeneratedNormalMap(256, 256, 100, 300, 300, 300, -100, 0);
    render::TTexture* right = catalogue::GeneratedNormalMap(256, 256, 100, 300, 300, 300, 100, 0);
    ASSERT_TRUE(left && right);
    EXPECT_NE(left, right);
    EXPECT_NE(left->Name, "100+300.nm");
    auto decode = [](render::TTexture* t) {
        const auto& bytes = dynamic_cast<render::T2DTexture*>(t)->GetImageStream()->Bytes();
        QImage image;
        image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP");
        return image;
    };
    QImage l = decode(left), r = decode(right);
    // The left piece covers pixels 0..84 with its bevels at both of its edges; the rest is flat.
    EXPECT_NE(l.pixelColor(0, 128), QColor(127, 127, 255));
    EXPECT_NE(l.pixelColor(84, 128), QColor(127, 127, 255));
    EXPECT_EQ(l.pixelColor(200, 128), QColor(127, 127, 255));
    EXPECT_EQ(r.pixelColor(30, 128), QColor(127, 127, 255));
    EXPECT_NE(r.pixelColor(255, 128), QColor(127, 127, 255));
    // A sliver of 1 mm stays in bounds.
    EXPECT_NE(catalogue::GeneratedNormalMap(256, 256, 1, 300, 300, 300, 149.5, 0), nullptr);
    EXPECT_EQ(catalogue::GeneratedNormalMapName(300, 600, 0, 0, 0, 0), "300+600.nm");
}

TEST_F(TileTextures, PictureTexturesFromBytesFilesOrThePlaceholder) {
    catalogue::RegisterCatalogueClasses();
    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    list->ScanFolder(cattest::DataFile("tiles") / "12-345 (white)#Stone+300+600+M2", false);
    catalogue::TTileInfo* tile = list->Tile(0);
    render::TTexture* picture = catalogue::TileImageTexture(tile->Images->Item(0));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Name, tile->Images->Item(0)->FileName);
    EXPECT_EQ(catalogue::TileImageTexture(tile->Images->Item(0)), picture);
    EXPECT_GT(dynamic_cast<render::T2DTexture*>(picture)->GetImageStream()->Size(), 0);
    // The entry of "b", which has no map, is file-less: the placeholder.
    render::TTexture* missing = catalogue::TileImageTexture(tile->NormalMaps->Item(1));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Name, "no texture");
    // Bytes in memory make a texture of their own.
    catalogue::TTextureResource* embedded = tile->Images->Add();
    embedded->SetFileName("embedded.jpg");
    auto jpeg = [](int size) {
        QImage image(size, size, QImage::Format_RGB888);
        image.fill(Qt::red);
        return catalogue::EncodeJpeg(image, 90);
    };
    embedded->GetStream()->Assign(jpeg(8));
    render::TTexture* fromBytes = catalogue::TileImageTexture(embedded);
    ASSERT_NE(fromBytes, nullptr);
    EXPECT_EQ(dynamic_cast<render::T2DTexture*>(fromBytes)->GetImageStream()->Bytes(), jpeg(8));
    embedded->GetStream()->Assign(jpeg(32));
    catalogue::ReloadTileImageTexture(embedded);
    EXPECT_EQ(dynamic_cast<render::T2DTexture*>(fromBytes)->GetImageStream()->Bytes(), jpeg(32));
    EXPECT_EQ(catalogue::TileNormalMap(tile)->Name, "300+600.nm");
}

} // namespace
