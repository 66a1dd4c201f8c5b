/*
 * Turns the world points that snap sources offer into at most one point, one x and one y
 * candidate, and moves a picked point onto them. The add routines and callbacks lead to add, which
 * measures an offer on the screen and lets it compete for its slot. Winners are stored in the
 * working frame, so SnapPoint takes the picked point there before applying them. Offers must
 * therefore come before SnapPoint.
 */
#include "scene/SnapCandidates.h"

#include "foundation/Matrices.h"
#include "render/RenderContext.h"

#include <cmath>

namespace scene {

using namespace foundation;

int SnapKindPriority(std::uint8_t kind) {
    static constexpr int priorities[9] = {10, 10, 4, 8, 8, 2, 0, 0, 6};
    return kind < 9 ? priorities[kind] : 0;
}

void TSnapDistance::Apply(TVec3d& point, TObject*& source) {
    point = Point;
    if (Source) source = Source;
}

void TSnapX::Apply(TVec3d& point, TObject*&) {
    point.x = Point.x;
}

void TSnapY::Apply(TVec3d& point, TObject*&) {
    point.y = Point.y;
}

TSnapInfoList::TSnapInfoList(render::TRenderContext* context, const TMat4d& resultMatrix,
                             const TMat4d& workingMatrix, double radius, std::uint16_t allowedKinds,
                             const TVec3d& cursor)
    : AllowedKinds(allowedKinds), Cursor(cursor), Radius(radius), Context(context),
      WorkingMatrix(workingMatrix), ResultMatrix(resultMatrix) {
    // Without a context the ray stays zero and add turns down every offer.
    if (Context) Context->ScreenPointToRay(cursor.x, cursor.y, RayOrigin, RayDirection);
}

bool TSnapInfoList::add(std::unique_ptr<TSnapInfo>& slot, TAxis axis, TObject* source, std::uint8_t kind,
                        const TVec3d& p) {
    TVec3d s;
    // A point that cannot be projected is skipped, but the answer stays true so that the source
    // goes on to its next point.
    if (!Context || !Context->WorldToScreen(p, s)) return true;
    double d = 0;
    switch (axis) {
    case TAxis::Both: d = std::hypot(s.x - Cursor.x, s.y - Cursor.y); break;
    case TAxis::X: d = std::fabs(s.x - Cursor.x); break;
    case TAxis::Y: d = std::fabs(s.y - Cursor.y); break;
    }
    // The negated test also rejects a NaN distance; a distance equal to the radius still counts.
    if (!(d <= Radius)) return true;
    const TVec3d working = Vec3dTransformPoint(p, WorkingMatrix);
    const int e = SnapKindPriority(kind);
    auto take = [&] {
        slot->Source = source;
        slot->Priority = e;
        slot->Kind = kind;
        slot->Point = working;
        slot->Distance = d;
    };
    if (!slot) {
        switch (axis) {
        case TAxis::Both: slot = std::make_unique<TSnapDistance>(); break;
        case TAxis::X: slot = std::make_unique<TSnapX>(); break;
        case TAxis::Y: slot = std::make_unique<TSnapY>(); break;
        }
        slot->AllowedKinds = AllowedKinds;
        take();
    } else if (slot->Priority < e) {
        take();
        // A takeover by a higher priority narrows the kinds: when 8 replaces 4, bits 2 and 5 to 15
        // are cleared, while 0, 1, 3 and 4 stay as they were.
        for (std::uint8_t k = 0; k < 16; ++k)
            if (SnapKindPriority(k) < e) slot->AllowedKinds &= static_cast<std::uint16_t>(~SnapKindBit(k));
    } else if (slot->Priority == e && d < slot->Distance) {
        take();
    }
    return true;
}

bool TSnapInfoList::AddPointCandidate(TObject* source, std::uint8_t kind, const TVec3d& p) {
    return add(PointCandidate, TAxis::Both, source, kind, p);
}

bool TSnapInfoList::AddXCandidate(TObject* source, std::uint8_t kind, const TVec3d& p) {
    return add(XCandidate, TAxis::X, source, kind, p);
}

bool TSnapInfoList::AddYCandidate(TObject* source, std::uint8_t kind, const TVec3d& p) {
    return add(YCandidate, TAxis::Y, source, kind, p);
}

bool TSnapInfoList::PointCallback(void* list, TObject* source, std::uint8_t kind, const TVec3d& p) {
    return !list || static_cast<TSnapInfoList*>(list)->AddPointCandidate(source, kind, p);
}

bool TSnapInfoList::XCallback(void* list, TObject* source, std::uint8_t kind, const TVec3d& p) {
    return !list || static_cast<TSnapInfoList*>(list)->AddXCandidate(source, kind, p);
}

bool TSnapInfoList::YCallback(void* list, TObject* source, std::uint8_t kind, const TVec3d& p) {
    return !list || static_cast<TSnapInfoList*>(list)->AddYCandidate(source, kind, p);
}

// A point candidate wins over both alignments. Otherwise x and y are replaced independently: a
// working point (3, 4, 1) with an x candidate at 5 and no y candidate becomes (5, 4, 1) before
// ResultMatrix is applied.
bool TSnapInfoList::SnapPoint(TVec3d& point, TObject*& source) {
    if (PointCandidate) {
        point = Vec3dTransformPoint(point, WorkingMatrix);
        PointCandidate->Apply(point, source);
    } else {
        if (!XCandidate && !YCandidate) return false;
        point = Vec3dTransformPoint(point, WorkingMatrix);
        if (XCandidate) XCandidate->Apply(point, source);
        if (YCandidate) YCandidate->Apply(point, source);
    }
    point = Vec3dTransformPoint(point, ResultMatrix);
    return true;
}

// Only the point slot is asked; x and y candidates do not narrow the answer.
std::uint16_t SnapModeOf(const TSnapInfoList* list) {
    if (!list) return 0;
    return list->PointCandidate ? list->PointCandidate->AllowedKinds : list->AllowedKinds;
}

} // namespace scene
