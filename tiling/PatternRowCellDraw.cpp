/*
 * Draws a single tile cell, shows the drop hint over it and hands its geometry to the render
 * batches. A whole tile draws with the mesh its tile holds; a cut one has a mesh of its own,
 * tessellated again on first use after CutMeshValid was cleared. DrawSelf and DrawSelfPlain draw
 * directly, while batching works in the band's frame and cuts whatever is not wholly inside the
 * band's outline. Hints are a separate walk over the rows that stacks row, group and cell
 * matrices, so each hint is drawn in its cell's own frame.
 */
#include "catalogue/TileTextures.h"
#include "foundation/BoundingBox.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/VectorMath.h"
#include "geometry/Tesselator.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/SnapCandidates.h"
#include "tiling/RowCellsInternal.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"
#include "ui/Theme.h"

namespace tiling {

using namespace foundation;
using rowcells::Inverse;

namespace {

// Opaque, as 0xAARRGGBB; the hint's filled triangle swaps the top byte for 0x7F to become half
// transparent.
constexpr std::uint32_t HintCyan = 0xFF00FFFFu;

TVec3s ToS(const TVec3d& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPatternRowCell: its drawing, hints and batches

void TPatternRowCell::RebuildCutMesh() {
    // The cut outline is stored around its own centre, but texture coordinates are measured on the
    // whole tile. So a copy is moved out by PieceOrigin, tessellated and mapped there, and the
    // finished mesh is moved back into the cell's frame. Mapping without the move would centre the
    // picture on every piece.
    if (!CutMesh) CutMesh = New<render::TVariableMeshData>(this);
    CutMesh->Clear();
    if (CutContour && Tile && Tile->Tile) {
        TOwned<geometry::TContours> shifted(New<geometry::TContours>(nullptr));
        shifted->Assign(CutContour);
        shifted->TransformByMat4d(Mat4dMakeTranslation(CutContour->PieceOrigin), false);
        const geometry::TTessellationTarget front = CutMesh->EditTarget();
        geometry::Tessellate(*shifted, &front, nullptr, true, 0, 0.0, nullptr);
        catalogue::MapTileTexCoords(CutMesh, Tile->Tile->Width, Tile->Tile->Height);
        CutMesh->Transform(Mat4dMakeTranslation(Vec3dNegate(CutContour->PieceOrigin)));
    }
    CutMesh->Kind = render::pkTriangleList;
    CutMesh->InvalidateBuffers(false);
    // Set even when there was nothing to tessellate: an empty mesh is a valid result and is not
    // rebuilt on every draw.
    CutMeshValid = 1;
}

// Returns a borrowed mesh: the cell's own for a cut tile, the tile's for a whole one, built on
// first use. Nil without a tile.
render::TMeshData* TPatternRowCell::TileMesh() {
    if (!Tile) return nullptr;
    if (CutContour) {
        if (!CutMeshValid || !CutMesh) RebuildCutMesh();
        return CutMesh;
    }
    if (!Tile->Mesh) Tile->BuildTileMesh();
    return Tile->Mesh;
}

void TPatternRowCell::DrawTile(render::TRenderPass& pass) {
    if (!Tile) return;
    render::TMeshData* mesh = TileMesh();
    // The relief belongs to the cut piece, so a whole tile passes none even if the cell still
    // holds one.
    Tile->DrawWithMaterial(pass, ImageIndex, CutContour ? CutRelief : nullptr, mesh, Selected != 0);
}

// Draws one triangle given in the cell's frame. Mesh and material are made on the first call and
// used again by later ones; only the three corners and the colour change, so the buffers are
// invalidated before each draw.
void TPatternRowCell::FillHintTriangle(render::TRenderPass& pass, const TVec3d& a, const TVec3d& b,
                                       const TVec3d& c, std::uint32_t argb) {
    if (!HintMesh) {
        HintMesh = New<render::TVariableMeshData>(this);
        HintMesh->Kind = render::pkTriangleList;
        HintMesh->EditVertices()->AppendZeroed(3);
        HintMesh->EditTexCoords()->AppendZeroed(3);
        HintMesh->EditTangents()->AddCopies(TVec3s{1, 0, 0}, 3);
        HintMesh->EditBinormals()->AddCopies(TVec3s{0, 1, 0}, 3);
        HintMesh->EditNormals()->AddCopies(TVec3s{0, 0, 1}, 3);
    }
    if (!HintMaterial) HintMaterial = New<render::TInternalNoLightMaterial>(this);
    auto* vertices = HintMesh->EditVertices();
    // Both windings face the viewer: the triangle is drawn without culling.
    vertices->SetItem(0, ToS(a));
    vertices->SetItem(1, ToS(b));
    vertices->SetItem(2, ToS(c));
    HintMesh->InvalidateBuffers(false);
    auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; };
    // The colour comes as ARGB and goes out as red, green, blue, alpha: 0x7F00FFFF becomes 0, 1, 1
    // and about 0.5.
    const TVec4s colour{channel(16), channel(8), channel(0), channel(24)};
    HintMaterial->DeviceMaterial.Diffuse = colour;
    HintMaterial->DeviceMaterial.Emissive = colour;
    render::TRenderContext* context = pass.Context;
    context->PushState();
    context->SetCullMode(0);
    // Without the depth test the hint stays visible over the tile, whose plane it shares.
    context->SetDepthTest(false);
    HintMaterial->Apply(pass, false);
    HintMesh->Draw(pass);
    HintMaterial->Unapply(pass);
    context->PopState();
}

// Draws the shape DropOnCell has prepared, already in the cell's frame, so the caller must have
// multiplied the cell's local matrix in. Zone 0 (the middle) outlines the cell itself; the other
// zones show the insertion line and an arrow instead.
void TPatternRowCell::DrawHint(render::TRenderPass& pass) {
    render::TRenderContext* c = pass.Context;
    const TCellHintShape& shape = Hint.Shape();
    const TBox3d& o = shape.Outer;
    const TBox3d& i = shape.Inner;
    // Two closed loops of five points, each repeating its first corner: the outer box in entries 0
    // to 4, the inner one from 5 on.
    const TVec3s boxes[10] = {
        ToS(o.min), ToS({o.max.x, o.min.y, 0}), ToS(o.max), ToS({o.min.x, o.max.y, 0}), ToS(o.min),
        ToS(i.min), ToS({i.max.x, i.min.y, 0}), ToS(i.max), ToS({i.min.x, i.max.y, 0}), ToS(i.min)};
    c->DrawLines(boxes, 5, HintCyan, 1.0f, 2);
    c->DrawLines(boxes + 5, 5, HintCyan, 1.0f, 2);
    const TVec3s joins[8] = {ToS(o.min), ToS(i.min), ToS({o.max.x, o.min.y, 0}), ToS({i.max.x, i.min.y, 0}),
                             ToS(o.max), ToS(i.max), ToS({o.min.x, o.max.y, 0}), ToS({i.min.x, i.max.y, 0})};
    c->DrawLines(joins, 8, HintCyan, 1.0f, 1);
    if (Hint.Zone != 0) {
        const TVec3s line[2] = {ToS(shape.LineStart), ToS(shape.LineEnd)};
        c->DrawLines(line, 2, HintCyan, 2.0f, 1);
        // The arrow head, in the theme's accent colour, half transparent.
        const std::uint32_t accent =
            (ui::VclColorToGPColor(ui::ThemeHotDownColor) & 0x00FFFFFFu) | 0x7F000000u;
        FillHintTriangle(pass, shape.Points[4], shape.Points[5], shape.Points[6], accent);
    } else {
        const TVec3s own[5] = {ToS(Box.min), ToS({Box.max.x, Box.min.y, 0}), ToS(Box.max),
                               ToS({Box.min.x, Box.max.y, 0}), ToS(Box.min)};
        c->DrawLines(own, 5, HintCyan, 2.0f, 2);
    }
    const TVec3s poly[5] = {ToS(shape.Points[0]), ToS(shape.Points[1]), ToS(shape.Points[2]),
                            ToS(shape.Points[3]), ToS(shape.Points[0])};
    c->DrawLines(poly, 5, HintCyan, 2.0f, 2);
    FillHintTriangle(pass, shape.Points[0], shape.Points[1], shape.Points[2],
                     (HintCyan & 0x00FFFFFFu) | 0x7F000000u);
}

namespace {

// The model-view matrix multiplied by a local matrix for the guard's lifetime.
class TLocalFrame {
public:
    // Pushes before multiplying, so that the destructor's single pop brings back exactly the
    // matrix found here.
    TLocalFrame(render::TRenderContext* context, const TMat4d& local) : context_(context) {
        context_->PushMatrix(render::mtModelView);
        context_->MultMatrix(render::mtModelView, local);
    }
    ~TLocalFrame() { context_->PopMatrix(render::mtModelView); }
    // A copy would pop the same matrix a second time and unbalance the stack.
    TLocalFrame(const TLocalFrame&) = delete;
    TLocalFrame& operator=(const TLocalFrame&) = delete;

private:
    render::TRenderContext* context_;
};

// Walks a cell list and goes down into groups. Each group adds its own matrix around its
// sub-cells, so a nested cell's hint lands where the cell is drawn.
void DrawHintsIn(TCellList* list, render::TRenderPass& pass) {
    for (int i = 0; i < list->Count; ++i) {
        if (auto* cell = dynamic_cast<TPatternRowCell*>(list->Items[i])) {
            if (!cell->Hint.ShowHint) continue;
            TLocalFrame frame(pass.Context, cell->LocalMatrix());
            cell->DrawHint(pass);
        } else if (auto* group = dynamic_cast<TGroupRowCell*>(list->Items[i])) {
            TLocalFrame frame(pass.Context, group->LocalMatrix());
            DrawHintsIn(group->SubCells, pass);
        }
    }
}

} // namespace

// Starts from the model-view matrix the caller has set and adds each row's local matrix to it;
// that matrix must therefore be the frame the rows lie in. Mirror passes show no hints.
void DrawCellHints(TTileAreaRows* rows, render::TRenderPass& pass) {
    if (!rows || !pass.Context || pass.InMirror) return;
    for (int r = 0; r < rows->Count; ++r) {
        TTileRow* row = rows->Row(r);
        TLocalFrame frame(pass.Context, row->LocalMatrix());
        DrawHintsIn(row->Cells, pass);
    }
}

void TPatternRowCell::DrawSelf(render::TRenderPass& pass) {
    render::TRenderContext* c = pass.Context;
    // Glossy tiles read the reflection layers while they are bound.
    if (c) c->ReflectionEnabled = pass.SurfaceBytes[0] && Tile && Tile->Tile && Tile->Tile->Glossy ? 1 : 0;
    DrawTile(pass);
    // Reset at once, so that the arrow below and whatever is drawn next do not take over this
    // tile's reflection.
    if (c) c->ReflectionEnabled = 0;
    if (c && Selected && !pass.InMirror)
        if (TTileAreaRows* rows = RowSystemOf()) {
            TRowArrow* arrow = RowArrow();
            c->PushMatrix(render::mtModelView);
            // The inverse local matrix without its translation undoes only the cell's turn. The
            // arrow thus stays at the cell's centre but points along the row system's frame,
            // however the tile is turned.
            TMat4d turn = LocalInverseMatrix();
            turn[3] = {0, 0, 0, 1};
            c->MultMatrix(render::mtModelView, Mat4dMultiply(rows->Frame, turn));
            c->PushState();
            c->SetStencilEnabled(false);
            c->SetAlphaBlend(false);
            arrow->Render(pass);
            c->PopState();
            c->PopMatrix(render::mtModelView);
        }
}

void TPatternRowCell::DrawSelfPlain(render::TRenderPass& pass) {
    // A row being moved is neither drawn nor registered here, so a pick does not find it.
    TTileRow* row = RowOf();
    if (row && row->IsMoving()) return;
    // The cell is what a pick at its pixels finds.
    if (pass.Context)
        pass.Context->RegisterPickObject(this, false, reinterpret_cast<void*>(pass.FlagBit3 ? 1 : 0));
    // Comes after the registration: a cell without a tile is still registered, it just draws
    // nothing.
    if (!Tile) return;
    if (CutContour) {
        if (!CutMeshValid || !CutMesh) RebuildCutMesh();
        CutMesh->Draw(pass);
    } else {
        Tile->DrawPlain(pass);
    }
}

namespace {

// A sheet of separate pieces (every ring counter-clockwise) against a band's rectangle: the rings
// inside stay as they are and those outside go, only the rings across its edges are cut. Nil when
// the outline is no such sheet or the band's outline no rectangle (the caller cuts it whole).
geometry::TContours* ClipSeparateRings(geometry::TContours* outline, TTileArea* band, const TMat4d& toBand) {
    // A single ring gains nothing from the sorting, and a ring that is not counter-clockwise may
    // be a hole, which cannot be judged apart from the ring around it.
    if (!band->ClipIsRect || outline->Count < 2) return nullptr;
    for (int i = 0; i < outline->Count; ++i)
        if (!(outline->GetContour(i)->SignedArea() > 0)) return nullptr;
    const TBox3d& r = band->ClipRect;
    TOwned<geometry::TContours> kept(TBaseObject::New<geometry::TContours>(nullptr));
    TOwned<geometry::TContours> across(TBaseObject::New<geometry::TContours>(nullptr));
    for (int i = 0; i < outline->Count; ++i) {
        geometry::TContour* ring = outline->GetContour(i);
        TVec3d lo, hi;
        ring->GetBounds(lo, hi, &toBand);
        // Bounds are compared in the band's frame. A ring that only touches an edge from outside
        // shares no area with the band and goes; one touching from inside counts as inside and
        // skips the cut.
        if (hi.x <= r.min.x || lo.x >= r.max.x || hi.y <= r.min.y || lo.y >= r.max.y) continue;
        const bool inside = lo.x >= r.min.x && hi.x <= r.max.x && lo.y >= r.min.y && hi.y <= r.max.y;
        (inside ? kept : across)->AddContour()->Assign(ring);
    }
    if (across->Count > 0) {
        // The rings stay in the piece's frame, so the band's outline is brought to them by the
        // inverse matrix.
        const TMat4d toPiece = Inverse(toBand);
        TOwned<geometry::TContours> cut(
            across->BooleanOp(geometry::TBooleanOperation::AND, band->ClipContour(), nullptr, &toPiece));
        for (int i = 0; cut && i < cut->Count; ++i)
            kept->AddContour()->Assign(cut->GetContour(i));
    }
    // The caller owns the result. An empty set means that nothing lies in the band, which differs
    // from nil, the sign that the caller must do the full cut.
    return kept.release();
}

} // namespace

void TPatternRowCell::CollectBatchGeometry(scene::TBatchContext& batch) {
    CollectBatchGeometryIn(batch, nullptr);
}

// Adds the cell's visible part to the batch by the cheapest way that fits: the tile's mesh, the
// cell's cut mesh, or a piece cut by the band and tessellated now. A group can hand in the band to
// save the lookup for each sub-cell; nil looks it up.
void TPatternRowCell::CollectBatchGeometryIn(scene::TBatchContext& batch, TTileArea* bandOfCell) {
    if (!Tile || !Tile->Tile || !batch.Cache || batch.Filter.Refuses(this) || ImageIndex < 0) return;
    TTileArea* band = bandOfCell ? bandOfCell : BandOf();
    if (!band) return;
    geometry::TSimpleContours* clip = band->ClipContour();
    if (!clip) return;
    // The cell in the band's frame, and back.
    const TMat4d cellToBand = Mat4dMultiply(AbsoluteMatrix(), band->InverseAbsoluteMatrix());
    const TVec3d origin = CutContour ? CutContour->PieceOrigin : TVec3d{0, 0, 0};
    // Matrices apply from left to right: the piece goes from the tile's frame to the cell's, is
    // raised 0.1 mm off the surface, then passes through the cell, its parent and the batch root.
    const TMat4d lift = Mat4dMultiply(Mat4dMakeTranslation({-origin.x, -origin.y, 0.0001}), LocalMatrix());
    const TMat4d m = Mat4dMultiply(Mat4dMultiply(lift, Parent ? Parent->ChildFrameMatrix() : IdentityMat4d),
                                   batch.InverseRoot);
    const TVec3s light = Vec3sTransformByMat4d(LightPosition, m);
    render::TMaterial* material = Tile->Materials->GetMaterial(ImageIndex);
    // A whole tile wholly inside the band's outline is its own piece: the tile's mesh.
    const TBox3d inBand = BoxUnderMatrix(Box, cellToBand);
    const TBox3d& r = band->ClipRect;
    const bool wholeInside = band->ClipIsRect
                                 ? inBand.min.x >= r.min.x && inBand.max.x <= r.max.x &&
                                       inBand.min.y >= r.min.y && inBand.max.y <= r.max.y
                                 : band->ClipRegion && band->ClipRegion->HoldsBox(inBand.min, inBand.max);
    if (!CutContour && wholeInside) {
        if (!Tile->Mesh) Tile->BuildTileMesh();
        // The tile's mesh serves only as a triangle list; of another kind, it is passed over and
        // the tile goes through the cut below.
        if (Tile->Mesh && Tile->Mesh->Kind == render::pkTriangleList) {
            batch.Cache->AddMesh(material, Tile->Mesh, static_cast<std::int32_t>(ID), &m, light);
            return;
        }
    }
    // A cut cell wholly inside is its own piece too: the mesh it draws with (in the cell's frame),
    // kept until its outline changes.
    if (CutContour && wholeInside) {
        if (!CutMeshValid || !CutMesh) RebuildCutMesh();
        // Leaves out the shift by the piece origin that m contains, because RebuildCutMesh has
        // already moved this mesh into the cell's frame. Using m here would shift the piece twice.
        const TMat4d inCell =
            Mat4dMultiply(Mat4dMultiply(Mat4dMultiply(Mat4dMakeTranslation({0, 0, 0.0001}), LocalMatrix()),
                                        Parent ? Parent->ChildFrameMatrix() : IdentityMat4d),
                          batch.InverseRoot);
        batch.Cache->AddMesh(material, CutMesh, static_cast<std::int32_t>(ID), &inCell,
                             Vec3sTransformByMat4d(LightPosition, inCell));
        return;
    }
    TOwned<geometry::TContours> outline(OutlineCopy());
    // Back to the tile's frame, so that the texture coordinates below fall on the right part of
    // the picture; m takes the shift off again.
    if (CutContour) outline->TransformByMat4d(Mat4dMakeTranslation(origin), false);
    const TMat4d pieceToBand = Mat4dMultiply(Mat4dMakeTranslation(Vec3dNegate(origin)), cellToBand);
    const TMat4d bandToPiece = Inverse(pieceToBand);
    TOwned<geometry::TContours> piece(ClipSeparateRings(outline.get(), band, pieceToBand));
    if (!piece)
        piece.reset(outline->BooleanOp(geometry::TBooleanOperation::AND, clip, nullptr, &bandToPiece));
    if (!piece || piece->Count == 0) return;
    TOwned<catalogue::TTileMeshData> mesh(New<catalogue::TTileMeshData>(nullptr));
    const geometry::TTessellationTarget front = mesh->EditTarget();
    geometry::Tessellate(*piece, &front, nullptr, true, 0, 0.0, nullptr);
    catalogue::MapTileTexCoords(mesh.get(), Tile->Tile->Width, Tile->Tile->Height);
    mesh->Kind = render::pkTriangleList;
    batch.Cache->AddMesh(material, mesh.get(), static_cast<std::int32_t>(ID), &m, light);
}

void TPatternRowCell::EnumSnapPoints(scene::TSnapInfoList* list, scene::TSnapPointCallback callback,
                                     void* data) {
    // Only while the list still takes points.
    if (!Tile || !callback || !(scene::SnapModeOf(list) & scene::SnapKindBit(scene::snapBoxPoint))) return;
    TTileAreaRows* rows = RowSystemOf();
    const double g = rows ? rows->Gap / 2 : 0.0;
    // Grown by half the joint, the box has its edges in the middle of the joints, where
    // neighbouring cells' points meet: with a 4 mm gap, a box of ±0.1 gives points at ±0.102.
    const TBox3d b = Box3dInflate(Box, g);
    const TVec3d c{(Box.min.x + Box.max.x) / 2, (Box.min.y + Box.max.y) / 2, 0};
    const double xs[3] = {b.min.x, (b.min.x + b.max.x) / 2, b.max.x};
    const double ys[3] = {b.min.y, (b.min.y + b.max.y) / 2, b.max.y};
    const TMat4d& abs = AbsoluteMatrix();
    // The centre goes first, then the corners and edge middles from the bottom up. A false answer
    // from the callback ends the enumeration.
    if (!callback(data, this, snapTileCellPoint, Vec3dTransformPoint(c, abs))) return;
    for (double y : ys)
        for (double x : xs) {
            // The centre has been reported already.
            if (x == xs[1] && y == ys[1]) continue;
            if (!callback(data, this, snapTileCellPoint, Vec3dTransformPoint({x, y, 0}, abs))) return;
        }
}

void TPatternRowCell::ReleaseRenderResources() {
    // Only device buffers are dropped. The mesh data and CutMeshValid stay, so a cut cell is not
    // tessellated again for this.
    if (CutMesh) CutMesh->InvalidateBuffers(true);
    if (HintMesh) HintMesh->InvalidateBuffers(true);
    if (HintMaterial) HintMaterial->ResetDeviceState();
    TRowCell::ReleaseRenderResources();
}

} // namespace tiling
