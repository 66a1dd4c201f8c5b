#pragma once
// Two companions of the row cells: the flat blue arrow a selected cell draws over itself along its
// row (one object for the whole program), and the outline of a cut or trimmed cell, which also
// keeps where the piece's centre lay in the whole tile and tells its cell when it changes.
//
// Records of TCellContours: 0x101F3A the piece origin (three doubles), before the contour records.
#include "foundation/VectorTypes.h"
#include "geometry/Contours.h"
#include "render/Materials.h"
#include "scene/GeometryObjects.h"

#include <cstdint>

namespace tiling {

using foundation::TVec3d;

inline constexpr std::uint32_t tagPieceOrigin = 0x101F3A;

class TRowArrow : public scene::TGeometryObject {
public:
    render::TColorMaterial* ArrowMaterial = nullptr; // owned
    double ArrowShaftWidth = 0.025;
    double ArrowLength = 0.1;
    double ArrowHeadWidth = 0.05;
    double ArrowHeadLength = 0.05;

    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void BuildMesh() override;
    void DrawSelf(render::TRenderPass& pass) override;
    bool IsInScene() override { return false; }
    // The blue material made anew (its shader and device state taken afresh when next drawn).
    void RenewMaterial();
};

// The process-wide arrow, made on first use with no owner. It outlives render engines: under
// resource lists made after the ones it last drew with, its material is made anew, as the shader it
// held went with the lists.
TRowArrow* RowArrow();

class TCellContours : public geometry::TContours {
public:
    TVec3d PieceOrigin{0, 0, 0};

    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;

    // The list under the cell, with the change event bound to the cell.
    static TCellContours* CreateForCell(foundation::TBaseObject* cell, geometry::TChangeEvent callback);
    // Nothing when the value is the same; otherwise journalled, stored, and the event fires.
    void SetPieceOrigin(const TVec3d& value);

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;

private:
    void FireChange();
};

} // namespace tiling
