// Random operand pairs from bytes fed to the boolean operations. Garbage rings (any coordinates,
// crossing themselves) must never crash; operands that are valid regions by construction must give
// valid regions (winding number 0 or 1 everywhere, no crossing edges) whose areas satisfy
// area(A + B) + area(A * B) = area(A) + area(B); the self-intersection pass (their rings do not
// cross themselves) and keeping the second operand loaded change nothing,
// also through the contour model's session and its quick results. Operands with arc and spline
// pieces satisfy the same area identity (their areas taken on dense polylines) and keep curves in
// their results; garbage curves never crash.
#include "geometry/BooleanEngine.h"
#include "geometry/Contours.h"
#include "tests/geometry/CurveTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

using namespace geometry;

namespace {

using Ring = std::vector<TPoint2d>;
using Region = std::vector<Ring>;

class Bytes {
public:
    Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    std::uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
    double Unit() { return Byte() / 255.0; }
    double Raw() {
        double v = 0;
        if (i_ + sizeof v <= n_) {
            std::memcpy(&v, d_ + i_, sizeof v);
            i_ += sizeof v;
        }
        return v;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t i_ = 0;
};

double Area(const Ring& r) {
    double s = 0;
    for (std::size_t i = 0; i < r.size(); ++i)
        s += (r[i].x + r[(i + 1) % r.size()].x) * (r[(i + 1) % r.size()].y - r[i].y);
    return s / 2;
}

// A valid region: a grid rectangle, a rotated rectangle, a star polygon, or a rectangle with a hole.
Region ValidOperand(Bytes& b) {
    const int kind = b.Byte() % 6;
    auto gridRect = [&] {
        const double x0 = b.Byte() % 6, y0 = b.Byte() % 6;
        const double x1 = x0 + 1 + b.Byte() % 4, y1 = y0 + 1 + b.Byte() % 4;
        return Ring{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    auto star = [&](double cx, double cy, double radius) {
        const int n = 4 + b.Byte() % 10;
        Ring r;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * (i + 0.8 * b.Unit()) / n;
            const double rr = radius * (0.3 + 0.7 * b.Unit());
            r.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        return r;
    };
    switch (kind) {
    case 0: return {gridRect()};
    case 1: {
        const double a = b.Unit() * std::numbers::pi, c = std::cos(a), s = std::sin(a);
        const double cx = 1 + 4 * b.Unit(), cy = 1 + 4 * b.Unit(), w = 0.2 + 2 * b.Unit(),
                     h = 0.2 + 2 * b.Unit();
        Ring r;
        for (auto [u, v] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
            r.push_back({cx + c * u - s * v, cy + s * u + c * v});
        return {r};
    }
    case 2: return {star(1 + 4 * b.Unit(), 1 + 4 * b.Unit(), 0.3 + 2 * b.Unit())};
    case 4: { // two rectangles touching at a corner
        Ring r = gridRect();
        const double x = r[2].x, y = r[2].y, w = 1 + b.Byte() % 3, h = 1 + b.Byte() % 3;
        return {r, Ring{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    }
    case 5: { // two rectangles sharing a whole edge
        Ring r = gridRect();
        const double x = r[1].x, y0 = r[1].y, y1 = r[2].y, w = 1 + b.Byte() % 3;
        return {r, Ring{{x, y0}, {x + w, y0}, {x + w, y1}, {x, y1}}};
    }
    default: {
        Ring outer = gridRect();
        const double w = outer[1].x - outer[0].x, h = outer[2].y - outer[1].y;
        Ring hole = star(outer[0].x + w / 2, outer[0].y + h / 2, 0.45 * std::min(w, h));
        std::reverse(hole.begin(), hole.end());
        return {outer, hole};
    }
    }
}

Region GarbageOperand(Bytes& b) {
    Region region(1 + b.Byte() % 3);
    for (Ring& r : region) {
        const int n = b.Byte() % 12;
        for (int i = 0; i < n; ++i) {
            if (b.Byte() & 1)
                r.push_back({b.Raw(), b.Raw()});
            else
                r.push_back({double(b.Byte() % 8), double(b.Byte() % 8)});
        }
    }
    return region;
}

TBooleanResult Run(const Region& a, const Region& b, TBooleanOperation op, bool self) {
    static TBooleanEngine engine;
    engine.Clear();
    for (int operand = 0; operand < 2; ++operand)
        for (const Ring& r : operand == 0 ? a : b)
            engine.AddRing(operand, r);
    TBooleanResult result;
    engine.Execute(op, 0, self, result);
    return result;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Two results alike, vertex for vertex.
void CheckSame(const TBooleanResult& x, const TBooleanResult& y) {
    Check(x.rings.size() == y.rings.size() && x.vertices.size() == y.vertices.size());
    for (std::size_t i = 0; i < x.vertices.size(); ++i)
        Check(x.vertices[i].x == y.vertices[i].x && x.vertices[i].y == y.vertices[i].y);
}

// The same operation with the second operand kept loaded: exactly the same result.
void CheckKept(const Region& a, const Region& b, TBooleanOperation op, const TBooleanResult& fresh) {
    static TBooleanEngine engine;
    engine.Clear();
    for (const Ring& r : b)
        engine.AddRing(TBooleanEngine::kB, r);
    engine.KeepLoaded();
    for (int round = 0; round < 2; ++round) {
        engine.Clear();
        for (const Ring& r : a)
            engine.AddRing(TBooleanEngine::kA, r);
        engine.AppendKept(0);
        TBooleanResult kept;
        engine.Execute(op, 0, false, kept);
        CheckSame(kept, fresh);
    }
}

// The kept operand's quick answer for one counter-clockwise ring clear of its boundary: inside
// means the intersection is the whole ring, outside that it is empty.
void CheckQuickAnswer(const Region& a, const Region& b, double areaA, double areaAnd, double tol) {
    int rings = 0;
    for (const Ring& r : a)
        rings += r.empty() ? 0 : 1;
    if (rings != 1 || !(areaA > 0)) return;
    static TBooleanEngine engine;
    engine.Clear();
    for (const Ring& r : b)
        engine.AddRing(TBooleanEngine::kB, r);
    engine.KeepLoaded();
    engine.Clear();
    for (const Ring& r : a)
        engine.AddRing(TBooleanEngine::kA, r);
    engine.AppendKept(0);
    bool inside = false;
    if (!engine.RingClearOfKept(inside)) return;
    Check(inside ? std::fabs(areaAnd - areaA) <= tol : std::fabs(areaAnd) <= tol);
}

foundation::TOwned<TContours> ToSet(const Region& region) {
    foundation::TOwned<TContours> set(foundation::TBaseObject::New<TSimpleContours>(nullptr));
    for (const Ring& r : region) {
        TContour* ring = set->AddContour();
        for (const TPoint2d& p : r)
            ring->AddPoint<TContourLineSegment>()->Position = {p.x, p.y, 0};
    }
    return set;
}

void CheckSameSets(const TContours& got, const TContours& want) {
    Check(got.Count == want.Count);
    for (int i = 0; i < got.Count; ++i) {
        const TContour* x = got.GetContour(i);
        const TContour* y = want.GetContour(i);
        Check(x->Count == y->Count);
        for (int k = 0; k < x->Count; ++k) {
            const TContourPoint* p = x->GetPoint(k);
            const TContourPoint* q = y->GetPoint(k);
            Check(p->Position.x == q->Position.x && p->Position.y == q->Position.y);
            Check(static_cast<const TContourSegment*>(p)->Mark ==
                  static_cast<const TContourSegment*>(q)->Mark);
        }
    }
}

// A session keeping the second operand, and BooleanOp and ApplyBooleanOp repeating it (which keep
// it loaded), give what the plain BooleanOp gives, vertex for vertex (quick results included).
void CheckSession(const Region& a, const Region& c) {
    const foundation::TOwned<TContours> sa = ToSet(a), sc = ToSet(c);
    TBooleanSession session(*sc);
    for (auto op : {TBooleanOperation::AND, TBooleanOperation::SUB}) {
        const bool keep = KeepRepeatedOperands(false);
        const foundation::TOwned<TContours> want(sa->BooleanOp(op, sc.get()));
        KeepRepeatedOperands(keep);
        const foundation::TOwned<TContours> got(session.Apply(*sa, op));
        CheckSameSets(*got, *want);
        for (int round = 0; round < 3; ++round) {
            const foundation::TOwned<TContours> repeated(sa->BooleanOp(op, sc.get()));
            CheckSameSets(*repeated, *want);
        }
        const foundation::TOwned<TContours> applied = ToSet(a);
        applied->ApplyBooleanOp(op, sc.get());
        CheckSameSets(*applied, *want);
    }
}

void CheckValid(const TBooleanResult& r, Bytes& b) {
    Check(!r.HasCrossingEdges());
    for (int k = 0; k < 16; ++k) {
        const int w = r.Winding({-0.5 + 11 * b.Unit() + 1e-3, -0.5 + 11 * b.Unit() + 2e-3});
        Check(w == 0 || w == 1);
    }
}

// A curved operand: a circle of four arcs or four splines, or a rectangle whose top is an arc. The
// second of two curved operands is moved and grown a little, so that the two do not run along
// each other (curves touching along their length are not a case the identity is checked on).
foundation::TOwned<TContours> CurvedOperand(Bytes& b, double shift = 0.0) {
    foundation::TOwned<TContours> set(foundation::TBaseObject::New<TSimpleContours>(nullptr));
    const TVec3d c{1 + 4 * b.Unit() + shift, 1 + 4 * b.Unit() + 0.61 * shift, 0};
    const double r = (0.3 + 2 * b.Unit()) * (1 + shift), phase = 2 * std::numbers::pi * b.Unit() + shift;
    switch (b.Byte() % 3) {
    case 0: curvetest::AddArcCircle(set.get(), c, r, phase); break;
    case 1: curvetest::AddSplineCircle(set.get(), c, r, phase); break;
    default: {
        TContour* ring = set->AddContour();
        const double h = 0.2 + 2 * b.Unit();
        ring->AddPoint<TContourLineSegment>()->Position = {c.x - r, c.y - h, 0};
        ring->AddPoint<TContourLineSegment>()->Position = {c.x + r, c.y - h, 0};
        curvetest::AddArc(ring, c, r, 0, std::numbers::pi);
        ring->AddPoint<TContourLineSegment>()->Position = {c.x - r, c.y, 0};
        break;
    }
    }
    return set;
}

// Curves of any values, as a damaged file may hold them: any result, no crash.
foundation::TOwned<TContours> GarbageCurves(Bytes& b) {
    foundation::TOwned<TContours> set(foundation::TBaseObject::New<TSimpleContours>(nullptr));
    TContour* ring = set->AddContour();
    const int n = b.Byte() % 6;
    for (int i = 0; i < n; ++i) {
        if (b.Byte() & 1) {
            auto* s = ring->AddPoint<TContourSplineSegment>();
            s->Position = {b.Raw(), b.Raw(), 0};
            s->StartSlope->Position = {b.Raw(), double(b.Byte() % 5), 0};
            s->ExitSlope->Position = {double(b.Byte() % 5), b.Raw(), 0};
        } else {
            auto* a = ring->AddPoint<TContourArcSegment>();
            a->Position = {double(b.Byte() % 8), double(b.Byte() % 8), 0};
            a->Arc->Elliptic = b.Byte() & 1;
            a->Arc->Centre = {b.Raw(), double(b.Byte() % 8), 0};
            a->Arc->RadiusX = b.Raw();
            a->Arc->RadiusY = double(b.Byte() % 4);
            a->Arc->StartAngle = b.Raw();
            a->Arc->MiddleAngle = b.Unit() * 7;
            a->Arc->EndAngle = b.Unit() * 7;
            a->Arc->UpdatePoints();
        }
        if (auto* s = dynamic_cast<TContourSplineSegment*>(ring->LastPoint()))
            s->Subdivisions = 1 + b.Byte() % 12;
    }
    for (int i = 0; i < ring->Count; ++i)
        if (auto* s = dynamic_cast<TContourSplineSegment*>(ring->GetPoint(i))) s->RecomputeCoefficients();
    return set;
}

double DenseArea(TContours& set) {
    curvetest::Subdivide(set, 400);
    return curvetest::PolylineArea(set);
}

// area(A + B) + area(A * B) = area(A) + area(B) with curved pieces, the areas on dense polylines.
void CheckCurved(Bytes& b, const Region& straight) {
    foundation::TOwned<TContours> a = CurvedOperand(b);
    foundation::TOwned<TContours> c = (b.Byte() & 1) ? CurvedOperand(b, 0.137) : ToSet(straight);
    foundation::TOwned<TContours> sum(a->BooleanOp(TBooleanOperation::ADD, c.get()));
    foundation::TOwned<TContours> common(a->BooleanOp(TBooleanOperation::AND, c.get()));
    const int kept = curvetest::CurvedPieces(*sum) + curvetest::CurvedPieces(*common);
    const double areaA = DenseArea(*a), areaC = DenseArea(*c);
    const double tol = 1e-4 * (1 + areaA + areaC);
    const double areaSum = DenseArea(*sum), areaCommon = DenseArea(*common);
    Check(std::fabs(areaSum + areaCommon - areaA - areaC) <= tol);
    Check(kept > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes b(data, size);
    const std::uint8_t mode = b.Byte();
    if ((mode & 9) == 9) {
        foundation::TOwned<TContours> a = GarbageCurves(b), c = GarbageCurves(b);
        for (auto op : {TBooleanOperation::ADD, TBooleanOperation::SUB, TBooleanOperation::AND})
            foundation::TOwned<TContours>(a->BooleanOp(op, c.get()));
        return 0;
    }
    if (mode & 1) {
        const Region a = GarbageOperand(b), c = GarbageOperand(b);
        const auto op = static_cast<TBooleanOperation>(b.Byte() % 6);
        const TBooleanResult r = Run(a, c, op, (mode & 2) != 0);
        if (!(mode & 2)) CheckKept(a, c, op, r);
        if (mode & 4) CheckSession(a, c);
        return 0;
    }
    const Region a = ValidOperand(b), c = ValidOperand(b);
    double areaA = 0, areaB = 0;
    for (const Ring& r : a)
        areaA += Area(r);
    for (const Ring& r : c)
        areaB += Area(r);
    double areas[4];
    for (int op = 0; op < 4; ++op) {
        const TBooleanResult r = Run(a, c, static_cast<TBooleanOperation>(op), false);
        CheckValid(r, b);
        CheckKept(a, c, static_cast<TBooleanOperation>(op), r);
        CheckSame(r, Run(a, c, static_cast<TBooleanOperation>(op), true));
        areas[op] = r.TotalArea();
    }
    const double tol = 1e-8 * (1 + areaA + areaB);
    Check(std::fabs(areas[0] + areas[2] - areaA - areaB) <= tol);
    Check(std::fabs(areas[3] - (areas[0] - areas[2])) <= tol);
    Check(std::fabs(areas[1] - (areaA - areas[2])) <= tol);
    CheckQuickAnswer(a, c, areaA, areas[2], tol);
    CheckSession(a, c);
    if (mode & 8) CheckCurved(b, c);
    return 0;
}
