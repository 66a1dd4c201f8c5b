/*
 * Draws one flat arrow shared by the whole program and keeps the outline of a cut piece together
 * with the point where its centre lay. The arrow builds its mesh when it is first drawn, and
 * RowArrow renews its material whenever the render resource lists have been remade. The outline
 * journals its changes, stores the origin ahead of the contour records and reports a set or loaded
 * origin through FireChange to whoever bound the event.
 */
#include "tiling/RowArrow.h"

#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "render/Materials.h"
#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"

namespace tiling {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// TRowArrow

void TRowArrow::Create(TObject* owner) {
    TGeometryObject::Create(owner);
    RenewMaterial();
}

void TRowArrow::RenewMaterial() {
    FreeAndNil(ArrowMaterial);
    ArrowMaterial = New<render::TColorMaterial>(this);
    ArrowMaterial->DeviceMaterial.Diffuse = TVec4s{0, 0, 1, 1};
    ArrowMaterial->DeviceMaterial.Emissive = TVec4s{0, 0, 1, 1};
}

void TRowArrow::Destroy() {
    FreeAndNil(ArrowMaterial);
    TGeometryObject::Destroy();
}

void TRowArrow::BuildMesh() {
    // The constant streams are filled once; later builds rewrite the nine positions only.
    if (!Mesh) {
        Mesh = New<render::TVariableMeshData>(this);
        Mesh->Kind = render::pkTriangleList;
        Mesh->EditVertices()->AppendZeroed(9);
        Mesh->EditTexCoords()->AppendZeroed(9);
        Mesh->EditTangents()->AddCopies(TVec3s{1, 0, 0}, 9);
        Mesh->EditBinormals()->AddCopies(TVec3s{0, 1, 0}, 9);
        Mesh->EditNormals()->AddCopies(TVec3s{0, 0, 1}, 9);
    }
    // With the default sizes the shaft runs from x = -0.05 to 0 at half width 0.0125, and the head
    // from x = 0 to the tip at 0.05 with half width 0.025. All three triangles wind
    // counter-clockwise seen from +z, matching the normals, and z = 0.01 lifts the arrow off its
    // plane.
    const double l = ArrowLength, w = ArrowShaftWidth, hl = ArrowHeadLength, hw = ArrowHeadWidth;
    const double xy[9][2] = {{-l / 2, -w / 2},    {l / 2 - hl, -w / 2}, {l / 2 - hl, w / 2},
                             {l / 2 - hl, w / 2}, {-l / 2, w / 2},      {-l / 2, -w / 2},
                             {l / 2, 0},          {l / 2 - hl, hw / 2}, {l / 2 - hl, -hw / 2}};
    auto* vertices = Mesh->EditVertices();
    for (int i = 0; i < 9; ++i)
        vertices->SetItem(i, TVec3s{static_cast<float>(xy[i][0]), static_cast<float>(xy[i][1]), 0.01f});
    Mesh->InvalidateBuffers(false);
    TGeometryObject::BuildMesh();
}

void TRowArrow::DrawSelf(render::TRenderPass& pass) {
    EnsureMesh();
    if (!Mesh) return;
    ArrowMaterial->Apply(pass, false);
    Mesh->Draw(pass);
    ArrowMaterial->Unapply(pass);
}

TRowArrow* RowArrow() {
    static TRowArrow* arrow = TBaseObject::CreateWithID<TRowArrow>(nullptr, 0);
    // Taken at the first call, so a newly made arrow is not renewed at once. The check runs only
    // here, so fetch the arrow through this function for every use instead of keeping the pointer.
    static std::uint64_t lists = render::ResourceListsMade;
    if (lists != render::ResourceListsMade) {
        lists = render::ResourceListsMade;
        arrow->RenewMaterial();
    }
    return arrow;
}

// ---------------------------------------------------------------------------------------------
// TCellContours

void TCellContours::Create(TObject* owner) {
    TContours::Create(owner);
    TBaseObject* baseOwner = owner ? owner->AsBaseObject() : nullptr;
    // True with no base owner as well as with an owner that is not yet marked as created.
    if (!(baseOwner && (baseOwner->Flags & cfCreated))) {
        MaskFlags(cfKeepMask);
        JournalAdded(this);
    }
}

void TCellContours::Destroy() {
    JournalDeleted(this);
    TContours::Destroy();
}

TCellContours* TCellContours::CreateForCell(TBaseObject* cell, geometry::TChangeEvent callback) {
    auto* list = New<TCellContours>(cell);
    list->OnChange = callback;
    return list;
}

void TCellContours::FireChange() {
    if (OnChange) OnChange.Routine(OnChange.Data, this);
}

void TCellContours::SetPieceOrigin(const TVec3d& value) {
    if (value.x == PieceOrigin.x && value.y == PieceOrigin.y && value.z == PieceOrigin.z) return;
    // Journalled before the assignment, while the old value is still in place.
    JournalChanged(this);
    PieceOrigin = value;
    FireChange();
}

void TCellContours::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TCellContours*>(source)) {
        JournalChanged(this);
        PieceOrigin = s->PieceOrigin;
    }
    TContours::Assign(source);
}

void TCellContours::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        const double v[3] = {PieceOrigin.x, PieceOrigin.y, PieceOrigin.z};
        context.Writer->WriteBuffer(tagPieceOrigin, v, sizeof v);
    }
    TContours::Write(context);
}

int TCellContours::ReadRecord(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPieceOrigin) {
        double v[3] = {0, 0, 0};
        context.Reader->ReadBuffer(v, sizeof v);
        // A component that is not finite becomes 0, so (1, NaN, 3) loads as (1, 0, 3). The value
        // bypasses SetPieceOrigin: it is not journalled, and the event fires even when nothing
        // differs.
        PieceOrigin = {std::isfinite(v[0]) ? v[0] : 0.0, std::isfinite(v[1]) ? v[1] : 0.0,
                       std::isfinite(v[2]) ? v[2] : 0.0};
        FireChange();
        return rrHandled;
    }
    return TContours::ReadRecord(context);
}

} // namespace tiling
