// Scheme images on the OpenGL back end (llvmpipe), read back: the depth cut's side view of a
// selected scheme image drawn into the zoom form's bitmap with the image's camera as it was, its
// answer and its set mode; and a floor scheme's element preview, filled by the model the way the
// room fills it, drawn non-blank at 256 x 256; the depth cut of a real room's wall scheme.
#include "PrintTestSupport.h"
#include "gl/GLPrintSupport.h"
#include "tiling/TilingTestSupport.h"

#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "print/PrnInfo.h"
#include "print/PrnSchemes.h"
#include "print/PrnStyledSheets.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "render/gl/GLTestSupport.h"
#include "scene/Cameras.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/ValueObjects.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"

#include <memory>

namespace {

using namespace printtest;
using gltest::GLTest;

// Fixture with a two-cube scene and a sheet manager. Both stay null when printing cannot start,
// and TearDown runs even then, so it must cope with null members.
class GLSchemes : public printgltest::TLiveImageGLTest {
protected:
    TOwned<scene::TScene> room;
    scene::TCube* floorCube = nullptr;

    void SetUp() override {
        // Stops before anything is built, so the scene and the manager exist only in a test whose
        // printing started.
        if (!StartPrinting()) return;
        materials =
            printgltest::ColourMaterials({{"red", {0.9f, 0.1f, 0.1f, 1}}, {"blue", {0.1f, 0.2f, 0.9f, 1}}});
        room.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 800));
        // A red floor, a blue post standing on it.
        floorCube = AddCube({4, 0.1, 3}, {0, -0.05, 0}, "red");
        // Positions are cube centres: this post reaches from x 0.4 to 0.8 and from y 0 to 1.2, and
        // the floor, 0.1 thick at y -0.05, has its top at y 0. The pixel checks below depend on
        // these numbers.
        AddCube({0.4, 1.2, 0.4}, {0.6, 0.6, -0.4}, "blue");
        scene::SetProjectScene(room.get());
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
    }
    // The order matters. The route goes first because a test's lambda captures this fixture, then
    // the manager with its sheets, and the project scene pointer is cleared before the scene it
    // points to is freed.
    void TearDown() override {
        SetModuleCommandRoute(nullptr);
        manager.reset();
        scene::SetProjectScene(nullptr);
        room.reset();
        StopPrinting();
    }
    scene::TCube* AddCube(const TVec3d& edges, const TVec3d& at, const char* material) {
        return printgltest::AddCube(room.get(), edges, at, material);
    }
    // What the room does for a floor's scheme in command 91: the scene, a camera looking down on
    // the floor, fitted to it, and the floor's size.
    void FillAsTheRoom(TObject* item) {
        auto* live = dynamic_cast<tiling::ILiveViewElement*>(item);
        // A fatal assertion in a helper returns from the helper alone; the calling test goes on.
        ASSERT_NE(live, nullptr);
        live->SetScene(room.get());
        // The rows are the camera's axes and place in the scene. Row 0 stays x, row 1 makes scene
        // -z the top of the picture, row 2 turns the backward axis to +y so that the view goes
        // straight down, and row 3 puts the eye 5 above the floor.
        TMat4d down = IdentityMat4d;
        down[1] = {0, 0, -1, 0};
        down[2] = {0, 1, 0, 0};
        down[3] = {0, 5, 0, 1};
        live->Camera()->SetLocalMatrix(down);
        // Fitting comes after the matrix is set, since it starts from the direction the camera
        // already has.
        live->FitCamera(floorCube, room->Root);
        // The size is given only to items that have this interface; 4 by 3 are the x and z edges
        // of the floor cube.
        if (auto* scheme = dynamic_cast<tiling::ISurfaceScheme*>(item))
            scheme->SetSurfaceGeometry(4, 3, 0, 0, 0, 0);
        live->MarkForUpdate();
        if (auto* named = dynamic_cast<scene::TBaseSceneObject*>(item)) named->SetName("Floor");
    }
    static int Coloured(const render::TBitmap& b, bool (*test)(std::uint32_t)) {
        int n = 0;
        for (std::uint32_t p : b.Pixels)
            n += test(p);
        return n;
    }
};

// The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is
// ignored. The red material at full brightness is about (230, 26, 26), so shading may darken it to
// 151 before it stops counting, while white fails on green and blue.
bool Reddish(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 150 && g < 100 && b < 100;
}

// Green may go up to 119 here, as the blue material has more of it than the red one: about (26,
// 51, 230) at full brightness.
bool Bluish(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return b > 150 && r < 100 && g < 120;
}

