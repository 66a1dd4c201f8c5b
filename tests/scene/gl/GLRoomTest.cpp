// The first room drawn by the OpenGL back end on llvmpipe: the tiled room of a colour material with
// a base map, a cube on the floor away from the light's foot, the reference eye and light, shadows
// on. The frame is compared with a golden picture and checked for what it must show: the floor in
// the cube's shadow darker than its lit neighbour by the shadow's visibility drop, the cube's top lit.
#include "GLSceneTest.h"
#include "RoomScene.h"
#include "render/gl/GLGolden.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

using namespace foundation;
using namespace scene;

int Brightness(std::uint32_t p) {
    return static_cast<int>(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255));
}

class GLRoom : public scenetest::GLSceneTest {
protected:
    std::unique_ptr<scenetest::TRoomScene> room;
    TScene* scene = nullptr;

    void SetUp() override {
        GLSceneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(320, 180);
        room = std::make_unique<scenetest::TRoomScene>(5000);
        scene = room->Scene;
    }
    void TearDown() override {
        room.reset();
        GLSceneTest::TearDown();
    }
    render::TBitmap Frame() { return DrawFrame(scene, sfShadows); }
    static inline const TVec3d cubeAt = scenetest::RoomCubeAt;
};

TEST_F(GLRoom, TheFirstRoomWithShadows) {
    const render::TBitmap first = Frame();
    EXPECT_EQ(scene->ShadowValid, 1);
    ASSERT_NE(scene->ShadowCube, nullptr);
    // A steady frame draws the same picture from the kept shadow.
    const render::TBitmap b = Frame();
    EXPECT_TRUE(gltest::MatchesGolden("room", b));
    long differ = 0;
    for (int y = 0; y < b.Height; ++y)
        for (int x = 0; x < b.Width; ++x)
            differ += first.At(x, y) != b.At(x, y);
    EXPECT_LT(differ, b.Width * b.Height / 100);
    // The top faces the light above: brighter than the side faces that turn from it.
    const std::uint32_t top = At(b, Vec3dAdd(cubeAt, {0, 0.25, 0}));
    const std::uint32_t side = At(b, Vec3dAdd(cubeAt, {0.25, 0, 0}));
    EXPECT_GT(Brightness(top), 3 * 150) << std::hex << top;
    EXPECT_GT(Brightness(top), Brightness(side) + 30) << std::hex << top << " " << side;
}

// Whether the segment from a to b passes through the box (a slab test).
bool SegmentHitsBox(const TVec3d& a, const TVec3d& b, const TVec3d& lo, const TVec3d& hi) {
    double t0 = 0, t1 = 1;
    const double from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z}, l[3] = {lo.x, lo.y, lo.z},
                 h[3] = {hi.x, hi.y, hi.z};
    for (int i = 0; i < 3; ++i) {
        const double d = to[i] - from[i];
        if (std::abs(d) < 1e-12) {
            if (from[i] < l[i] || from[i] > h[i]) return false;
            continue;
        }
        double u = (l[i] - from[i]) / d, v = (h[i] - from[i]) / d;
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

// The cube's shadow on the floor, checked against the geometry: over a grid of floor points the
// eye sees, the frame with shadows divided by the frame without them is the variance test's 0.85
// where the cube hides the light and 1 where it does not (points near the shadow's edge, which the
// filter softens, are left out).
TEST_F(GLRoom, TheCubeShadowsTheFloorWhereTheCubeHidesTheLight) {
    const TVec3d half{0.25, 0.25, 0.25};
    const TVec3d lo = Vec3dSub(cubeAt, half), hi = Vec3dAdd(cubeAt, half);
    // Without shadows first, then with them (twice: the second frame draws from the kept cube).
    const render::TBitmap plain = DrawFrame(scene, 0);
    Frame();
    const render::TBitmap b = Frame();
    auto shadowed = [&](const TVec3d& p) { return SegmentHitsBox(scenetest::RoomLight, p, lo, hi); };
    auto hidden = [&](const TVec3d& p) { return SegmentHitsBox(scenetest::RoomEye, p, lo, hi); };
    int inShadow = 0, lit = 0;
    for (double x = 0.025; x < 2.5; x += 0.025)
        for (double z = 0.8; z < 2.9; z += 0.025) {
            const TVec3d p{x, 0.002, z};
            bool edge = false;
            for (const TVec3d& d :
                 {TVec3d{0.05, 0, 0}, TVec3d{-0.05, 0, 0}, TVec3d{0, 0, 0.05}, TVec3d{0, 0, -0.05}}) {
                const TVec3d q = Vec3dAdd(p, d);
                edge = edge || shadowed(q) != shadowed(p) || hidden(q);
            }
            if (edge || hidden(p)) continue;
            const render::TPoint s = c->WorldToScreenPixel(p);
            if (s.X < 0 || s.Y < 0 || s.X >= b.Width || s.Y >= b.Height) continue;
            const double ratio =
                Brightness(b.At(s.X, s.Y)) / static_cast<double>(Brightness(plain.At(s.X, s.Y)));
            SCOPED_TRACE(testing::Message() << "floor " << x << ", " << z << " at " << s.X << ", " << s.Y);
            if (shadowed(p)) {
                EXPECT_NEAR(ratio, 0.85, 0.04);
                ++inShadow;
            } else {
                EXPECT_NEAR(ratio, 1.0, 0.03);
                ++lit;
            }
        }
    EXPECT_GE(inShadow, 4);
    EXPECT_GE(lit, 400);
    // The floor point of the reference picture in the shadow, and its lit neighbour.
    const double ratio =
        Brightness(At(b, {0.1, 0.002, 1.7})) / static_cast<double>(Brightness(At(b, {0.1, 0.002, 2.0})));
    EXPECT_NEAR(ratio, 0.85, 0.06);
}

} // namespace

