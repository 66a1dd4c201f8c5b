#pragma once
// The tiled room of the frame tests and benchmark: a floor and four walls of 4 x 3 x 2.6 m laid
// with square tiles (two triangles each, a little off the surface) over one grout quad per
// surface, normals pointing into the room and every triangle counter-clockwise seen from the room
// (the front the program's frames keep with cull mode 1); the light and the eye of the reference
// room program.
#include "foundation/VectorTypes.h"
#include "render/MeshData.h"
#include "scene/GeometryObjects.h"

#include <cmath>

namespace scenetest {

inline constexpr foundation::TVec3d RoomLight{2.0, 2.55, 1.5};
inline constexpr foundation::TVec3d RoomEye{3.3, 1.6, 2.6};
inline constexpr foundation::TVec3d RoomTarget{1.0, 1.0, 0.2};

class TRoomObject : public scene::TGeometryObject {
public:
    int Tiles = 5000;

    void BuildMesh() override {
        if (!Mesh || !dynamic_cast<render::TVariableMeshData*>(Mesh)) {
            foundation::FreeAndNil(Mesh);
            Mesh = New<render::TVariableMeshData>(this);
        }
        Mesh->Clear();
        const float a = 4, b = 3, h = 2.6f;
        const double area = a * b + 2 * (a + b) * h;
        const float s = static_cast<float>(std::sqrt(area / Tiles));
        const float j = s * 0.02f;
        Surface({0, 0, 0}, {0, 0, 1}, b, {1, 0, 0}, a, {0, 1, 0}, s, j);   // floor
        Surface({0, 0, 0}, {1, 0, 0}, a, {0, 1, 0}, h, {0, 0, 1}, s, j);   // wall z = 0
        Surface({a, 0, b}, {-1, 0, 0}, a, {0, 1, 0}, h, {0, 0, -1}, s, j); // wall z = 3
        Surface({0, 0, b}, {0, 0, -1}, b, {0, 1, 0}, h, {1, 0, 0}, s, j);  // wall x = 0
        Surface({a, 0, 0}, {0, 0, 1}, b, {0, 1, 0}, h, {-1, 0, 0}, s, j);  // wall x = 4
        Mesh->InvalidateBuffers(true);
        StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
    }

private:
    void Quad(const foundation::TVec3s p[4], const foundation::TVec3s& n) {
        static const int order[6] = {0, 1, 2, 0, 2, 3};
        static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k : order) {
            Mesh->EditVertices()->Add(p[k]);
            Mesh->EditNormals()->Add(n);
            Mesh->EditTexCoords()->Add(foundation::TVec3s{uv[k][0], uv[k][1], 0});
        }
    }
    void Surface(const foundation::TVec3s& o, const foundation::TVec3s& u, float lu,
                 const foundation::TVec3s& v, float lv, const foundation::TVec3s& n, float s, float j) {
        auto at = [&](float x, float y, float lift) {
            return foundation::TVec3s{o.x + u.x * x + v.x * y + n.x * lift,
                                      o.y + u.y * x + v.y * y + n.y * lift,
                                      o.z + u.z * x + v.z * y + n.z * lift};
        };
        for (float i = 0; i + s <= lu + 1e-4f; i += s)
            for (float k = 0; k + s <= lv + 1e-4f; k += s) {
                const foundation::TVec3s p[4] = {at(i + j, k + j, 0.002f), at(i + s - j, k + j, 0.002f),
                                                 at(i + s - j, k + s - j, 0.002f),
                                                 at(i + j, k + s - j, 0.002f)};
                Quad(p, n);
            }
        const foundation::TVec3s g[4] = {at(0, 0, 0), at(lu, 0, 0), at(lu, lv, 0), at(0, lv, 0)};
        Quad(g, n);
    }
};

} // namespace scenetest
