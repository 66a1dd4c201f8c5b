#include "geometry/Tesselator.h"

#include "foundation/Exceptions.h"
#include "geometry/ContourSegment.h"
#include "geometry/Contours.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>

namespace geometry {

namespace {

// Vertices GLU makes where edges cross come from a block pool: 100 vectors per block, freed with
// the polygon.
constexpr std::int32_t poolItemsPerBlock = 100;

// Room for n more items, doubling: a mesh grows by many small polygons, and the lists' own
// appending operations reserve exactly what they need.
void Reserve(TAffineVectorList* list, std::int32_t n) {
    if (!list || n <= 0) return;
    const std::int32_t need = list->Count + n;
    if (list->Capacity < need) list->SetCapacity(std::max(need, list->Capacity * 2));
}

TVec3s ToSingle(const TVec3d& v) {
    return TVec3s{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

TVec3d Sub(const TVec3d& a, const TVec3d& b) {
    return TVec3d{a.x - b.x, a.y - b.y, a.z - b.z};
}

double Length(const TVec3d& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TVec3d Unit(const TVec3d& v) {
    const double l = Length(v);
    return l > 0.0 ? TVec3d{v.x / l, v.y / l, v.z / l} : TVec3d{0.0, 0.0, 0.0};
}

// The sign of the plan turn a -> b -> c: 1 left, -1 right, 0 when the double evaluation cannot
// decide it (collinear points included). The bound is the standard one for this determinant with
// double inputs.
int Orient(const TVec3d& a, const TVec3d& b, const TVec3d& c) {
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    const double bound = 3.3306690738754716e-16 * (std::fabs(left) + std::fabs(right));
    if (det > bound) return 1;
    if (-det > bound) return -1;
    return 0;
}

// Whether the closed segments ab and cd provably do not meet (false also when undecided).
bool ProvablyApart(const TVec3d& a, const TVec3d& b, const TVec3d& c, const TVec3d& d) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return true;
    const int o1 = Orient(a, b, c), o2 = Orient(a, b, d);
    if (o1 == 0 || o2 == 0) return false;
    if (o1 == o2) return true;
    const int o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    if (o3 == 0 || o4 == 0) return false;
    return o3 == o4;
}

// GLU callbacks; the polygon data is the polygon record.
void GLAPIENTRY OnBegin(GLenum type, void* data) {
    static_cast<TPolygonRecord*>(data)->BeginPrimitive(type);
}
void GLAPIENTRY OnVertex(void* vertex, void* data) {
    static_cast<TPolygonRecord*>(data)->Vertex(*static_cast<const TVec3d*>(vertex));
}
void GLAPIENTRY OnEnd(void* data) {
    static_cast<TPolygonRecord*>(data)->EndPrimitive();
}
void GLAPIENTRY OnError(GLenum) {}
// Intersections get a new pool vector with the given coordinates; weights and neighbour data are
// not used.
void GLAPIENTRY OnCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data) {
    TVec3d* v = static_cast<TPolygonRecord*>(data)->Pool->AllocateAs<TVec3d>();
    *v = TVec3d{coords[0], coords[1], coords[2]};
    *out = v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Primitive assembly

void TPrimitiveAssembler::Reset(TAffineVectorList* target, std::int32_t* counter) {
    Target = target;
    Start = target ? target->Count : 0;
    Entries = 0;
    Counter = counter;
    Type = 0;
    if (Counter) *Counter = 0;
}

void TPrimitiveAssembler::Vertex(const TVec3d& v) {
    if (!Target) return;
    Reserve(Target, 3);
    const TVec3s p = ToSingle(v);
    switch (Type) {
    case primTriangles:
        Target->Add(p);
        ++Entries;
        break;
    case primTriangleFan:
    case primTriangleStrip:
        if (Entries < 3) {
            Target->Add(p);
            ++Entries;
            break;
        }
        {
            const TVec3s* l = Target->List();
            const std::int32_t s = Start;
            TVec3s a, b;
            if (Type == primTriangleFan) {
                a = l[s];
                b = l[s + Entries - 1];
            } else if (Entries % 2 == 1) {
                a = l[s + Entries - 1];
                b = l[s + Entries - 2];
            } else {
                a = l[s + Entries - 3];
                b = l[s + Entries - 1];
            }
            Target->AddTriangle(a, b, p);
            Entries += 3;
        }
        break;
    default: break;
    }
}

void TPrimitiveAssembler::EndPrimitive() {
    if (Counter) *Counter += Entries;
    Start = Target ? Target->Count : 0;
    Entries = 0;
    Type = 0;
}

// ---------------------------------------------------------------------------------------------
// Direct triangulation of one simple ring

namespace {

// The largest number of corner indices a ring of the direct path gives.
constexpr std::int32_t directPathMaxEntries = 3 * (directPathMaxVertices - 2);

// Which half of the directions a step from a to b points into: true for angles in [0, pi), false
// for [pi, 2 pi). The signs of the rounded differences are those of the exact ones.
bool UpperHalf(const TVec3d& a, const TVec3d& b) {
    const double dy = b.y - a.y;
    return dy > 0.0 || (dy == 0.0 && b.x - a.x > 0.0);
}

// How the corners of a ring turn: 1 (-1) when every corner turns left (right) and the ring winds
// once, a convex ring counter-clockwise (clockwise); 0 when every turn is definite but the ring is
// not such; turnUndecided when a corner's turn cannot be decided (collinear or repeated corners,
// coordinates that are not numbers).
constexpr int turnUndecided = 2;
int ConvexTurn(const TVec3d* ring, std::int32_t n) {
    // Every turn is evaluated as Orient does, without a branch per corner: rings are short and
    // their corners turn every way, which a branch per corner would keep guessing at.
    bool left = false, right = false, undecided = false;
    for (std::int32_t i = 0; i < n; ++i) {
        const TVec3d& a = ring[i == 0 ? n - 1 : i - 1]; // no division: rings are short
        const TVec3d& b = ring[i];
        const TVec3d& c = ring[i + 1 == n ? 0 : i + 1];
        const double l = (a.x - c.x) * (b.y - c.y);
        const double r = (a.y - c.y) * (b.x - c.x);
        const double det = l - r;
        const double bound = 3.3306690738754716e-16 * (std::fabs(l) + std::fabs(r));
        const bool isLeft = det > bound, isRight = -det > bound;
        left |= isLeft;
        right |= isRight;
        undecided |= !(isLeft | isRight);
    }
    if (undecided) return turnUndecided;
    if (left && right) return 0;
    // Every turn of a ring of three or four corners that all turn one way lies below pi, so the
    // ring winds once; longer rings may wind more often (a pentagram): there the upward
    // crossings of the direction angle through 0 count how often it winds.
    if (n > 4) {
        int crossings = 0;
        bool upper = UpperHalf(ring[n - 1], ring[0]);
        for (std::int32_t i = 0; i < n; ++i) {
            const bool nextUpper = UpperHalf(ring[i], ring[i + 1 == n ? 0 : i + 1]);
            crossings += !upper && nextUpper;
            upper = nextUpper;
        }
        if (crossings != 1) return 0;
    }
    return left ? 1 : -1;
}

// TriangulateSimpleRing into out (room for directPathMaxEntries): the number of corner indices
// written, or -1.
std::int32_t TriangulateRingInto(const TVec3d* ring, std::int32_t n, std::int32_t* out) {
    if (n < 3 || n > directPathMaxVertices) return -1;
    // Every corner must turn definitely; the turns decide convexity.
    const int turn = ConvexTurn(ring, n);
    if (turn == turnUndecided) return -1;
    std::int32_t m = 0;
    auto put = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        out[m] = a;
        out[m + 1] = b;
        out[m + 2] = c;
        m += 3;
    };
    if (turn != 0) {
        // Convex and winding once: a fan from the first corner, counter-clockwise.
        for (std::int32_t k = 1; k + 1 < n; ++k) {
            if (turn > 0)
                put(0, k, k + 1);
            else
                put(0, n - k, n - k - 1);
        }
        return m;
    }
    // Simple: no two edges that do not share a corner may meet.
    for (std::int32_t i = 0; i < n; ++i) {
        const TVec3d& a = ring[i];
        const TVec3d& b = ring[i + 1 == n ? 0 : i + 1];
        for (std::int32_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (!ProvablyApart(a, b, ring[j], ring[j + 1 == n ? 0 : j + 1])) return -1;
        }
    }
    // Orientation from the lowest-leftmost corner, which is convex.
    std::int32_t low = 0;
    for (std::int32_t i = 1; i < n; ++i) {
        const TVec3d& p = ring[i];
        const TVec3d& q = ring[low];
        if (p.x < q.x || (p.x == q.x && p.y < q.y)) low = i;
    }
    const bool ccw = Orient(ring[(low + n - 1) % n], ring[low], ring[(low + 1) % n]) > 0;
    // Ear clipping over a cyclic list of the remaining corners in counter-clockwise order.
    std::int32_t order[directPathMaxVertices];
    std::int32_t prev[directPathMaxVertices];
    std::int32_t next[directPathMaxVertices];
    for (std::int32_t i = 0; i < n; ++i) {
        order[i] = ccw ? i : n - 1 - i;
        prev[i] = i == 0 ? n - 1 : i - 1;
        next[i] = i + 1 == n ? 0 : i + 1;
    }
    auto at = [&](std::int32_t k) -> const TVec3d& { return ring[order[k]]; };
    std::int32_t remaining = n;
    std::int32_t cur = 0;
    std::int32_t sinceEar = 0;
    while (remaining > 3) {
        const std::int32_t p = prev[cur], q = next[cur];
        bool ear = Orient(at(p), at(cur), at(q)) > 0;
        if (ear) {
            for (std::int32_t k = next[q]; k != p; k = next[k]) {
                // A corner inside the triangle or on its border (or undecided) spoils the ear.
                if (Orient(at(p), at(cur), at(k)) >= 0 && Orient(at(cur), at(q), at(k)) >= 0 &&
                    Orient(at(q), at(p), at(k)) >= 0) {
                    ear = false;
                    break;
                }
            }
        }
        if (ear) {
            put(order[p], order[cur], order[q]);
            next[p] = q;
            prev[q] = p;
            --remaining;
            cur = q;
            sinceEar = 0;
        } else {
            cur = q;
            if (++sinceEar > remaining) return -1;
        }
    }
    if (Orient(at(prev[cur]), at(cur), at(next[cur])) <= 0) return -1;
    put(order[prev[cur]], order[cur], order[next[cur]]);
    return m;
}

} // namespace

bool TriangulateSimpleRing(const TVec3d* ring, std::int32_t n, std::vector<std::int32_t>& out) {
    std::int32_t corners[directPathMaxEntries];
    const std::int32_t m = TriangulateRingInto(ring, n, corners);
    if (m < 0) return false;
    out.insert(out.end(), corners, corners + m);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TTesselator

TTesselator::TTesselator(bool oddWinding) : OddWinding(oddWinding) {}

namespace {
// One spare scratch per thread: a tessellator takes it while it serves a polygon (a second one at
// the same time makes its own).
thread_local std::unique_ptr<TTesselator::TScratch> spareScratch;
} // namespace

TTesselator::~TTesselator() {
    if (glu_) gluDeleteTess(static_cast<GLUtesselator*>(glu_));
    ReleaseScratch();
    delete pool_;
}

void TTesselator::ReleaseScratch() {
    if (!scratch_) return;
    if (!spareScratch) {
        scratch_->Vertices.clear();
        scratch_->Rings.clear();
        scratch_->Corners.clear();
        spareScratch.reset(scratch_);
    } else {
        delete scratch_;
    }
    scratch_ = nullptr;
}

void TTesselator::BeginPolygon(TAffineVectorList* target, std::int32_t& counter) {
    ReleaseScratch();
    scratch_ = spareScratch ? spareScratch.release() : new TScratch;
    assembler_.Reset(target, &counter);
    inContour_ = false;
    LastWasDirect = false;
}

void TTesselator::BeginContour() {
    if (!scratch_) return;
    scratch_->Rings.push_back(TRing{static_cast<std::int32_t>(scratch_->Vertices.size()), 0});
    inContour_ = true;
}

void TTesselator::EndContour() {
    inContour_ = false;
}

void TTesselator::AddVertex(const TVec3d& v) {
    if (!scratch_) return;
    if (!inContour_) BeginContour(); // a vertex outside a contour starts a ring of its own
    scratch_->Vertices.push_back(v);
    ++scratch_->Rings.back().Count;
    ++VertexCount;
}

void TTesselator::AddVertexXY(double x, double y) {
    AddVertex(TVec3d{x, y, 0.0});
}

bool TTesselator::TriangulateDirect() {
    if (!DirectPath || scratch_->Rings.size() != 1) return false;
    const TRing& r = scratch_->Rings.front();
    const TVec3d* ring = scratch_->Vertices.data() + r.First;
    std::int32_t corners[directPathMaxEntries];
    const std::int32_t n = TriangulateRingInto(ring, r.Count, corners);
    if (n < 0) return false;
    if (TAffineVectorList* target = assembler_.Target) {
        Reserve(target, n);
        const std::int32_t base = target->Count;
        target->Count = base + n;
        TVec3s* out = target->List() + base;
        for (std::int32_t k = 0; k < n; ++k)
            out[k] = ToSingle(ring[corners[k]]);
    }
    if (assembler_.Counter) *assembler_.Counter += n;
    return true;
}

void TTesselator::RunGlu() {
    if (!glu_) {
        GLUtesselator* t = gluNewTess();
        if (!t) return; // out of memory: no triangles, as for any polygon GLU cannot take
        using TCallback = void(GLAPIENTRY*)();
        gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<TCallback>(&OnBegin));
        gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<TCallback>(&OnVertex));
        gluTessCallback(t, GLU_TESS_END_DATA, reinterpret_cast<TCallback>(&OnEnd));
        gluTessCallback(t, GLU_TESS_ERROR, reinterpret_cast<TCallback>(&OnError));
        gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<TCallback>(&OnCombine));
        gluTessNormal(t, 0.0, 0.0, 1.0);
        glu_ = t;
    }
    auto* t = static_cast<GLUtesselator*>(glu_);
    gluTessProperty(t, GLU_TESS_WINDING_RULE, OddWinding ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    if (!pool_) pool_ = new foundation::TVectorPool(poolItemsPerBlock, sizeof(TVec3d));
    assembler_.Pool = pool_;
    // The vertex list no longer grows: its items stay where GLU was told they are.
    gluTessBeginPolygon(t, &assembler_);
    for (const TRing& r : scratch_->Rings) {
        gluTessBeginContour(t);
        for (std::int32_t i = 0; i < r.Count; ++i) {
            TVec3d* v = &scratch_->Vertices[static_cast<std::size_t>(r.First + i)];
            gluTessVertex(t, &v->x, v);
        }
        gluTessEndContour(t);
    }
    gluTessEndPolygon(t);
}

void TTesselator::EndPolygon() {
    if (scratch_) {
        // GLU fails on coordinates that are not numbers (it crashes on NaN): such a polygon, which
        // only damaged input makes, gives no triangles.
        const bool finite =
            std::all_of(scratch_->Vertices.begin(), scratch_->Vertices.end(), [](const TVec3d& v) {
                return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
            });
        if (finite) {
            LastWasDirect = TriangulateDirect();
            if (!LastWasDirect) RunGlu();
        }
    }
    ReleaseScratch();
    delete pool_;
    pool_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Bands

void AppendBandQuad(const TTessellationTarget& band, const TVec3d& p0, const TVec3d& p1, const TVec3d& t0,
                    const TVec3d& t1, int placement, double height, double& runningLength) {
    double top = 0.0;
    if (placement == 1)
        top = height / 2.0;
    else if (placement == 2)
        top = height;
    const double bottom = top - height;
    const double u0 = runningLength;
    const double u1 = runningLength - Length(Sub(p1, p0));
    runningLength = u1;
    const TVec3s a0{static_cast<float>(p0.x), static_cast<float>(p0.y), static_cast<float>(top)};
    const TVec3s b0{static_cast<float>(p0.x), static_cast<float>(p0.y), static_cast<float>(bottom)};
    const TVec3s a1{static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(top)};
    const TVec3s b1{static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(bottom)};
    for (TAffineVectorList* l : {band.Vertices, band.TexCoords, band.Normals, band.Tangents, band.Binormals})
        Reserve(l, 6);
    if (band.Vertices) {
        band.Vertices->Add(a0);
        band.Vertices->Add(b0);
        band.Vertices->Add(a1);
        band.Vertices->Add(a1);
        band.Vertices->Add(b0);
        band.Vertices->Add(b1);
    }
    if (band.TexCoords) {
        const float h = static_cast<float>(height);
        const float fu0 = static_cast<float>(u0), fu1 = static_cast<float>(u1);
        band.TexCoords->AddPoint3s(fu0, h, 0.0f);
        band.TexCoords->AddPoint3s(fu0, 0.0f, 0.0f);
        band.TexCoords->AddPoint3s(fu1, h, 0.0f);
        band.TexCoords->AddPoint3s(fu1, h, 0.0f);
        band.TexCoords->AddPoint3s(fu0, 0.0f, 0.0f);
        band.TexCoords->AddPoint3s(fu1, 0.0f, 0.0f);
    }
    const TVec3s s0 = ToSingle(t0), s1 = ToSingle(t1);
    // The normal is the tangent turned clockwise: away from the region of a counter-clockwise ring.
    const TVec3s n0{s0.y, -s0.x, s0.z}, n1{s1.y, -s1.x, s1.z};
    const TVec3s* tangents[6] = {&s0, &s0, &s1, &s1, &s0, &s1};
    const TVec3s* normals[6] = {&n0, &n0, &n1, &n1, &n0, &n1};
    for (int k = 0; k < 6; ++k) {
        if (band.Tangents) band.Tangents->Add(*tangents[k]);
        if (band.Binormals) band.Binormals->Add(BandBinormal);
        if (band.Normals) band.Normals->Add(*normals[k]);
    }
}

void EmitTessellation(const TContourSegment& segment, TTesselator* tesselator,
                      const TTessellationTarget* band, bool smooth, int placement, double height,
                      double& runningLength) {
    if (segment.Kind == TSegmentKind::EndJoin) return;
    if (segment.IsStraight()) {
        if (tesselator) tesselator->AddVertex(segment.Position);
        if (band) {
            const TVec3d end = segment.EndPoint();
            const TVec3d t = Unit(Sub(end, segment.Position));
            AppendBandQuad(*band, segment.Position, end, t, t, placement, height, runningLength);
        }
        return;
    }
    if (!tesselator && !band) return;
    // A curve: its start and interior subdivision points, then the end point.
    std::vector<TVec3d> points;
    segment.AppendVertices(points);
    if (points.empty()) points.push_back(segment.Position);
    points.push_back(segment.EndPoint());
    const std::size_t pieces = points.size() - 1;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (tesselator) tesselator->AddVertex(points[i]);
        if (!band) continue;
        const TVec3d chord = Unit(Sub(points[i + 1], points[i]));
        TVec3d t0 = chord, t1 = chord;
        if (smooth) {
            // The curve's direction at each end of the piece: the segment's own tangents at its
            // ends, the direction across the neighbouring points inside.
            t0 = i == 0 ? Unit(segment.StartTangent()) : Unit(Sub(points[i + 1], points[i - 1]));
            t1 = i + 1 == pieces ? Unit(segment.EndTangent()) : Unit(Sub(points[i + 2], points[i]));
        }
        AppendBandQuad(*band, points[i], points[i + 1], t0, t1, placement, height, runningLength);
    }
}

void Tessellate(const TContour& ring, TTesselator* tesselator, const TTessellationTarget* band, bool smooth,
                int placement, double height) {
    double running = 0.0;
    // The vertex objects lie wherever the heap put them: ask for all of them at once, so that the
    // loads overlap instead of waiting one after the other.
    for (int i = 0; i < ring.Count; ++i) {
        const TContourPoint* p = ring.GetPoint(i);
        __builtin_prefetch(p);
        __builtin_prefetch(&p->Position);
    }
    if (tesselator) tesselator->BeginContour();
    for (int i = 0; i < ring.Count; ++i) {
        if (TContourSegment* segment = ring.GetPoint(i)->AsSegment())
            EmitTessellation(*segment, tesselator, band, smooth, placement, height, running);
    }
    if (tesselator) tesselator->EndContour();
}

namespace {

// Room for n more items at the end of a list: where they go. Count covers them at once; the
// caller writes every one.
TVec3s* Extend(TAffineVectorList* list, std::int32_t n) {
    Reserve(list, n);
    TVec3s* out = list->List() + list->Count;
    list->Count += n;
    return out;
}

// Four copies of a constant: 48 bytes that a few wide stores write (made at build time, so
// that they are read from where no narrower stores have just put them).
struct TFour {
    TVec3s Items[4];
};
constexpr TFour Four(const TVec3s& v) {
    return TFour{{v, v, v, v}};
}
constexpr TFour frontNormals = Four(FrontNormal), frontTangents = Four(FrontTangent),
                frontBinormals = Four(FrontBinormal), backNormals = Four(BackNormal),
                backTangents = Four(BackTangent), backBinormals = Four(BackBinormal);

// n copies of the constant appended (nothing for a nil list).
void Fill(TAffineVectorList* list, const TFour& four, std::int32_t n) {
    if (!list) return;
    TVec3s* out = Extend(list, n);
    std::int32_t k = 0;
    for (; k + 4 <= n; k += 4)
        std::memcpy(out + k, four.Items, sizeof four.Items);
    for (; k < n; ++k)
        out[k] = four.Items[0];
}

// The n items of source from first on appended to list (nothing for a nil list), the last two
// corners of every triangle exchanged when reversed. The list may be the source itself.
void AppendCopy(TAffineVectorList* list, const TAffineVectorList& source, std::int32_t first, std::int32_t n,
                bool reversed) {
    if (!list) return;
    TVec3s* out = Extend(list, n);
    const TVec3s* src = source.List() + first; // after the extension, which may move the source
    if (!reversed) {
        if (n > 24) {
            std::copy(src, src + n, out);
        } else {
            for (std::int32_t k = 0; k < n; ++k) // the few vertices of one piece: no library call
                out[k] = src[k];
        }
        return;
    }
    for (std::int32_t k = 0; k + 2 < n; k += 3) {
        out[k] = src[k];
        out[k + 1] = src[k + 2];
        out[k + 2] = src[k + 1];
    }
}

// The faces of the triangle vertices that triangles holds from first on: on the front the
// triangles as they are (front's vertex list is triangles, or has none) with texture coordinates
// equal to the positions and the front constants; on the back the triangles reversed with the
// back constants. Each list is written in one sweep, after all the triangles of a call are made.
void CompleteFaces(const TTessellationTarget* front, const TTessellationTarget* back,
                   const TAffineVectorList& triangles, std::int32_t first) {
    const std::int32_t count = triangles.Count - first;
    if (count <= 0) return;
    if (front) {
        AppendCopy(front->TexCoords, triangles, first, count, false);
        Fill(front->Normals, frontNormals, count);
        Fill(front->Tangents, frontTangents, count);
        Fill(front->Binormals, frontBinormals, count);
    }
    if (back) {
        AppendCopy(back->Vertices, triangles, first, count, true);
        AppendCopy(back->TexCoords, triangles, first, count, true);
        Fill(back->Normals, backNormals, count);
        Fill(back->Tangents, backTangents, count);
        Fill(back->Binormals, backBinormals, count);
    }
}

// The three parts of a vertex object that a ring's tessellation reads (the class, the position,
// the segment kind) lie on different cache lines of an object somewhere on the heap: they are
// asked for at once, so that the loads overlap instead of waiting one after the other.
void PrefetchVertex(const TObject* object) {
    const auto* p = static_cast<const TContourPoint*>(object);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    __builtin_prefetch(p);
    __builtin_prefetch(&p->Position);
    __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(TContourSegment) - sizeof(std::uint64_t)));
}

// The parts of a set or ring that lead on to its items: the item array's address and the count.
void PrefetchList(const TObject* object) {
    const auto* list = static_cast<const foundation::TBaseOwnList*>(object);
    __builtin_prefetch(&list->Items);
    __builtin_prefetch(&list->Count);
}

// The class of nearly every vertex of a tile piece: checked by its type record alone, without a
// call. Another class (or a line segment whose type record the check does not recognise) is
// asked the usual way.
const std::type_info& lineSegmentType = typeid(TContourLineSegment);

// How many pieces ahead each step of the chain to a piece's vertices is asked for.
constexpr std::size_t prefetchStep = 4;
// How many pieces a block of the array form reads before it triangulates them.
constexpr std::size_t gatherBlock = 16;

// The positions the tessellator would be fed for a ring of straight segments (vertices that
// start no segment and end joins feed nothing): their count, or -1 when a segment is a curve,
// a coordinate is not a number, or the ring is longer than the direct path takes.
std::int32_t GatherStraightRing(const TContour& ring, TVec3d* out) {
    const std::int32_t count = ring.Count;
    std::int32_t m = 0;
    if (ring.IsPacked()) {
        // Plain lines: every vertex feeds its position.
        if (count > directPathMaxVertices) return -1;
        double check = 0.0;
        for (const TPackedVertex& v : ring.Packed) {
            out[m++] = {v.x, v.y, v.z};
            check += v.z - v.z;
        }
        return check == 0.0 ? m : -1;
    }
    TObject* const* items = ring.Items.data();
    for (std::int32_t i = 0; i < count; ++i) {
        auto* point = static_cast<TContourPoint*>(items[i]);
        const TContourSegment* segment;
        if (&typeid(*point) == &lineSegmentType) {
            segment = static_cast<const TContourLineSegment*>(point);
        } else {
            segment = point->AsSegment();
            if (!segment) continue;
            if (segment->Kind != TSegmentKind::EndJoin && !segment->IsStraight()) return -1;
        }
        if (segment->Kind == TSegmentKind::EndJoin) continue;
        if (m == directPathMaxVertices) return -1;
        out[m++] = segment->Position;
    }
    // z - z is 0 for a number and NaN otherwise: one sum tells whether every height is one (x and
    // y that are not numbers leave a corner's turn undecided, which the triangulation refuses).
    double check = 0.0;
    for (std::int32_t i = 0; i < m; ++i)
        check += out[i].z - out[i].z;
    return check == 0.0 ? m : -1;
}

// The positions of one ring (at least three) triangulated directly into triangles: a fan written
// as it is made for a convex ring, ear clipping for another simple one. False (nothing written)
// when the tessellator must take the ring.
bool AppendGathered(const TVec3d* points, std::int32_t n, TAffineVectorList* triangles) {
    const int turn = ConvexTurn(points, n);
    if (turn == turnUndecided) return false;
    if (turn != 0) {
        // Convex: the fan TriangulateRingInto gives, written as it is made.
        TVec3s* out = Extend(triangles, 3 * (n - 2));
        const TVec3s first = ToSingle(points[0]);
        TVec3s previous = ToSingle(points[turn > 0 ? 1 : n - 1]);
        for (std::int32_t k = 1; k + 1 < n; ++k, out += 3) {
            const TVec3s next = ToSingle(points[turn > 0 ? k + 1 : n - k - 1]);
            out[0] = first;
            out[1] = previous;
            out[2] = next;
            previous = next;
        }
        return true;
    }
    std::int32_t corners[directPathMaxEntries];
    const std::int32_t count = TriangulateRingInto(points, n, corners);
    if (count < 0) return false;
    TVec3s* out = Extend(triangles, count);
    for (std::int32_t k = 0; k < count; ++k)
        out[k] = ToSingle(points[corners[k]]);
    return true;
}

// One ring of straight segments triangulated directly into triangles: what the tessellator
// gives it, without feeding it vertex by vertex. False (nothing written) when the tessellator
// must take it.
bool AppendDirect(const TContour& ring, TAffineVectorList* triangles) {
    TVec3d points[directPathMaxVertices];
    const std::int32_t n = GatherStraightRing(ring, points);
    return n >= 3 && AppendGathered(points, n, triangles);
}

// One set's triangles (odd winding) through the tessellator, appended to triangles, and its
// bands when a band target is given.
void AppendThroughTesselator(const TContours& set, TAffineVectorList* triangles,
                             const TTessellationTarget* band, bool smooth, int placement, double height) {
    std::int32_t count = 0;
    TTesselator tesselator;
    tesselator.BeginPolygon(triangles, count);
    for (int i = 0; i < set.Count; ++i)
        Tessellate(*set.GetContour(i), &tesselator, band, smooth, placement, height);
    tesselator.EndPolygon();
}

// One set's triangles (odd winding) appended to triangles, and its bands when a band target is
// given: directly for the common case of tile pieces, one ring of straight segments without a
// band; through the tessellator otherwise.
void AppendTriangles(const TContours& set, TAffineVectorList* triangles, const TTessellationTarget* band,
                     bool smooth, int placement, double height) {
    if (!band && set.Count == 1 && AppendDirect(*set.GetContour(0), triangles)) return;
    AppendThroughTesselator(set, triangles, band, smooth, placement, height);
}

// The list the triangles of a call are made in: front's vertex list, or a temporary one.
TAffineVectorList* TriangleList(const TTessellationTarget* front,
                                foundation::TOwned<TAffineVectorList>& temporary) {
    if (front && front->Vertices) return front->Vertices;
    temporary.reset(foundation::TBaseObject::New<TAffineVectorList>(nullptr));
    return temporary.get();
}

} // namespace