// Four requests go to the same manager: one with nothing selected, one with the image selected,
// one that sets the near distance, and one already marked as handled.
TEST_F(GLSchemes, TheDepthCutDrawsTheSideViewAndLeavesTheCameraAsItWas) {
    auto* scheme = AddPlainSheet(manager.get())->Children()->AddNew<TPrnSchemeFloorItem>();
    FillAsTheRoom(scheme);
    scheme->SetBounds(-60, 60, 50, -50, 0, 0);
    TPrnSchemeImage* image = scheme->SchemeImage();
    scene::TCommonCamera* camera = image->ViewCamera();
    // These two distances come back in the answer: near 0.5 as the camera value, and far 12 halved
    // to the upper limit 6.
    camera->SetFrustumValue(scene::fiNear, 0.5);
    camera->SetFrustumValue(scene::fiFar, 12);
    // The matrix and the six frustum values are copied because the command works on this same
    // camera object; comparing through the pointer would compare it with itself.
    const TMat4d frame = camera->LocalMatrix();
    double frustum[6];
    std::copy(std::begin(camera->Frustum), std::end(camera->Frustum), frustum);

    // Only the selected image answers.
    render::TBitmap form;
    form.SetSize(80, 60);
    TModifyZOffsetParams ask;
    ask.Bitmap = &form;
    manager->ExecuteCommand(cmModifyZOffset, &ask);
    EXPECT_FALSE(ask.Handled);
    image->Selected = 1;
    manager->ExecuteCommand(cmModifyZOffset, &ask);
    ASSERT_TRUE(ask.Handled);
    ASSERT_TRUE(c->CheckGL("after the side view"));
    EXPECT_EQ(ask.CameraValue, 0.5);
    EXPECT_EQ(ask.Lower, 0.0);
    EXPECT_EQ(ask.Upper, 6.0);
    // Seen from the side, across the depth from the camera down: the post (0.4 to 0.8 across, 0
    // to 1.2 deep of the 6 shown) at the bottom right, depth growing upwards as on the form's scale.
    int blue = 0, misplaced = 0;
    // The 60 rows show a depth of 6, so a unit takes 10 rows and the post's 1.2 takes the last 12.
    // Rows count from the top, so blue above row 45 or left of column 40 is misplaced.
    for (int y = 0; y < form.Height; ++y)
        for (int x = 0; x < form.Width; ++x)
            if (Bluish(form.At(x, y))) {
                ++blue;
                misplaced += y < form.Height * 3 / 4 || x < form.Width / 2;
            }
    EXPECT_GT(blue, 20);
    EXPECT_EQ(misplaced, 0);
    // The image must hold the same camera object again, not merely one with equal values.
    EXPECT_EQ(image->ViewCamera(), camera);
    const TMat4d after = camera->LocalMatrix();
    // Compares x, y and z of each row; the fourth column is not checked.
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Vec3dEquals(TVec3d{after[r].x, after[r].y, after[r].z},
                                TVec3d{frame[r].x, frame[r].y, frame[r].z}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(camera->Frustum[i], frustum[i]) << i;
    EXPECT_EQ(image->NeedsUpdate, 0) << "its own picture rendered again";

    // The set mode moves the near distance and marks the image.
    TModifyZOffsetParams set;
    // Direction 1 turns the request from asking into setting. No bitmap is given, as nothing has
    // to be drawn.
    set.Direction = 1;
    set.CameraValue = 2.25;
    manager->ExecuteCommand(cmModifyZOffset, &set);
    EXPECT_TRUE(set.Handled);
    EXPECT_EQ(camera->Frustum[scene::fiNear], 2.25);
    EXPECT_EQ(image->NeedsUpdate, 1);
    // Params handled already are left alone.
    TModifyZOffsetParams taken;
    taken.Handled = true;
    taken.Direction = 1;
    taken.CameraValue = 7;
    manager->ExecuteCommand(cmModifyZOffset, &taken);
    EXPECT_EQ(camera->Frustum[scene::fiNear], 2.25);
}

// The preview asks for its content through the command route, so the route must be in place before
// RenderPreview is called.
TEST_F(GLSchemes, AFloorSchemesPreviewIsDrawn) {
    SetModuleCommandRoute([this](std::uint8_t code, TCommandParamsBase* params) {
        auto* init = dynamic_cast<TInitPrintObjectParams*>(params);
        if (code != cmInitPrintObject || !init) return;
        // Counts down because ExtractAt moves the later items one place forward; those have been
        // visited by then, so none is passed over.
        for (int i = init->Items->Count - 1; i >= 0; --i)
            if (auto* live = dynamic_cast<tiling::ILiveViewElement*>(init->Items->GetItem(i));
                live && live->ElementKind() == ekFloorScheme && live->Element() == TElementLink::Key(0)) {
                // Filling must precede extraction: afterwards index i names another item or none.
                FillAsTheRoom(init->Items->GetItem(i));
                init->Items->ExtractAt(i);
            }
    });
    TOwned<TPrnInfo> entry(TBaseObject::New<TPrnInfo>(nullptr));
    entry->ElementClass = &ClassOf<TPrnSchemeFloorItem>();
    // The same key that the route compares with; with another key the item would stay unfilled.
    entry->ElementKey = TElementLink::Key(0);
    ASSERT_TRUE(entry->HasPreviewSource());
    EXPECT_EQ(entry->GetDisplayName(), std::string(UIText(222)));
    render::TPreviewImage preview;
    entry->RenderPreview(preview);
    ASSERT_TRUE(c->CheckGL("after the preview"));
    ASSERT_EQ(preview.Width, 256);
    ASSERT_EQ(preview.Height, 256);
    // Both limits are loose. If the floor's 4 units filled the 256 columns, it would cover about
    // 256 x 192 pixels, and the post's 0.4 x 0.4 top about 26 x 26, or 676.
    int red = 0, blue = 0;
    for (std::uint32_t p : preview.Pixels)
        red += Reddish(p), blue += Bluish(p);
    // Seen from above: the floor around the post.
    EXPECT_GT(red, 5000);
    EXPECT_GT(blue, 100);
}

// --- the wall of a real room

class GLRoomScheme : public printgltest::TLiveImageGLTest {
protected:
    // Made in SetUp once printing has started, and freed by hand in TearDown so that it is gone
    // before printing stops.
    std::unique_ptr<tilingtest::TProjectScene> project;

    void SetUp() override {
        if (!StartPrinting()) return;
        project = std::make_unique<tilingtest::TProjectScene>();
        // Passes each command on to the project's scene, so that the room itself fills the scheme.
        // The lambda reads project when called, which is why TearDown removes the route before
        // freeing the project.
        SetModuleCommandRoute([this](std::uint8_t code, TCommandParamsBase* params) {
            project->Scene->ExecuteCommand(code, params);
        });
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
    }
    void TearDown() override {
        SetModuleCommandRoute(nullptr);
        manager.reset();
        project.reset();
        StopPrinting();
    }
};

// Places the scheme of the room's plane 0 on a sheet through the command, then asks for the side
// view and compares the camera with copies taken before.
TEST_F(GLRoomScheme, TheDepthCutOfAWallsSchemeSeesTheRoomFromTheSideAndPutsTheCameraBack) {
    auto* room = project->Root()->AddNew<tiling::TRoom>();
    room->SetBoxShapeClass(&ClassOf<tiling::TRectBoxShape>());
    tiling::ShapeParameter(room->Shape, 0)->SetValue(3.0);
    tiling::ShapeParameter(room->Shape, 1)->SetValue(4.0);
    // The caps are rebuilt after both shape parameters have their values, so that the geometry has
    // the 3.0 by 4.0 shape.
    room->InvalidateProxyCaps();
    tiling::RebuildBoxProxyCaps(room);
    // The room's own materials in one colour each: red floor, blue walls.
    ASSERT_FALSE(room->FloorMaterialName.empty());
    ASSERT_FALSE(room->WallsMaterialName.empty());
    // The room's material names are the keys of the colour table, hence the checks above that
    // neither is empty.
    materials = printgltest::ColourMaterials(
        {{room->FloorMaterialName, {0.9f, 0.1f, 0.1f, 1}}, {room->WallsMaterialName, {0.1f, 0.2f, 0.9f, 1}}});
    TPrnSheet* sheet = manager->AddDefaultSheet();
    TModifyPrintObjectParams place;
    place.ElementClass = &PrintElementClass(ekFloorScheme);
    place.Element = TElementLink::Object(room->Planes->Plane(0));
    sheet->ExecuteCommand(cmModifyPrintObject, &place);
    ASSERT_TRUE(place.Handled);
    TPrnSchemeItem* scheme = nullptr;
    // Each pass overwrites the result, so what remains is the ribbon's last child, or null if that
    // is not a scheme.
    for (int i = 0; i < static_cast<TPrnStyledSheet*>(sheet)->Ribbon->Children()->Count; ++i)
        scheme =
            dynamic_cast<TPrnSchemeItem*>(static_cast<TPrnStyledSheet*>(sheet)->Ribbon->Children()->Items[i]);
    ASSERT_NE(scheme, nullptr);
    TPrnSchemeImage* image = scheme->SchemeImage();
    ASSERT_EQ(image->Scene, project->Scene.get()) << "filled by the room";
    scene::TCommonCamera* camera = image->ViewCamera();
    const TMat4d frame = camera->LocalMatrix();
    double frustum[6];
    std::copy(std::begin(camera->Frustum), std::end(camera->Frustum), frustum);
    image->Selected = 1;
    render::TBitmap form;
    form.SetSize(80, 60);
    TModifyZOffsetParams ask;
    ask.Bitmap = &form;
    manager->ExecuteCommand(cmModifyZOffset, &ask);
    ASSERT_TRUE(ask.Handled);
    ASSERT_TRUE(c->CheckGL("after the side view"));
    // Counts pixels that are not white, whatever their alpha. More than 100 of the 4800 must be
    // drawn; no particular colour is asked for.
    int inked = 0;
    for (std::uint32_t p : form.Pixels)
        inked += (p & 0xFFFFFFu) != 0xFFFFFFu;
    EXPECT_GT(inked, 100) << "the room seen from the side";
    const TMat4d after = camera->LocalMatrix();
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(Vec3dEquals(TVec3d{after[r].x, after[r].y, after[r].z},
                                TVec3d{frame[r].x, frame[r].y, frame[r].z}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(camera->Frustum[i], frustum[i]) << i;
    // The upper limit is half the far distance, checked against the copy taken before the command.
    EXPECT_EQ(ask.Upper, frustum[scene::fiFar] / 2);
}

} // namespace