namespace {

using namespace foundation;
using namespace scene;

// Objects added to the first room, drawn lit as the program's modules light their frames.
class GLRoomObjects : public scenetest::GLSceneTest {
protected:
    void SetUp() override {
        GLSceneTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c = Make(320, 180);
    }
    render::TBitmap Draw(scenetest::TRoomScene& room) {
        c->SetLighting(true);
        c->SetLightEnabled(0, true);
        c->SetSpecularEnabled(true);
        c->SetColorVertex(false);
        return DrawFrame(room.Scene, 0);
    }
    // The top and a side of a cube of 0.4 m standing with its centre at objectAt.
    std::pair<std::uint32_t, std::uint32_t> TopAndSide(const render::TBitmap& b) {
        return {At(b, Vec3dAdd(objectAt, {0, 0.2, 0})), At(b, Vec3dAdd(objectAt, {0.2, 0, 0}))};
    }
    static void Place(TBaseSceneObject* object) {
        object->YAxis->SetPoint({0, 0, -1});
        object->ZAxis->SetPoint({0, 1, 0});
        object->Position->SetPoint(objectAt);
    }
    static inline const TVec3d objectAt{1.5, 0.2, 1.0};
};

// An object without a material of its own, drawn after a coloured one, looks the same whatever that
// colour was: neutral grey to white as the light falls on it, never tinted.
TEST_F(GLRoomObjects, AnObjectWithoutAMaterialTakesNoColourFromTheOneDrawnBeforeIt) {
    auto bareCubeAfter = [&](TVec4s colour) {
        scenetest::TRoomScene room(5000);
        dynamic_cast<render::TColorMaterial*>(room.Materials->FindByName("cube"))->DeviceMaterial.Diffuse =
            colour;
        auto* bare = room.Scene->Root->Children()->AddNew<TCube>();
        for (int i = 0; i < 3; ++i)
            bare->SetEdge(i, 0.4);
        Place(bare);
        EXPECT_EQ(bare->LinkedMaterial(), nullptr);
        return TopAndSide(Draw(room));
    };
    const auto [whiteTop, whiteSide] = bareCubeAfter({1, 1, 1, 1});
    for (const TVec4s colour : {TVec4s{1, 0, 0, 1}, TVec4s{0, 0.8f, 0.2f, 1}}) {
        SCOPED_TRACE(testing::Message() << "after " << colour.x << ", " << colour.y << ", " << colour.z);
        const auto [top, side] = bareCubeAfter(colour);
        EXPECT_EQ(top, whiteTop) << std::hex << top << " " << whiteTop;
        EXPECT_EQ(side, whiteSide) << std::hex << side << " " << whiteSide;
    }
    // Neutral and lit: its channels agree and the top facing the light is bright.
    const int r = (whiteTop >> 16) & 255, g = (whiteTop >> 8) & 255, bl = whiteTop & 255;
    EXPECT_LE(std::max({r, g, bl}) - std::min({r, g, bl}), 4) << std::hex << whiteTop;
    EXPECT_GT(Brightness(whiteTop), 3 * 120) << std::hex << whiteTop;
}

// An OBJ model without normals draws lit: its faces get their own normals on import.
TEST_F(GLRoomObjects, AnObjModelWithoutNormalsDrawsLit) {
    scenetest::TRoomScene room(5000);
    auto* model = room.Scene->Root->Children()->AddNew<TMeshObject>();
    const std::filesystem::path path =
        std::filesystem::path(VALTIRO_GL_TEST_DATA) / "mesh" / "cube_without_normals.obj";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << path;
    TMemoryStream stream;
    stream.Assign(bytes);
    LoadMeshFromStream(model, stream, 0, path.string());
    ASSERT_EQ(model->Elements->Count, 1);
    Place(model);
    const auto [top, side] = TopAndSide(Draw(room));
    // The element's own material is light grey (0.7 diffuse): its top, which faces the light,
    // is well lit and brighter than the side turned from it.
    EXPECT_GT(Brightness(top), 3 * 110) << std::hex << top;
    EXPECT_GT(Brightness(top), Brightness(side) + 20) << std::hex << top << " " << side;
}

} // namespace
