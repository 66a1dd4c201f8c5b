// Contour tessellation: flat regions (floor and ceiling caps, tile faces, pattern cells, overlay
// shapes) become triangle lists. TTesselator wraps the GLU tessellator (libGLU, linked at build
// time); one simple ring, the common case of tile pieces, is triangulated directly (a fan for a
// convex ring, ear clipping otherwise) with the same output as GLU: a triangle list whose
// triangles run counter-clockwise seen from +z. Holes, several rings, touching, overlapping or
// degenerate rings always go to GLU.
//
// Tessellate fills a target of five vector lists (the render layer's mesh data hands out its own
// lists for it): every triangle vertex, texture coordinates equal to the positions and the
// constant tangent, binormal and normal of the front or back face. It can also build an upright
// band of quads along every ring.
#pragma once

#include "foundation/VectorLists.h"
#include "foundation/VectorTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace geometry {

using foundation::TAffineVectorList;
using foundation::TVec3d;
using foundation::TVec3s;

class TContours;
class TContour;
class TContourSegment;

// The attribute constants of the tessellated faces.
inline constexpr TVec3s FrontTangent{1.0f, 0.0f, 0.0f};
inline constexpr TVec3s FrontBinormal{0.0f, -1.0f, 0.0f};
inline constexpr TVec3s FrontNormal{0.0f, 0.0f, 1.0f};
inline constexpr TVec3s BackTangent{-1.0f, 0.0f, 0.0f};
inline constexpr TVec3s BackBinormal{0.0f, 1.0f, 0.0f};
inline constexpr TVec3s BackNormal{0.0f, 0.0f, -1.0f};
inline constexpr TVec3s BandBinormal{0.0f, 0.0f, 1.0f};

// The lists a tessellation appends to. A list that is nil is skipped (the vertex list of a front
// or back target must be given).
struct TTessellationTarget {
    TAffineVectorList* Vertices = nullptr;
    TAffineVectorList* TexCoords = nullptr;
    TAffineVectorList* Normals = nullptr;
    TAffineVectorList* Tangents = nullptr;
    TAffineVectorList* Binormals = nullptr;
};

// Primitive types as GLU reports them (the OpenGL values).
inline constexpr unsigned primTriangles = 0x0004;
inline constexpr unsigned primTriangleStrip = 0x0005;
inline constexpr unsigned primTriangleFan = 0x0006;

// Turns the primitives GLU emits into a plain triangle list: triangles are appended as they come,
// fans and strips take their first three vertices as they come and then one whole triangle per
// further vertex: fan A..E gives (A,B,C), (A,C,D), (A,D,E); strip A..E gives (A,B,C), (C,B,D),
// (C,D,E). Other primitive types are ignored.
class TPrimitiveAssembler {
public:
    TAffineVectorList* Target = nullptr;
    std::int32_t Start = 0;   // where the current primitive's entries begin
    std::int32_t Entries = 0; // entries the current primitive appended
    std::int32_t* Counter = nullptr;
    unsigned Type = 0;

    // Targets the list; the counter is set to 0 and receives every primitive's entry count.
    void Reset(TAffineVectorList* target, std::int32_t* counter);
    void BeginPrimitive(unsigned type) { Type = type; }
    void Vertex(const TVec3d& v);
    void EndPrimitive();
};

// The polygon data handed to GLU: the assembly and the pool that combined vertices come from.
struct TPolygonRecord : TPrimitiveAssembler {
    foundation::TVectorPool* Pool = nullptr;
};

class TTesselator {
public:
    // oddWinding: a point is filled when it lies inside an odd number of rings; otherwise the
    // non-zero rule.
    explicit TTesselator(bool oddWinding = true);
    ~TTesselator();
    TTesselator(const TTesselator&) = delete;
    TTesselator& operator=(const TTesselator&) = delete;

    // Starts the one polygon this object serves: triangles go to the end of target, and counter
    // (set to 0 here) receives the number of triangle vertices appended.
    void BeginPolygon(TAffineVectorList* target, std::int32_t& counter);
    void BeginContour();
    void EndContour();
    void AddVertex(const TVec3d& v);
    void AddVertexXY(double x, double y);
    // Emits the triangles and releases the polygon's vertices.
    void EndPolygon();

