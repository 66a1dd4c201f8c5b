#include "tiling/SurfaceQuantities.h"

#include "catalogue/Compute.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseLists.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "geometry/Contours.h"
#include "scene/SceneServices.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"
#include "tiling/TileSurface.h"

namespace tiling {

using namespace foundation;

namespace {

// The box that a surface belongs to: the answer of the box-surface interface of the surface or
// of its nearest ancestor that has it (the scene root is not asked).
TObject* OwnerBoxOf(scene::TBaseSceneObject* surface) {
    for (scene::TBaseSceneObject* obj = surface; obj && obj->Parent; obj = obj->Parent)
        if (auto* boxSurface = dynamic_cast<IBoxSurface*>(obj)) return boxSurface->GetOwnerBox();
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Surface stage

void TTileSurface::BuildComputeInfo() {
    if (!Areas || Areas->Count == 0) return;
    FreeAndNil(ComputeInfo);
    geometry::TContours* working = WorkingContour(&ClassOf<geometry::TSimpleContours>());
    if (!working) return;
    ComputeInfo = New<TTileSurfaceComputeInfo>(this);
    ComputeInfo->Contour = static_cast<geometry::TSimpleContours*>(working);
    TBox3d box;
    if (GetBoundingBox(box, nullptr)) {
        // Only what stands within 1 cm in front of the surface covers it.
        box.max.z = ComputeSlabTop;
        TGetAffectingObjectsParams params;
        params.Box = OwnerBoxOf(this);
        params.Surface = this;
        params.Contours = ComputeInfo->Contour;
        params.Bounds = box;
        if (scene::IScene* project = scene::ProjectScene())
            if (TBaseObject* root = project->SceneObject())
                root->ExecuteCommand(cmGetAffectingObjects, &params);
        if (!params.Handled && !Insets) {
            FreeAndNil(ComputeInfo);
            return;
        }
    }
    if (Insets)
        Insets->CutAll(geometry::TBooleanOperation::SUB, ComputeInfo->Contour, &InverseChildFrameMatrix());
    RefineVisibleContour(ComputeInfo->Contour);
}

void TTileSurface::FillQuantityTables(TCommandParamsBase* params) {
    auto* p = dynamic_cast<TInitPrintObjectParams*>(params);
    if (!p || !p->Items) return;
    for (int i = p->Items->Count - 1; i >= 0; --i) {
        auto* table = dynamic_cast<IQuantityTable*>(p->Items->Items[i]);
        if (!table || table->ElementKind() != pkQuantityTable) continue;
        if (catalogue::TComputeList* list = table->CountList()) catalogue::Compute(list, false);
        p->Items->Delete(i);
    }
}

// ---------------------------------------------------------------------------------------------
// Band stage

void TTileArea::BuildComputeInfo() {
    FreeAndNil(ComputeInfo);
    ComputeInfo = New<TTileAreaComputeInfo>(this);
    TOwned<geometry::TContours> rect(geometry::TContours::CreateRectangleFromBox(nullptr, Bounds));
    TSurfaceArea* area = OwnerSurfaceArea();
    if (!area || !area->Contour) {
        ComputeInfo->Contour = New<geometry::TSimpleContours>(nullptr);
        ComputeInfo->Contour->Assign(rect.get());
        return;
    }
    // The surface area's outline, less what the surface's visible outline leaves out, in the area's
    // frame; then into the band's frame (the same frames as the band's drawing clip).
    TOwned<geometry::TContours> visibleArea;
    const geometry::TContours* areaOutline = area->Contour;
    TTileSurface* surface = area->OwnerSurface();
    if (surface && surface->ComputeInfo && surface->ComputeInfo->Contour) {
        const TMat4d toArea = Mat4dMultiply(surface->GeometryMatrix(), area->InverseAbsoluteMatrix());
        visibleArea.reset(area->Contour->BooleanOp(geometry::TBooleanOperation::AND,
                                                   surface->ComputeInfo->Contour, nullptr, &toArea));
        areaOutline = visibleArea.get();
    }
    const TMat4d toBand = Mat4dMultiply(area->OwnFrame(), LocalInverseMatrix());
    ComputeInfo->Contour = static_cast<geometry::TSimpleContours*>(
        rect->BooleanOp(geometry::TBooleanOperation::AND, areaOutline, nullptr, &toBand));
    if (ComputeInfo->Contour->Count > 0) {
        TVec3d lo, hi;
        ComputeInfo->IsRect = IsSingleRectangle(ComputeInfo->Contour, lo, hi) ? 1 : 0;
        if (!ComputeInfo->IsRect) ComputeInfo->Contour->GetBounds(lo, hi);
        ComputeInfo->Bounds = {lo, hi};
    }
}

// ---------------------------------------------------------------------------------------------
// Cell stage

void TPatternRowCell::CollectVisiblePieces(TCommandParamsBase* params) {
    auto* p = dynamic_cast<catalogue::TComputeParams*>(params);
    if (!p || !Tile || !Tile->Tile) return;
    p->Handled = true;
    TTileArea* band = BandOf();
    if (!band || !p->List) return;
    const TTileAreaComputeInfo* info =
        band->ComputeInfo && band->ComputeInfo->Contour ? band->ComputeInfo : nullptr;
    const geometry::TContours* visible = info ? info->Contour : band->ClipContour();
    if (!visible || visible->Count == 0) return;
    // The full tile, also for a cut cell: in the frame in which the uncut tile is centred.
    const TVec3d origin = CutContour ? CutContour->PieceOrigin : TVec3d{0, 0, 0};
    const TMat4d cellToBand = Mat4dMultiply(AbsoluteMatrix(), band->InverseAbsoluteMatrix());
    TMat4d bandToTile = Mat4dMultiply(Mat4dMakeTranslation(Vec3dNegate(origin)), cellToBand);
    Mat4dInvertInPlace(bandToTile);
    geometry::TContours* tile = Tile->Tile->TileContours();
    if (!tile || tile->Count == 0) return;
    if (info) {
        // Most cells lie wholly inside a rectangular outline (the piece is the whole tile) or wholly
        // outside it (no piece): the bounds decide without a boolean.
        TVec3d lo, hi;
        tile->GetBounds(lo, hi);
        const TBox3d inBand =
            BoxUnderMatrix({lo, hi}, Mat4dMultiply(Mat4dMakeTranslation(Vec3dNegate(origin)), cellToBand));
        const TBox3d& r = info->Bounds;
        if (inBand.max.x <= r.min.x || inBand.min.x >= r.max.x || inBand.max.y <= r.min.y ||
            inBand.min.y >= r.max.y)
            return;
        if (info->IsRect && inBand.min.x >= r.min.x && inBand.max.x <= r.max.x && inBand.min.y >= r.min.y &&
            inBand.max.y <= r.max.y) {
            catalogue::AddVisiblePiece(catalogue::ComputeInfoForTile(p->List, Tile->Tile), tile);
            return;
        }
        // Against any other outline the kept outline tells the same for a tile that stays clear
        // of its boundary (in the band's frame: the piece is then the whole tile or none).
        if (info->Session && tile->Count == 1 && tile->GetContour(0)->SignedArea() > 0) {
            const TMat4d tileToBand = Mat4dMultiply(Mat4dMakeTranslation(Vec3dNegate(origin)), cellToBand);
            switch (info->Session->Relation(*tile, &tileToBand)) {
            case geometry::TBooleanSession::TRelation::Inside:
                catalogue::AddVisiblePiece(catalogue::ComputeInfoForTile(p->List, Tile->Tile), tile);
                return;
            case geometry::TBooleanSession::TRelation::Outside: return;
            case geometry::TBooleanSession::TRelation::Crossing: break;
            }
        }
    }
    TOwned<geometry::TContours> piece(
        tile->BooleanOp(geometry::TBooleanOperation::AND, visible, nullptr, &bandToTile));
    if (!piece || piece->Count == 0) return;
    catalogue::AddVisiblePiece(catalogue::ComputeInfoForTile(p->List, Tile->Tile), piece.get());
}

} // namespace tiling
