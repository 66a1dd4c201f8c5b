// The program's off-screen previews on the real main window's context: a mesh object's catalogue
// picture, the placeholder an empty mesh gets in its grid, the picture a 3DS model gets written
// beside it when it is loaded; the view keeps its own frame meanwhile.
#include "AppGLSupport.h"

#include "catalogue/PreviewGen.h"
#include "scene/MeshObject.h"

#include <QImage>

#include <filesystem>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;
namespace fs = std::filesystem;

const fs::path MeshData = fs::path(VALTIRO_SOURCE_DIR) / "tests" / "scene" / "data" / "mesh";

class PreviewsGL : public appgltest::MainFormGLTest {
protected:
    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        AnswerFileDialogs();
        ShowMainForm("[Project]\nUpdateMode=1\n[TRectBoxShape]\nBoxHeight=2.7\n", 800, 600);
    }
    static bool White(QRgb p) { return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245; }
};

TEST_F(PreviewsGL, TheGridShowsAModelsPictureAndThePlaceholderOfAnEmptyMesh) {
    if (Stopped()) return;
    const QImage before = Frame();
    TOwned<scene::TMeshObject> model(TBaseObject::New<scene::TMeshObject>(nullptr));
    model->QuietLoad = 1;
    model->LoadFromFile((MeshData / "small_bath_tub.obj").string(), 0);
    auto* picture = dynamic_cast<catalogue::TPreviewBitmap*>(model->ItemInfo->EnsurePreviewBitmap());
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->Image.width(), 256);
    EXPECT_FALSE(White(picture->Image.pixel(128, 128))) << "the model stands in the middle";
    EXPECT_TRUE(White(picture->Image.pixel(2, 2)));
    // An empty mesh has no box to frame: its grid cell shows the placeholder.
    TOwned<scene::TMeshObject> empty(TBaseObject::New<scene::TMeshObject>(nullptr));
    auto* none = dynamic_cast<catalogue::TPreviewBitmap*>(empty->ItemInfo->EnsurePreviewBitmap());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Image.convertToFormat(QImage::Format_RGB32),
              catalogue::NoPreviews()->Placeholder(256)->Image.convertToFormat(QImage::Format_RGB32));
    // The view's own picture is unchanged by the pictures drawn off screen.
    const QImage after = Frame();
    EXPECT_EQ(after.convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));
}

TEST_F(PreviewsGL, ALoaded3DSModelGetsItsPictureWrittenBesideIt) {
    if (Stopped()) return;
    const fs::path folder = temp.path / "objects";
    fs::create_directories(folder);
    fs::copy_file(MeshData / "panel_and_mirror.3ds", folder / "panel.3ds");
    TOwned<scene::TMeshObject> model(TBaseObject::New<scene::TMeshObject>(nullptr));
    model->QuietLoad = 1;
    model->LoadFromFile((folder / "panel.3ds").string(), 0);
    ASSERT_TRUE(fs::is_regular_file(folder / "panel.jpg"));
    const QImage written(QString::fromStdString((folder / "panel.jpg").string()));
    ASSERT_EQ(written.size(), QSize(256, 256));
    long drawn = 0;
    for (int y = 0; y < 256; y += 4)
        for (int x = 0; x < 256; x += 4)
            drawn += !White(written.pixel(x, y));
    EXPECT_GT(drawn, 40) << "the model shows in its picture";
}

} // namespace
