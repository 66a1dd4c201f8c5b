#pragma once
// Snap candidates: while the user drags or places something with snapping on, the pick collects
// candidate points from the objects under and near the cursor, and the best one replaces the
// picked point.
//
// A TSnapInfoList is made for one pick (render context, the result and working-frame matrices, the
// snap radius in pixels, the allowed snap kinds and the cursor). Snap sources offer their points
// through ISnapPointSource::EnumSnapPoints with one of the list's add routines as the callback and
// the list as its data. A candidate ranks by the priority of its kind first, then by its screen
// distance to the cursor (ties keep the first offered). Once a candidate of some priority exists,
// the kinds of lower priority are no longer allowed (SnapModeOf); sources ask before they offer.
//
// Kind 0 is a point of an object's bounding box; the other kinds belong to the sources that offer
// them and are only ranked here.
#include "foundation/BaseClass.h"
#include "foundation/Matrices.h"
#include "foundation/VectorTypes.h"
#include "scene/SceneObject.h"

#include <cstdint>
#include <memory>

namespace render {
class TRenderContext;
}

namespace scene {

using foundation::TVec3d;

inline constexpr std::uint8_t snapBoxPoint = 0;
// A box point is hidden when the object itself is hit nearer to the eye than the point by more
// than this (metres per metre of depth): the point's own face, hit at the point, does not hide it.
inline constexpr double SnapHiddenTolerance = 1e-7;
// The allowed kinds as a set: bit (1 << kind).
inline constexpr std::uint16_t SnapKindBit(std::uint8_t kind) {
    return kind < 16 ? static_cast<std::uint16_t>(1u << kind) : 0;
}
// The priority of a snap kind: 10 10 4 8 8 2 0 0 6 for kinds 0 to 8, 0 beyond.
int SnapKindPriority(std::uint8_t kind);

// One candidate: what it snaps the point to.
class TSnapInfo {
public:
    virtual ~TSnapInfo() = default;

    std::uint16_t AllowedKinds = 0; // copied from the list when the candidate is made
    int Priority = 0;
    double Distance = 0.0; // pixels from the cursor
    TVec3d Point{0, 0, 0}; // in the working frame
    foundation::TObject* Source = nullptr;
    std::uint8_t Kind = 0;

    // The point takes the candidate's point (or one coordinate of it); the source is handed out
    // by point candidates only.
    virtual void Apply(TVec3d& point, foundation::TObject*& source) = 0;
};

// A point candidate.
class TSnapDistance : public TSnapInfo {
public:
    void Apply(TVec3d& point, foundation::TObject*& source) override;
};
// An x alignment: only the x of the point changes.
class TSnapX : public TSnapInfo {
public:
    void Apply(TVec3d& point, foundation::TObject*& source) override;
};
// A y alignment: only the y of the point changes.
class TSnapY : public TSnapInfo {
public:
    void Apply(TVec3d& point, foundation::TObject*& source) override;
};

class TSnapInfoList {
public:
    TSnapInfoList(render::TRenderContext* context, const foundation::TMat4d& resultMatrix,
                  const foundation::TMat4d& workingMatrix, double radius, std::uint16_t allowedKinds,
                  const TVec3d& cursor);

    std::uint16_t AllowedKinds = 0;
    TVec3d Cursor{0, 0, 0}; // screen x and y in pixels
    TVec3d RayOrigin{0, 0, 0}, RayDirection{0, 0, 0};
    std::unique_ptr<TSnapInfo> PointCandidate, XCandidate, YCandidate;
    double Radius = 0.0;
    render::TRenderContext* Context = nullptr;
    foundation::TMat4d WorkingMatrix = foundation::IdentityMat4d;
    foundation::TMat4d ResultMatrix = foundation::IdentityMat4d;

    // The candidates a source offers (p in world coordinates); each answers true (go on).
    bool AddPointCandidate(foundation::TObject* source, std::uint8_t kind, const TVec3d& p);
    bool AddXCandidate(foundation::TObject* source, std::uint8_t kind, const TVec3d& p);
    bool AddYCandidate(foundation::TObject* source, std::uint8_t kind, const TVec3d& p);
    // The same as callbacks of EnumSnapPoints, with the list as their data.
    static bool PointCallback(void* list, foundation::TObject* source, std::uint8_t kind, const TVec3d& p);
    static bool XCallback(void* list, foundation::TObject* source, std::uint8_t kind, const TVec3d& p);
    static bool YCallback(void* list, foundation::TObject* source, std::uint8_t kind, const TVec3d& p);

    // Moves the point to the best candidates (in the result frame); false (the point unchanged)
    // without any candidate.
    bool SnapPoint(TVec3d& point, foundation::TObject*& source);

private:
    enum class TAxis { Both, X, Y };
    bool add(std::unique_ptr<TSnapInfo>& slot, TAxis axis, foundation::TObject* source, std::uint8_t kind,
             const TVec3d& p);
};

// The kinds a source may offer now: those of the current point candidate, else the list's; none
// without a list.
std::uint16_t SnapModeOf(const TSnapInfoList* list);

} // namespace scene
