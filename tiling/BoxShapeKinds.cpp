// The three plan shapes: their corners, the consistency of their dimensions and their wall drags.
#include "tiling/BoxShape.h"

#include "catalogue/UnitsService.h"
#include "foundation/VectorMath.h"
#include "tiling/BoxShapeBox.h"

#include <algorithm>
#include <cmath>

namespace tiling {

using namespace foundation;

namespace {

// The vector operations under the short names the plan code uses.
constexpr auto Add = Vec3dAdd;
constexpr auto Sub = Vec3dSub;
constexpr auto Scale = Vec3dScale;
constexpr auto Dot = Vec3dDot;

// v clamped into [0, high]; a NaN counts as 0.
double ClampLength(double v, double high) {
    // NaN needs its own test: both comparisons are false for it, and it would be returned as it
    // is. With high 2, a v of -1 gives 0 and 3 gives 2.
    if (std::isnan(v) || v < 0) return 0;
    return v > high ? high : v;
}

// Stores a value without notification, only when it differs (no needless journal entry).
void StoreIfDifferent(TBoxShapeParameter* p, double v) {
    // Storing without notification also keeps ParameterChanged from calling itself through its own
    // corrections.
    if (p && !(p->Value == v)) p->StoreValue(v);
}

// Corners given in the outside order; inside boxes take them in the opposite turning order
// (plane k at corner (n - k) mod n).
std::vector<TVec3d> InTurningOrder(std::vector<TVec3d> corners, bool inside) {
    if (!inside) return corners;
    // Plane 0 keeps corner 0 and the rest run backwards: four corners are taken as 0, 3, 2, 1. The
    // modulo is needed for k = 0, where n - k would lie past the end.
    const std::size_t n = corners.size();
    std::vector<TVec3d> turned(n);
    for (std::size_t k = 0; k < n; ++k)
        turned[k] = corners[(n - k) % n];
    return turned;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rectangle

const TShapeLayout& TRectBoxShape::ShapeLayout() {
    // The order of the entries must match the parameter enum and the corner order, since both are
    // addressed by index. The layout is static because each shape keeps only a pointer to it.
    static const TShapeLayout layout{{"B", "A", "D", "C"},
                                     {{nullptr, 230, 2.0, false}, {nullptr, 231, 2.0, false}}};
    return layout;
}

TRectBoxShape::TRectBoxShape() : TBoxShape(&ShapeLayout()) {}

std::vector<TVec3d> TRectBoxShape::CornerPoints(const TVec3d& c, double width, double length, bool inside) {
    // Width 2 and length 2 about the origin give (-1, -1), (1, -1), (1, 1), (-1, 1) before the
    // turning order is applied.
    const double hW = width / 2, hL = length / 2;
    return InTurningOrder(
        {{c.x - hW, c.y - hL, 0}, {c.x + hW, c.y - hL, 0}, {c.x + hW, c.y + hL, 0}, {c.x - hW, c.y + hL, 0}},
        inside);
}

void TRectBoxShape::InitPlanes() {
    // The planes and parameters must exist before ParameterChanged, which reads the values and
    // stores a corner in each plane.
    MakeDefaultPlanesAndParameters();
    ParameterChanged(nullptr);
}

// Width and length are independent, so nothing is solved here. The corners are stored before the
// box rebuilds, because the rebuild works on the planes' positions, and the base class follows
// last with the finished plan.
void TRectBoxShape::ParameterChanged(TBoxShapeParameter* parameter) {
    const std::vector<TVec3d> corners = CornerPoints(Center, Value(pWidth), Value(pLength), Inside());
    for (std::size_t i = 0; i < corners.size(); ++i)
        StoreCorner(static_cast<int>(i), corners[i].x, corners[i].y);
    RebuildBox(Rebuilding);
    TBoxShape::ParameterChanged(parameter);
}

void TRectBoxShape::DrawDimensions(render::TRenderPass& pass) {
    render::T2DRender* r = DimensionRenderer(pass);
    if (!r || PlaneCount() < 4) return;
    // Corner numbers follow the inside order, where 1 to 2 runs along x and 0 to 1 along y.
    DrawDimension(r, 0, 1, 2, pWidth, 0x101, 0.05, +1);
    DrawDimension(r, 1, 0, 1, pLength, 0x101, -0.05, -1);
}

void TRectBoxShape::PlaneMoved(TSimpleBoxPlane* plane) {
    // RebuildBox holds this flag while the box rebuilds; a plane reported as moved in that time
    // must not start another change of the plan.
    if (Rebuilding) return;
    const int index = PlaneIndex(plane);
    if (index < 0 || index > 3 || PlaneCount() != 4) return;
    // Stored back to front, hence 3 - index: planes 0 to 3 are pushed out along -x, +y, +x and -y,
    // in the inside order.
    static const TVec3d directions[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    const TVec3d d = directions[3 - index];
    TBoxShapeParameter* p = Parameter(index % 2 == 0 ? pWidth : pLength);
    if (!p) return;
    const double length = DraggedLength(plane, (index + 3) % 4, d);
    // Shifting the centre by half the growth leaves the opposite wall in place. With width 2,
    // pulling the left wall from x = -1 to -1.5 gives length 2.5 and centre -0.25, so the right
    // wall stays at 1. It must come before StoreValue, as it needs the old value.
    SetCenter(Add(Center, Scale(d, (length - p->Value) / 2)));
    p->StoreValue(length);
    ParameterChanged(nullptr);
}

void TRectBoxShape::DimensionOutput(TObject* target) {
    // A target of another kind is left untouched.
    auto* dims = dynamic_cast<IPlanDimensions*>(target);
    if (!dims) return;
    const std::vector<TVec3d> c = Corners();
    dims->BeginUpdate(2, static_cast<int>(c.size()));
    if (c.size() == 4) {
        // The distance from corner i to the next one, as text; the modulo closes the ring from
        // corner 3 back to 0.
        auto width = [&](std::size_t i) {
            return catalogue::Units().FormatValue(
                std::sqrt(Dot(Sub(c[(i + 1) % 4], c[i]), Sub(c[(i + 1) % 4], c[i]))), true);
        };
        dims->SetDimension(1, c[0], c[3], width(3));
        dims->SetDimension(0, c[3], c[2], width(2));
    }
    OutputCornerTexts(dims);
    dims->EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// L shape

const TShapeLayout& TGBoxShape::ShapeLayout() {
    // The defaults already fit together: BC + DE = AF and CD + EF = AB, that is 1 + 1 = 2.
    static const TShapeLayout layout{{"B", "A", "F", "E", "D", "C"},
                                     {{"AF", 0, 2, false},
                                      {"AB", 0, 2, false},
                                      {"BC", 0, 1, false},
                                      {"DE", 0, 1, false},
                                      {"CD", 0, 1, false},
                                      {"EF", 0, 1, false}}};
    return layout;
}

TGBoxShape::TGBoxShape() : TBoxShape(&ShapeLayout()) {}

// DE and CD, the size of the notch, lead, and BC and EF take what is left, so whatever was in BC
// and EF is overwritten. AF 2 with DE 3 gives DE 2 and BC 0. A negative AF or AB counts as 0 here
// but is returned unchanged.
TGBoxShape::TDimensions TGBoxShape::Resolve(TDimensions d) {
    const double hF = std::max(d.AF * 0.5, 0.0), hB = std::max(d.AB * 0.5, 0.0);
    d.DE = ClampLength(d.DE, 2 * hF);
    d.CD = ClampLength(d.CD, 2 * hB);
    d.BC = 2 * hF - d.DE;
    d.EF = 2 * hB - d.CD;
    return d;
}

std::vector<TVec3d> TGBoxShape::CornerPoints(const TVec3d& c, const TDimensions& d, bool inside) {
    // The notch sits at high x and low y. The defaults about the origin give (-1, -1), (0, -1),
    // (0, 0), (1, 0), (1, 1), (-1, 1). BC and EF are not read, so the caller resolves the
    // dimensions first.
    const double hF = std::max(d.AF * 0.5, 0.0), hB = std::max(d.AB * 0.5, 0.0);
    return InTurningOrder({{c.x - hF, c.y - hB, 0},
                           {c.x + hF - d.DE, c.y - hB, 0},
                           {c.x + hF - d.DE, c.y - hB + d.CD, 0},
                           {c.x + hF, c.y - hB + d.CD, 0},
                           {c.x + hF, c.y + hB, 0},
                           {c.x - hF, c.y + hB, 0}},
                          inside);
}

TGBoxShape::TDimensions TGBoxShape::Dimensions() const {
    TDimensions d;
    d.AF = Value(pAF);
    d.AB = Value(pAB);
    d.BC = Value(pBC);
    d.DE = Value(pDE);
    d.CD = Value(pCD);
    d.EF = Value(pEF);
    return d;
}

void TGBoxShape::InitPlanes() {
    MakeDefaultPlanesAndParameters();
    ParameterChanged(nullptr);
}

// DE and CD are what the corners are built from, so edits of BC and EF are first turned into edits
// of those. With AF 2, setting BC to 0.5 sets DE to 1.5, and the nested call for DE places the
// plan.
void TGBoxShape::ParameterChanged(TBoxShapeParameter* parameter) {
    const int index = parameter ? parameter->Index() : -1;
    // An edit of BC or EF moves its partner, whose own notification places the corners. When the
    // partner has the value already (nothing would follow), the plan is placed here.
    if (index == pBC && Parameter(pDE)) {
        TBoxShapeParameter* de = Parameter(pDE);
        const double before = de->Value;
        de->SetValue(Value(pAF) - Value(pBC));
        // Tested after SetValue: a changed partner means the nested call has done the work, and
        // going on would repeat it.
        if (!(de->Value == before)) return;
    } else if (index == pEF && Parameter(pCD)) {
        TBoxShapeParameter* cd = Parameter(pCD);
        const double before = cd->Value;
        cd->SetValue(Value(pAB) - Value(pEF));
        if (!(cd->Value == before)) return;
    }
    const TDimensions d = Resolve(Dimensions());
    // AF and AB need no storing, since Resolve leaves them as they are.
    StoreIfDifferent(Parameter(pBC), d.BC);
    StoreIfDifferent(Parameter(pDE), d.DE);
    StoreIfDifferent(Parameter(pCD), d.CD);
    StoreIfDifferent(Parameter(pEF), d.EF);
    const std::vector<TVec3d> corners = CornerPoints(Center, d, Inside());
    for (std::size_t i = 0; i < corners.size(); ++i)
        StoreCorner(static_cast<int>(i), corners[i].x, corners[i].y);
    RebuildBox(Rebuilding);
    TBoxShape::ParameterChanged(parameter);
}

void TGBoxShape::DrawDimensions(render::TRenderPass& pass) {
    render::T2DRender* r = DimensionRenderer(pass);
    if (!r || PlaneCount() < 6) return;
    DrawDimension(r, 1, 0, 1, pAB, 0x101, -0.05, -1);
    DrawDimension(r, 0, 1, 2, pAF, 0x101, 0.05, +1);
    DrawDimension(r, 1, 2, 3, pEF, 0x101, 0.05, +1);
    DrawDimension(r, 0, 5, 0, pBC, 0x101, -0.05, -1);
    // DE and CD share corners 3 and 5, the two ends of the notch, which lie diagonally apart in
    // the inside order. The horizontal kind measures their x distance and the vertical kind their
    // y distance.
    DrawDimension(r, 0, 3, 5, pDE, 0x100, -0.05, -1);
    DrawDimension(r, 1, 3, 5, pCD, 0x001, 0.05, +1);
}

void TGBoxShape::DependentParameters(TBoxShapeParameter* parameter,
                                     std::vector<std::pair<std::int32_t, std::int32_t>>& list) {
    const int index = parameter ? parameter->Index() : -1;
    int partner = -1;
    // Partners add up to one outer side, BC with DE to AF and CD with EF to AB, so one cannot
    // change alone while that side stays. For the outer sides nothing is appended.
    switch (index) {
    case pBC: partner = pDE; break;
    case pDE: partner = pBC; break;
    case pCD: partner = pEF; break;
    case pEF: partner = pCD; break;
    default: return;
    }
    list.emplace_back(cmBoxDimensions, partner);
}

TBoxShapeParameter* TGBoxShape::PlaneParameter(int index) {
    // Plane k runs from corner k to the next, so the outside table follows the corners round. The
    // inside order runs the other way, which makes its table the same one reversed.
    static const int outside[6] = {pBC, pCD, pDE, pEF, pAF, pAB};
    static const int inside[6] = {pAB, pAF, pEF, pDE, pCD, pBC};
    if (index < 0 || index > 5) return nullptr;
    return Parameter(Inside() ? inside[index] : outside[index]);
}

void TGBoxShape::PlaneMoved(TSimpleBoxPlane* plane) {
    if (Rebuilding) return;
    const int index = PlaneIndex(plane);
    if (index < 0 || index > 5 || PlaneCount() != 6) return;
    // One row per plane, in the inside order. Reference is the plane whose corner the length is
    // measured from, across the room. ShiftCentre is set where an outer side changes, to hold the
    // opposite wall, and Adjusted names a notch dimension that has to grow with that side.
    struct TWallDrag {
        TVec3d Direction;
        int Reference;
        int Parameter;
        bool ShiftCentre;
        int Adjusted; // -1: none
    };
    static const TWallDrag drags[6] = {
        {{-1, 0, 0}, 2, pAF, true, -1},  {{0, 1, 0}, 0, pAB, true, -1},  {{1, 0, 0}, 0, pAF, true, pDE},
        {{0, -1, 0}, 1, pEF, false, -1}, {{1, 0, 0}, 0, pBC, false, -1}, {{0, -1, 0}, 1, pAB, true, pCD},
    };
    const TWallDrag& drag = drags[index];
    TBoxShapeParameter* p = Parameter(drag.Parameter);
    if (!p) return;
    const double length = DraggedLength(plane, drag.Reference, drag.Direction);
    const double old = p->Value;
    if (drag.ShiftCentre) SetCenter(Add(Center, Scale(drag.Direction, (length - old) / 2)));
    // Moving the wall beside the notch should change the notch and not the far part of the room.
    // When AF goes from 2 to 2.5, DE goes from 1 to 1.5 first, and BC ends at 1 again.
    if (drag.Adjusted >= 0)
        if (TBoxShapeParameter* also = Parameter(drag.Adjusted)) also->SetValue(also->Value + length - old);
    p->SetValue(length);
    // Places the plan even if SetValue had nothing to change, so a wall whose length snaps back to
    // the old value returns to its computed corner.
    ParameterChanged(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Skewed corner

const TShapeLayout& TSkewBoxShape::ShapeLayout() {
    // The last three are lockable, which Dimensions relies on to read their locks. The default CD
    // is the square root of 2, the diagonal over the legs AE - BC = 1 and AB - DE = 1.
    static const TShapeLayout layout{{"B", "A", "E", "D", "C"},
                                     {{"AE", 0, 2, false},
                                      {"AB", 0, 2, false},
                                      {"BC", 0, 1, true},
                                      {"CD", 0, 1.4142135623730951, true},
                                      {"DE", 0, 1, true}}};
    return layout;
}

TSkewBoxShape::TSkewBoxShape() : TBoxShape(&ShapeLayout()) {}

// The skewed side is the hypotenuse over the legs AE - BC and AB - DE, and the branches pick which
// dimension gives way for that. An unlocked CD gives way first. Results go straight into d, and X
// and Y are worked out afresh at each call, so the order of assignments matters. With changed = -1
// only the limits before and after the switch apply.
void TSkewBoxShape::Solve(int changed, TDimensions& d) {
    double& AE = d.AE;
    double& AB = d.AB;
    double& BC = d.BC;
    double& CD = d.CD;
    double& DE = d.DE;
    // Work values: no negative length, the skewed side no longer than the plan's diagonal.
    if (AE < 0) AE = 0;
    if (AB < 0) AB = 0;
    if (BC < 0) BC = 0;
    if (DE < 0) DE = 0;
    if (CD < 0)
        CD = 0;
    else if (CD > std::sqrt(AE * AE + AB * AB))
        CD = std::sqrt(AE * AE + AB * AB);
    auto X = [&] { return AE - BC; };
    auto Y = [&] { return AB - DE; };
    // The leg that completes a skewed side of length CD beside a leg a.
    auto root = [&](double a) { return std::sqrt(CD * CD - a * a); };
    auto hypot = [&] { return std::sqrt(Y() * Y() + X() * X()); };
    const bool bcLocked = d.BCLocked, cdLocked = d.CDLocked, deLocked = d.DELocked;

    switch (changed) {
    case pAE:
        // With CD free, AE 3 beside BC 1, AB 2 and DE 1 has legs 2 and 1, so CD becomes about
        // 2.236. A BC longer than AE cannot fit, so BC is shortened, or AE is raised if BC is
        // locked.
        if (!cdLocked) {
            if (BC <= AE)
                CD = hypot();
            else if (!bcLocked)
                BC = AE;
            else
                AE = BC;
        } else if (AE <= BC + CD && BC <= AE) {
            if (!bcLocked) {
                // CD is locked, so Y is kept and BC takes the change: CD 1.4142 and Y 1 need a leg
                // of 1, and AE 1.5 gives BC 0.5. If AE is shorter than that leg, even BC 0 does
                // not fit and another dimension has to move.
                const double ry = root(Y());
                if (AE >= ry) {
                    BC = AE - ry;
                } else if (deLocked) {
                    AE = ry;
                    BC = 0;
                } else {
                    const double rx = root(X());
                    if (AB >= rx) {
                        DE = AB - rx;
                    } else {
                        AB = rx;
                        DE = 0;
                    }
                }
            } else if (deLocked) {
                // All three lockable sides are fixed, which leaves one possible AE, so the edit is
                // replaced by it.
                AE = root(Y()) + BC;
            } else {
                DE = AB - root(X());
            }
        } else if (AE <= BC + CD) { // BC beyond AE
            if (!bcLocked)
                BC = AE;
            else
                AE = BC;
        } else { // AE beyond BC + CD
            if (!bcLocked) {
                // The skewed side keeps its length: BC takes the rest of AE beside the leg that
                // completes CD (AE edits keep Y).
                BC = AE - root(Y());
            } else if (deLocked) {
                AE = root(Y()) + BC;
            } else {
                // The furthest AE can reach with BC and CD fixed: the skewed side lies flat along
                // x, so its y leg is 0 and DE equals AB.
                AE = BC + CD;
                DE = AB;
            }
        }
        break;
    // Mirrors the AE case with DE in the place of BC: a free CD follows, then a free DE, then a
    // free BC, and with all three locked AB itself is set back.
    case pAB:
        if (!cdLocked) {
            if (AB >= DE)
                CD = hypot();
            else if (deLocked)
                AB = DE;
            else
                DE = AB;
        } else if (AB <= DE + CD && AB >= DE) {
            if (deLocked) {
                if (!bcLocked)
                    BC = AE - root(Y());
                else
                    AB = root(X()) + DE;
            } else {
                // With CD 1.4142 and X 1 the y leg is 1, so AB 1.5 gives DE 0.5. An AB shorter
                // than the leg leaves no room for DE, and BC is tried next.
                const double rx = root(X());
                if (AB >= rx) {
                    DE = AB - rx;
                } else if (!bcLocked) {
                    const double ry = root(Y());
                    if (AE >= ry) {
                        BC = AE - ry;
                    } else {
                        AE = ry;
                        BC = 0;
                    }
                } else {
                    AB = rx;
                    DE = 0;
                }
            }
        } else if (AB <= DE + CD) { // AB below DE
            if (deLocked)
                AB = DE;
            else
                DE = AB;
        } else { // AB beyond DE + CD
            if (!deLocked) {
                DE = AB - root(X()); // the same rule as for AE (AB edits keep X)
            } else if (!bcLocked) {
                // The furthest AB can reach with DE and CD fixed: the skewed side stands along y,
                // so BC takes all of AE.
                AB = DE + CD;
                BC = AE;
            } else {
                AB = root(X()) + DE;
            }
        }
        break;
    case pBC:
        // BC cannot pass the side it lies on. Then CD gives way if free; otherwise the y leg
        // changes, through AB when DE is locked and through DE when it is not.
        if (BC > AE) BC = AE;
        if (!cdLocked)
            CD = hypot();
        else if (deLocked)
            AB = root(X()) + DE;
        else
            DE = AB - root(X());
        break;
    case pCD:
        if (CD != 0) {
            // Scales both legs alike, so the skewed wall keeps its direction. From legs 1 and 1,
            // CD 0.7071 gives r = 0.5, and BC and DE become 1.5. When both legs are 0 the products
            // are NaN, which the tests at the end catch.
            const double r = CD / hypot();
            if (!bcLocked) {
                if (deLocked) {
                    BC = AE - root(Y());
                } else {
                    const double x = X(), y = Y();
                    BC = AE - x * r;
                    DE = AB - y * r;
                }
            } else if (deLocked) {
                // BC and DE are locked, so the outer sides take the scaled legs: in the same
                // example AE and AB both become 1.5.
                const double x = X(), y = Y();
                AE = x * r + BC;
                AB = y * r + DE;
            } else {
                // Only DE is free here, so the x leg stays and the direction of the wall changes
                // with CD.
                DE = AB - root(X());
            }
        }
        break;
    case pDE:
        // The counterpart of the BC case: DE is held within AB, then CD, BC or AE gives way, in
        // that order.
        if (AB < DE) DE = AB;
        if (!cdLocked)
            CD = hypot();
        else if (!bcLocked)
            BC = AE - root(Y());
        else
            AE = root(Y()) + BC;
        break;
    default: break;
    }

    // Impossible combinations (a square root of a negative number) end in 0.
    if (std::isnan(BC)) BC = 0;
    if (std::isnan(CD)) CD = 0;
    if (std::isnan(DE)) DE = 0;
    // AE and AB come after BC and DE, whose NaN is already 0 by now, so the value they fall back
    // to is a number.
    if (std::isnan(AE)) AE = BC;
    if (std::isnan(AB)) AB = DE;
    // Lengths are never negative (and never infinite).
    for (double* v : {&AE, &AB, &BC, &CD, &DE})
        if (!(*v >= 0) || std::isinf(*v)) *v = 0;
}

std::vector<TVec3d> TSkewBoxShape::CornerPoints(const TVec3d& c, const TDimensions& d, bool inside) {
    // The defaults about the origin give (-1, -1), (0, -1), (1, 0), (1, 1), (-1, 1). CD is not
    // read: it is only the distance between the second and third corners, so it is right only
    // after Solve.
    const double hE = std::max(d.AE / 2, 0.0), hB = std::max(d.AB / 2, 0.0);
    return InTurningOrder({{c.x - hE, c.y - hB, 0},
                           {c.x - hE + d.BC, c.y - hB, 0},
                           {c.x + hE, c.y + hB - d.DE, 0},
                           {c.x + hE, c.y + hB, 0},
                           {c.x - hE, c.y + hB, 0}},
                          inside);
}

TSkewBoxShape::TDimensions TSkewBoxShape::Dimensions() const {
    TDimensions d;
    d.AE = Value(pAE);
    d.AB = Value(pAB);
    d.BC = Value(pBC);
    d.CD = Value(pCD);
    d.DE = Value(pDE);
    auto locked = [&](int index) {
        // A missing or plain parameter fails the cast and counts as unlocked.
        auto* p = dynamic_cast<TBoxShapeLockedParameter*>(Parameter(index));
        return p && p->Locked != 0;
    };
    d.BCLocked = locked(pBC);
    d.CDLocked = locked(pCD);
    d.DELocked = locked(pDE);
    return d;
}

void TSkewBoxShape::InitPlanes() {
    MakeDefaultPlanesAndParameters();
    ParameterChanged(nullptr);
}

// Solves on a copy and then stores all five values without notification, so one edit leads to one
// rebuild. The index of the parameter tells Solve which value to hold on to.
void TSkewBoxShape::ParameterChanged(TBoxShapeParameter* parameter) {
    TDimensions d = Dimensions();
    Solve(parameter ? parameter->Index() : -1, d);
    StoreIfDifferent(Parameter(pAE), d.AE);
    StoreIfDifferent(Parameter(pAB), d.AB);
    StoreIfDifferent(Parameter(pBC), d.BC);
    StoreIfDifferent(Parameter(pCD), d.CD);
    StoreIfDifferent(Parameter(pDE), d.DE);
    const std::vector<TVec3d> corners = CornerPoints(Center, d, Inside());
    for (std::size_t i = 0; i < corners.size(); ++i)
        StoreCorner(static_cast<int>(i), corners[i].x, corners[i].y);
    RebuildBox(Rebuilding);
    TBoxShape::ParameterChanged(parameter);
}

void TSkewBoxShape::DrawDimensions(render::TRenderPass& pass) {
    render::T2DRender* r = DimensionRenderer(pass);
    if (!r || PlaneCount() < 5) return;
    DrawDimension(r, 1, 0, 1, pAB, 0x101, -0.05, -1);
    DrawDimension(r, 0, 1, 2, pAE, 0x101, 0.05, +1);
    DrawDimension(r, 1, 2, 3, pDE, 0x101, 0.05, +1);
    // The skewed wall follows neither axis, so its line is drawn aligned with its two corners.
    DrawDimension(r, 2, 3, 4, pCD, 0x101, -0.05, -1);
    DrawDimension(r, 0, 4, 0, pBC, 0x101, -0.05, -1);
}

TBoxShapeParameter* TSkewBoxShape::PlaneParameter(int index) {
    static const int outside[5] = {pBC, pCD, pDE, pAE, pAB};
    static const int inside[5] = {pAB, pAE, pDE, pCD, pBC};
    if (index < 0 || index > 4) return nullptr;
    return Parameter(Inside() ? inside[index] : outside[index]);
}

void TSkewBoxShape::PlaneMoved(TSimpleBoxPlane* plane) {
    if (Rebuilding) return;
    const int index = PlaneIndex(plane);
    if (index < 0 || index > 4 || PlaneCount() != 5) return;
    // Directions and parameters below are indexed by b, the wall number in the outside order, but
    // references by the plane index itself. Plane 3 gives b = 1, the skewed wall, whose table
    // entries are only fillers.
    const int b = 4 - index;
    if (b != 1) {
        static const TVec3d directions[5] = {{0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
        static const int references[5] = {2, 0, 0, 0, 1};
        static const int parameters[5] = {pAB, -1, pAE, pAB, pAE};
        TBoxShapeParameter* p = Parameter(parameters[b]);
        if (!p) return;
        const TVec3d d = directions[b];
        const double length = DraggedLength(plane, references[index], d);
        SetCenter(Add(Center, Scale(d, (length - p->Value) / 2)));
        p->SetValue(length);
        // Passes p and not nil, so that Solve treats the dragged side as the edited one, also when
        // SetValue left the value as it was.
        ParameterChanged(p);
        return;
    }
    // The skewed wall: moved along its normal, it keeps its direction; its ends slide along the
    // walls beside it.
    TBoxShapeParameter* cd = Parameter(pCD);
    if (!cd) return;
    // The dragged plane's own position no longer marks the old start of the wall, so that start is
    // rebuilt from the corner before it, DE further down. The other end is the next plane's
    // corner.
    TVec3d s = Add(Corner((index + 4) % 5), {0, -Value(pDE), 0});
    TVec3d t = Corner((index + 1) % 5);
    const TVec3d st = Sub(s, t);
    TVec3d n{st.y, -st.x, 0};
    const double len = std::sqrt(Dot(n, n));
    // A wall of no length has no normal; n then stays zero and so does the movement, without a
    // division by zero.
    if (len > 0) n = Scale(n, 1 / len);
    const TVec3d m = Scale(n, Dot(n, Sub(PlanePosition(plane), s)));
    t.x += m.x;
    s.y += m.y;
    const TVec3d side = Sub(s, t);
    // Stored silently, so the call below is the one that solves the plan. It takes only the new
    // length from here: BC, DE or the outer sides come from Solve and the locks, not from s and t.
    cd->StoreValue(std::sqrt(Dot(side, side)));
    ParameterChanged(cd);
}

} // namespace tiling