    bool OddWinding = true;
    // Whether one simple ring may be triangulated without GLU (tests and benchmarks turn it off to
    // reach GLU alone).
    bool DirectPath = true;
    std::int32_t VertexCount = 0; // vertices fed
    // How the last polygon was triangulated (tests): whether by the direct path.
    bool LastWasDirect = false;

    // The polygon's vertices, ring after ring, and the rings (first vertex, count); reused from
    // polygon to polygon on a thread so that small polygons allocate nothing.
    struct TRing {
        std::int32_t First = 0;
        std::int32_t Count = 0;
    };
    struct TScratch {
        std::vector<TVec3d> Vertices;
        std::vector<TRing> Rings;
        std::vector<std::int32_t> Corners;
    };

private:
    bool TriangulateDirect();
    void RunGlu();
    void ReleaseScratch();

    void* glu_ = nullptr; // the GLU tessellator object, made when GLU is needed
    bool inContour_ = false;
    TPolygonRecord assembler_;
    // Vectors that GLU makes where edges cross (combine); made when GLU runs.
    foundation::TVectorPool* pool_ = nullptr;
    TScratch* scratch_ = nullptr; // set between BeginPolygon and EndPolygon
};

// Triangulates one simple ring (no holes) directly: a fan for a strictly convex ring, ear clipping
// for any other simple ring. Triangles (counter-clockwise from +z) are appended to out as corner
// indices into ring. Answers false (out unchanged) when the ring is not provably simple: fewer
// than 3 vertices, repeated or collinear neighbours, touching or crossing edges, a sign that the
// double evaluation cannot decide, or more vertices than the direct path takes.
bool TriangulateSimpleRing(const TVec3d* ring, std::int32_t n, std::vector<std::int32_t>& out);

// The largest ring the direct path takes (the simplicity test is quadratic).
inline constexpr std::int32_t directPathMaxVertices = 64;

// One band quad from p0 to p1 (two triangles, six vertices): top z by placement (0: 0, 1: h/2,
// 2: h, other: 0), bottom = top - h; u runs from the running length down by the piece's length.
// t0 and t1 are the band's directions at the two ends (the chord direction for straight pieces).
void AppendBandQuad(const TTessellationTarget& band, const TVec3d& p0, const TVec3d& p1, const TVec3d& t0,
                    const TVec3d& t1, int placement, double height, double& runningLength);

// One segment's part of a tessellation: its start (and a curve's interior points) fed to the
// tessellator when one is given, and its band quads when a band is given.
void EmitTessellation(const TContourSegment& segment, TTesselator* tesselator,
                      const TTessellationTarget* band, bool smooth, int placement, double height,
                      double& runningLength);

// One ring: a contour of the tessellator (when given) with every segment's EmitTessellation; the
// running length of the band starts at 0.
void Tessellate(const TContour& ring, TTesselator* tesselator, const TTessellationTarget* band, bool smooth,
                int placement, double height);

// The whole set as one polygon (odd winding): the front target receives the triangles with
// texture coordinates equal to the positions and the front constants, the back target the same
// triangles reversed with the back constants; with a band target every ring also emits its band.
// Without front and back only the bands are made.
void Tessellate(const TContours& set, const TTessellationTarget* front, const TTessellationTarget* band,
                bool smooth, int placement, double height, const TTessellationTarget* back = nullptr);

// Every set of the array as by the call above, each its own polygon, one after the other: what a
// surface does with the pieces it has cut. The lists receive what one call per piece gives, in
// the same order; the pieces are read a block at a time while the objects of the pieces that
// follow are asked for ahead, and each face list is written in one sweep at the end.
void Tessellate(const TContours* const* sets, std::size_t count, const TTessellationTarget* front,
                const TTessellationTarget* band, bool smooth, int placement, double height,
                const TTessellationTarget* back = nullptr);

} // namespace geometry