void Tessellate(const TContours& set, const TTessellationTarget* front, const TTessellationTarget* band,
                bool smooth, int placement, double height, const TTessellationTarget* back) {
    if (!front && !back) {
        for (int i = 0; i < set.Count; ++i)
            Tessellate(*set.GetContour(i), nullptr, band, smooth, placement, height);
        return;
    }
    foundation::TOwned<TAffineVectorList> temporary;
    TAffineVectorList* triangles = TriangleList(front, temporary);
    const std::int32_t first = triangles->Count;
    AppendTriangles(set, triangles, band, smooth, placement, height);
    CompleteFaces(front, back, *triangles, first);
}

void Tessellate(const TContours* const* sets, std::size_t count, const TTessellationTarget* front,
                const TTessellationTarget* band, bool smooth, int placement, double height,
                const TTessellationTarget* back) {
    if (!front && !back) {
        for (std::size_t i = 0; i < count; ++i)
            Tessellate(*sets[i], nullptr, band, smooth, placement, height);
        return;
    }
    foundation::TOwned<TAffineVectorList> temporary;
    TAffineVectorList* triangles = TriangleList(front, temporary);
    const std::int32_t first = triangles->Count;
    // The pieces go a block at a time: first the positions of every piece of the block are read
    // (a short loop whose waits for memory overlap from piece to piece), then the block is
    // triangulated from them. A piece is reached through a chain of objects (the set, its item
    // array, its first ring, the ring's item array, the vertices): while a block is read, each
    // step of the chain is asked for some pieces ahead of the step after it.
    constexpr std::size_t s = prefetchStep;
    constexpr std::size_t block = gatherBlock;
    std::vector<TVec3d> gathered(block * directPathMaxVertices);
    std::int32_t counts[block];
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        for (std::size_t i = start; i < end; ++i) {
            if (i + 5 * s < count) PrefetchList(sets[i + 5 * s]);
            if (i + 4 * s < count) __builtin_prefetch(sets[i + 4 * s]->Items.data());
            if (i + 3 * s < count && sets[i + 3 * s]->Count > 0) PrefetchList(sets[i + 3 * s]->Items[0]);
            if (i + 2 * s < count && sets[i + 2 * s]->Count > 0)
                __builtin_prefetch(sets[i + 2 * s]->GetContour(0)->Items.data());
            if (i + s < count && sets[i + s]->Count > 0) {
                const TContour& next = *sets[i + s]->GetContour(0);
                if (next.IsPacked()) {
                    __builtin_prefetch(next.Packed.data());
                } else {
                    TObject* const* items = next.Items.data();
                    for (int k = 0; k < next.Count; ++k)
                        PrefetchVertex(items[k]);
                }
            }
            const TContours& set = *sets[i];
            counts[i - start] =
                !band && set.Count == 1
                    ? GatherStraightRing(*set.GetContour(0), &gathered[(i - start) * directPathMaxVertices])
                    : -1;
        }
        for (std::size_t i = start; i < end; ++i) {
            const std::int32_t n = counts[i - start];
            if (n >= 3 && AppendGathered(&gathered[(i - start) * directPathMaxVertices], n, triangles))
                continue;
            AppendThroughTesselator(*sets[i], triangles, band, smooth, placement, height);
        }
    }
    // The faces of all the pieces, each list in one sweep.
    CompleteFaces(front, back, *triangles, first);
}

} // namespace geometry
