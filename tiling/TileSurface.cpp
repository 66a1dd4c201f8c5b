/*
 * Implements a surface that carries tiled areas, inset surfaces, edge offsets and optional boolean
 * operands, and one concrete rectangular kind of it. Editing arrives as command codes:
 * ExecuteCommand deals with the codes that need the surface itself, and CommonPath hands the rest
 * to the areas, the insets and the base class. Changed geometry raises NeedsRefit, which a later
 * command at the end of a move or edit turns into one refit of the areas. For output,
 * WorkingContour gives the outline, VisibleContour cuts attached objects out of it, and Render
 * clips tiles to the surface with stencil marks that it takes back afterwards. Selection decides
 * both which commands apply and whether Render may use a cached branch.
 */
#include "tiling/TileSurface.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/LogSink.h"
#include "foundation/Matrices.h"
#include "foundation/MatrixStack.h"
#include "foundation/TilePattern.h"
#include "foundation/VectorMath.h"
#include "foundation/WeakRefs.h"
#include "geometry/Tesselator.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/Resources.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"
#include "scene/Scene.h"
#include "scene/ValueObjects.h"
#include "tiling/TilingServices.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <vector>

namespace tiling {

using namespace foundation;

namespace {

// Returns the xyz part of a matrix row. With the row-vector matrices used here rows 0 to 2 are the
// axes and row 3 is the translation, which is how the reflection gets its plane normal and point.
TVec3d Row(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

// The render pass bytes left to the surfaces: the reflection layers are bound, the deferred
// targets were cleared in this pass.
constexpr int pbReflectionBound = 0;
constexpr int pbTargetsCleared = 1;

// The footprints of the objects attached below a surface with the footprint flag (the scene
// objects themselves leave command 81 alone). A box standing square on the surface cuts the
// rectangle it covers; those rectangles are gathered (disjoint ones side by side, overlapping ones
// united) and taken out of the outline in one difference. Any other object cuts its own section.
class TFootprintCutter {
public:
    // The gathered rectangles have no owner object; the smart pointer frees them when the cutter
    // goes out of scope.
    TFootprintCutter(TTileSurface* surface, TGetAffectingObjectsParams* params)
        : surface_(surface), params_(params), cuts_(TBaseObject::New<geometry::TSimpleContours>(nullptr)) {}

    // Depth first through all descendants. A child that does not cut, or is being moved, is still
    // walked, so a cutting object nested below it is found.
    void Walk(scene::TBaseSceneObject* obj) {
        if (!obj->ChildList) return;
        for (int i = 0; i < obj->ChildList->Count; ++i)
            if (scene::TBaseSceneObject* child = obj->ChildList->SceneItem(i)) {
                // An object being dragged leaves the outline whole until the move is over.
                if (child->CutsTiles && !child->IsMoving()) Cut(child);
                Walk(child);
            }
    }

    // Runs once after Walk. With nothing gathered the outline and the Handled flag stay untouched,
    // and Handled is raised only after the subtraction has succeeded.
    void Finish() {
        if (cuts_->Count == 0) return;
        try {
            params_->Contours->ApplyBooleanOp(geometry::TBooleanOperation::SUB, cuts_.get(), nullptr, true);
            params_->Handled = true;
        } catch (...) {
            // A failed difference leaves the outline as it was.
        }
    }

private:
    // Sorts one object into a quick or a general route. The quick route turns its box into a
    // four-point ring, so many boxes cost one subtraction in Finish instead of one each.
    void Cut(scene::TBaseSceneObject* child) {
        TBox3d box;
        // An object without a box has no footprint to take out.
        if (!child->GetBoundingBox(box, nullptr)) return;
        const TMat4d m = child->MatrixInGeometryFrame(surface_);
        // Upright means that the object's x and y axes have no part along the surface normal. A
        // turn about the normal is allowed, since the corners are transformed one by one below.
        const bool upright = std::fabs(m[0].z) < 1e-12 && std::fabs(m[1].z) < 1e-12;
        if (!upright) {
            child->AddFootprint(params_);
            return;
        }
        // The transformed box is the axis-aligned hull in surface coordinates. It serves for
        // rejection and for the overlap test; the ring itself is built from the true corners,
        // which may be rotated.
        TBox3d inSurface = box;
        Box3dTransform(inSurface, m);
        if (!Box3dIntersects(inSurface, params_->Bounds)) return;
        // The section band of the footprints: 0 to 1 cm above the surface.
        if (inSurface.max.z < 0.0 || inSurface.min.z > 0.01) return;
        // The four base corners, counter-clockwise in the object's own frame.
        TVec3d corners[4] = {{box.min.x, box.min.y, box.min.z},
                             {box.max.x, box.min.y, box.min.z},
                             {box.max.x, box.max.y, box.min.z},
                             {box.min.x, box.max.y, box.min.z}};
        for (TVec3d& c : corners) {
            // Moved into the surface's frame first and flattened after that, so a base slightly
            // above or below the plane still gives a ring at z = 0.
            c = Vec3dTransformPoint(c, m);
            c.z = 0;
        }
        // A negative determinant of the 2D part means the placement flips the winding. Axes (-1,
        // 0) and (0, 1) give -1, and the corners are then taken in the order 3, 2, 1, 0 so that
        // the ring keeps the same direction as the others.
        const bool mirrored = m[0].x * m[1].y - m[0].y * m[1].x < 0;
        // Flat boxes make the comparison below depend on x and y alone.
        inSurface.min.z = inSurface.max.z = 0;
        // The test compares hulls, so two rotated boxes may count as overlapping without touching.
        // That costs a union but does not change the resulting shape.
        bool overlaps = false;
        for (const TBox3d& other : boxes_)
            if (Box3dIntersects(other, inSurface)) overlaps = true;
        // Stored after the loop, otherwise the box would be found to overlap itself.
        boxes_.push_back(inSurface);
        TOwned<geometry::TSimpleContours> single;
        geometry::TContours* target = cuts_.get();
        // An overlapping ring is built in a list of its own and united with the gathered ones;
        // appended directly it would lie across another ring in the same list.
        if (overlaps) {
            single.reset(TBaseObject::New<geometry::TSimpleContours>(nullptr));
            target = single.get();
        }
        geometry::TContour* ring = target->AddContour();
        for (int k = 0; k < 4; ++k)
            ring->AppendLinePoint(corners[mirrored ? 3 - k : k]);
        if (overlaps) cuts_->ApplyBooleanOp(geometry::TBooleanOperation::ADD, single.get());
    }

    TTileSurface* surface_;
    TGetAffectingObjectsParams* params_;
    TOwned<geometry::TSimpleContours> cuts_;
    std::vector<TBox3d> boxes_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Small companions

void TBooleanOperands::Create(TObject* owner) {
    // The base part comes first. The flag masking and the journal entry are left out when the
    // owner carries cfCreated, and done when there is no owner or the owner lacks that flag.
    TBaseObject::Create(owner);
    TBaseObject* baseOwner = owner ? owner->AsBaseObject() : nullptr;
    if (!(baseOwner && (baseOwner->Flags & cfCreated))) {
        MaskFlags(cfKeepMask);
        JournalAdded(this);
    }
}

// The journal is told while the object is still intact; the base teardown comes last.
void TBooleanOperands::Destroy() {
    JournalDeleted(this);
    TBaseObject::Destroy();
}

// The ID record is conditional, but the end of the object is written either way so that the record
// stays closed.
void TBooleanOperands::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) WriteObjectIDRecord(context, this);
    EndObjectWrite(context, this);
}

// Takes the object ID record and reports anything else as not its own, leaving it to the caller.
int TBooleanOperands::ReadRecord(TClusterReadContext& context) {
    return ReadObjectIDRecord(context, this) ? rrHandled : rrNotMine;
}

// Owns the contour it was given by CollectChildBatches and frees it here.
void TTileSurfaceComputeInfo::Destroy() {
    JournalDeleted(this);
    FreeAndNil(Contour);
    TSimpleObject::Destroy();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TTileSurface::AfterCreate() {
    TGeometryObject::AfterCreate();
    // The offsets too: the journal finds their values through the surface.
    Include(Areas, Insets, Operands, Offsets);
}

// Areas, Insets and Offsets exist from here until Destroy. Operands and ComputeInfo stay null
// until something needs them, so code using those two has to test them.
void TTileSurface::Create(TObject* owner) {
    TGeometryObject::Create(owner);
    Insets = New<TSurfaceInsets>(this);
    Offsets = New<TSurfaceOffsets>(this);
    // Offset edits come back through OffsetsChanged, which previews or refits depending on whether
    // the edit is final.
    Offsets->OnOffsetChanged = MakeNotifyEvent<&TTileSurface::OffsetsChanged>(this);
    Areas = New<TSurfaceAreas>(this);
    // With StencilClip set, RenderPlain draws the areas and insets clipped to the surface; without
    // it RenderPlain draws the surface and its children alone.
    StencilClip = 1;
}

// The journal entry comes before any sub-object is freed, because the journal reaches their values
// through the surface. The base class is torn down last.
void TTileSurface::Destroy() {
    JournalDeleted(this);
    FreeAndNil(Areas);
    FreeAndNil(Insets);
    FreeAndNil(Operands);
    FreeAndNil(ComputeInfo);
    FreeAndNil(Offsets);
    TGeometryObject::Destroy();
}

// A source that is not a tile surface fills in the base part only, and the tiling here stays as it
// was.
void TTileSurface::Assign(TBaseObject* source) {
    auto* s = dynamic_cast<TTileSurface*>(source);
    if (!s) {
        TGeometryObject::Assign(source);
        return;
    }
    TGeometryObject::Assign(source);
    NeedsRefit = s->NeedsRefit;
    Insets->Assign(s->Insets);
    // Operands are optional, so they are created here on the first copy from a source that has
    // them.
    if (s->Operands) {
        if (!Operands) Operands = New<TBooleanOperands>(this);
        Operands->Assign(s->Operands);
    }
    Offsets->Assign(s->Offsets);
    Alignment = s->Alignment;
    Areas->Assign(s->Areas);
    StencilClip = s->StencilClip;
    Hidden = s->Hidden;
}

bool TTileSurface::CanHost(scene::TBaseSceneObject* obj) {
    // An inset may be placed on any tile surface.
    return dynamic_cast<TSurfaceInset*>(obj) != nullptr;
}

// Selecting settles the answer at once: a selected surface is drawn uncached. Deselecting only
// drops the answer, since a selected area may still demand uncached drawing; Render works it out
// again on the next draw.
void TTileSurface::SelectionChanged(bool value) {
    if (value) {
        UncachedValid = 1;
        Uncached = 1;
    } else {
        UncachedValid = 0;
    }
}

// SelectionChanged runs only on a real change and before the base class stores the new value, so
// it must go by its argument and not by Selected.
void TTileSurface::SetSelected(bool value) {
    if ((value ? 1 : 0) != Selected) SelectionChanged(value);
    TGeometryObject::SetSelected(value);
}

// The stored outline belongs to the old shape and is dropped at once. The refit is only noted, so
// that a drag with many geometry changes lays the tiles again once, in CommonPath, when the move
// ends.
void TTileSurface::GeometryChanged() {
    TGeometryObject::GeometryChanged();
    FreeAndNil(ComputeInfo);
    NeedsRefit = 1;
}

// True for a selected surface or for one with a selected area; the group flag is passed on to the
// areas' own test.
bool TTileSurface::SelectedOrAreaSelected(bool group) {
    return Selected != 0 || Areas->AnySelectedFor(group);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TTileSurface::CommonPath(std::uint8_t code, TCommandParamsBase* params) {
    // The default route of a command: areas, insets, then the base class. The refit stands last so
    // that it sees what those three have done with the command.
    Areas->ExecuteCommand(code, params);
    if (Insets && Insets->Count > 0) Insets->ExecuteCommand(code, params);
    TGeometryObject::ExecuteCommand(code, params);
    // The dynamic cast stands before the static cast in the same condition, so EditKind is read
    // only from box shape parameters.
    const bool refitCode = code == cmMoveEnd || code == cmRefit ||
                           (code == cmBoxDimensions && dynamic_cast<TBoxShapeParams*>(params) &&
                            static_cast<TBoxShapeParams*>(params)->EditKind == 2);
    // Clearing the flag makes a second end-of-move command without new geometry changes do
    // nothing.
    if (refitCode && NeedsRefit) {
        Areas->RefitSingleArea();
        NeedsRefit = 0;
    }
}

// A case that breaks goes on to CommonPath; a case that returns has chosen its own receivers, and
// areas or insets it does not name are not sent the command from here. params may be null, in
// which case the casts yield null and the group flag is false.
void TTileSurface::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    const bool group = params && params->GroupWide;
    switch (code) {
    case cmAddRow:
    case cmAddInset:
        // Returns before CommonPath, so the row is not also laid into the surface's existing
        // areas.
        if (auto* p = dynamic_cast<TAddRowParams*>(params); p && p->AsInset) {
            PasteRowAsInset(p);
            TGeometryObject::ExecuteCommand(code, params);
            return;
        }
        break;
    case cmAlign:
        // Reads the alignment. The areas answer first, and the surface's own value, cut to 16
        // bits, is used only when no area has marked the request handled.
        if (Selected) {
            Areas->ExecuteCommand(code, params);
            if (auto* p = dynamic_cast<TAlignParams*>(params)) {
                if (!p->Handled) p->Alignment = static_cast<std::uint16_t>(Alignment);
                p->Handled = true;
            }
            TGeometryObject::ExecuteCommand(code, params);
            return;
        }
        break;
    case cmAlignTiles:
        // The writing counterpart: when an area has taken the new alignment, the surface's own
        // value stays. The journal is told before the value changes.
        if (Selected) {
            Areas->ExecuteCommand(code, params);
            if (auto* p = dynamic_cast<TAlignParams*>(params)) {
                if (!p->Handled) {
                    JournalChanged(this);
                    Alignment = p->Alignment;
                }
                p->Handled = true;
            }
            TGeometryObject::ExecuteCommand(code, params);
            return;
        }
        break;
    case cmGetProperties:
    case 106:
        // The offsets are not part of CommonPath, so they get the property request here, before
        // the break sends it on to the others.
        if (SelectedOrAreaSelected(group)) Offsets->ExecuteCommand(code, params);
        break;
    case cmEnumTextures:
    case cmEnumMaterials:
    case cmGetMaterials: TGeometryObject::ExecuteCommand(code, params); return;
    case cmPasteSurfaceContent:
        if (auto* p = dynamic_cast<TCopySurfaceContentParams*>(params)) {
            // Pasting a surface onto itself is passed over: PasteSurfaceContent clears the areas
            // before copying, which would empty the source as well.
            if (p->Surface == this) break;
            const bool listed = p->Items && p->Items->IndexOf(this) >= 0;
            // A surface takes part when it is selected, listed in the request, or has a selected
            // area.
            if (!Selected && !listed && !Areas->AnySelectedFor(group)) break;
            PasteSurfaceContent(p);
            TGeometryObject::ExecuteCommand(code, params);
            return;
        }
        break;
    case cmGetTileSurfaces:
        // The surface adds itself first and then lets the insets add themselves, so an outer
        // surface precedes its insets in the list.
        if (SelectedOrAreaSelected(group)) {
            if (auto* p = dynamic_cast<TGetTileSurfacesParams*>(params); p && p->Items) {
                p->Items->Add(this);
                p->Handled = true;
            }
        }
        if (Insets) Insets->ExecuteCommand(code, params);
        TGeometryObject::ExecuteCommand(code, params);
        return;
    case cmDragRowPreview:
        if (auto* p = dynamic_cast<TDragRowParams*>(params)) DropFlow(p);
        return;
    case cmDragRowCancel:
        // A cancel without parameters starts the round: it is sent to the group with an empty
        // parameter object. The surfaces reached that way see non-null parameters, clear their own
        // outline and do not send it again, which ends the recursion.
        ShowDropOutline = 0;
        if (!params) {
            TCommandParamsBase again;
            ExecuteForGroup(code, &again);
        }
        return;
    case cmGetAffectingObjects:
        // The ordinary route runs first, so the cutter works on the outline as the areas, insets
        // and base class have left it.
        CommonPath(code, params);
        // A request of another surface (sent to the whole scene) is not this surface's to cut.
        if (auto* p = dynamic_cast<TGetAffectingObjectsParams*>(params);
            p && p->Contours && p->Surface == this) {
            TFootprintCutter cutter(this, p);
            cutter.Walk(this);
            cutter.Finish();
        }
        return;
    case cmAddMesh:
        // Applies when the surface, an area or an inset is selected, and the source must be able
        // to deliver a mesh stream. The base class gets the command in either case.
        if (auto* p = dynamic_cast<TAddMeshParams*>(params);
            p && (Selected || Areas->AnySelectedFor(false) || (Insets && Insets->AnySelected())))
            if (auto* source = dynamic_cast<scene::IMeshStreamSource*>(p->Source)) AddMesh(source, p);
        TGeometryObject::ExecuteCommand(code, params);
        return;
    case cmCompute: BuildComputeInfo(); break;
    case cmInitPrintObject: FillQuantityTables(params); break;
    case cmPasteInsets:
        // An inset is a tile surface too and runs this same code; the cast keeps insets from being
        // pasted into insets.
        if (auto* p = dynamic_cast<TPasteInsetsParams*>(params);
            p && !dynamic_cast<TSurfaceInset*>(this) && SelectedOrAreaSelected(false))
            PasteInsets(p);
        break;
    case cmCreateBoxFromTiles:
        if (auto* p = dynamic_cast<TCreateBoxFromTilesParams*>(params)) {
            TBox3d box = EmptyBox3d;
            // Without selected tiles no box is made and Handled stays unset, so the sender can
            // tell that nothing happened.
            if (SelectedTilesExtent(box) > 0) {
                CreateBoxFromExtent(box, p);
                p->Handled = true;
            }
        }
        TGeometryObject::ExecuteCommand(code, params);
        return;
    }
    CommonPath(code, params);
}

// Loads a mesh from the source's stream and stands it on the surface as a child. Without a stream
// nothing is created and Handled stays as it was.
void TTileSurface::AddMesh(scene::IMeshStreamSource* source, TCommandParamsBase* params) {
    std::string path;
    foundation::TStream* stream = source->MeshStream(path);
    if (!stream) return;
    // The mesh joins the child list before it is loaded, which is why a failed load has to free it
    // again.
    auto* mesh = Children()->AddNew<scene::TMeshObject>();
    try {
        scene::LoadMeshFromStream(mesh, *stream, 0, path);
    } catch (const std::exception& e) {
        // A model that cannot be read adds nothing; the failure goes to the log.
        FoundationLog(LogCategoryError, std::string("The mesh could not be added: ") + e.what());
        FreeObject(mesh);
        return;
    }
    if (!path.empty()) mesh->SetName(std::filesystem::path(path).filename().string());
    // Centred with a largest extent of 1, standing on the middle of the surface.
    mesh->NormalizeSize();
    TBox3d s, m;
    // Moves the middle of the mesh box to the middle of the surface box and its underside to the
    // surface's mid height. For a surface from x = 0 to 4 and a mesh from -0.5 to 0.5 the x offset
    // is (0 + 4 + 0.5 - 0.5) / 2 = 2; a mesh bottom at -0.3 over z = 0 gives 0.3.
    if (GetBoundingBox(s, nullptr) && mesh->GetBoundingBox(m, nullptr))
        mesh->Position->SetPoint({(s.min.x + s.max.x - m.min.x - m.max.x) / 2,
                                  (s.min.y + s.max.y - m.min.y - m.max.y) / 2,
                                  (s.min.z + s.max.z) / 2 - m.min.z});
    params->Handled = true;
}

// Serves both hovering and dropping. Hovering only shows the outline and reports the kind of
// group; a drop hides the outline and runs the inner insert command as if the surface were
// selected.
void TTileSurface::DropFlow(TDragRowParams* params) {
    params->GroupKind = GroupKind();
    ShowDropOutline = params->Drop ? 0 : 1;
    if (!params->Drop) {
        params->Handled = true;
        return;
    }
    params->GroupWide = true;
    // Selected is written directly, not through SetSelected, so the caching state does not follow
    // this short-lived selection. The old value must come back on every way out, the exception
    // path included.
    const std::uint8_t wasSelected = Selected;
    JournalChanged(this);
    Selected = 1;
    TInsertRowParams* inner = params->Inner;
    if (inner) {
        // The second byte of the drag parameters is the all-walls option.
        const bool allWalls = params->CtrlDown != 0;
        // With the option set, the insert goes to the whole group; otherwise this surface alone
        // executes it.
        inner->GroupWide = allWalls;
        // A panel is always placed as an inset, even when the drag did not ask for one.
        const bool panel = QueryPannoPattern(inner->Source) != nullptr;
        std::uint8_t code = cmAddRow;
        if (inner->AsInset || panel) {
            code = cmAddInset;
            inner->AsInset = 1;
        } else {
            inner->AsInset = 0;
        }
        try {
            if (allWalls)
                ExecuteForGroup(code, inner);
            else
                ExecuteCommand(code, inner);
        } catch (...) {
            Selected = wasSelected;
            throw;
        }
        // The flag is only ever raised here, so an insert that nobody handled does not clear an
        // earlier answer.
        if (inner->Handled) params->Handled = true;
    }
    Selected = wasSelected;
}

// Replaces the whole tiling with that of another surface. When the given object is not a tile
// surface, or is null, there is nothing to copy and the areas are just cleared.
void TTileSurface::PasteSurfaceContent(TCopySurfaceContentParams* params) {
    auto* source = dynamic_cast<TTileSurface*>(params->Surface);
    if (source) {
        // A trial copy outside the journal first: a failing copy leaves this surface's tiling and
        // the journal untouched.
        try {
            // Switches journalling off for the scope of the trial, and the ownerless copy is freed
            // at its end.
            ScopedJournal none(nullptr);
            TOwned<TSurfaceAreas> trial(New<TSurfaceAreas>(nullptr));
            trial->Assign(source->Areas);
        } catch (const std::exception& e) {
            // A null Surface tells the sender that the paste failed. This way out leaves Handled
            // unset.
            params->Surface = nullptr;
            FoundationLog(LogCategoryError, std::string("Insert set failed: ") + e.what());
            return;
        } catch (...) {
            params->Surface = nullptr;
            FoundationLog(LogCategoryError, "Insert set failed");
            return;
        }
    }
    try {
        // The real copy, now inside the journal. The refit fits the copied tiling to this
        // surface's own outline, so the pending refit is settled with it.
        Areas->Clear();
        if (source) Areas->Assign(source->Areas);
        Areas->RefitSingleArea();
        NeedsRefit = 0;
    } catch (...) {
        params->Surface = nullptr;
        // A half-copied tiling is not kept; the surface ends up empty instead.
        Areas->Clear();
        FoundationLog(LogCategoryError, "Insert set failed");
    }
    params->Handled = true;
}

// Measures the selected tiles in surface coordinates, counting only the parts inside the outline.
// Returns 0 with an empty box when nothing is selected.
int TTileSurface::SelectedTilesExtent(TBox3d& box) {
    box = EmptyBox3d;
    if (!Areas->AnySelectedFor(false)) return 0;
    TOwned<TBaseList> cells(New<TBaseList>(nullptr));
    TGetTilesParams params;
    params.Tiles = cells.get();
    params.SelectedOnly = 1;
    Areas->ExecuteCommand(cmGetTiles, &params);
    if (cells->Count == 0) return 0;
    // The outline may be missing; the tiles then count with their full rectangles.
    TOwned<geometry::TContours> working(WorkingContour(&ClassOf<geometry::TSimpleContours>()));
    for (int i = 0; i < cells->Count; ++i) {
        auto* cell = dynamic_cast<scene::TBaseSceneObject*>(cells->Items[i]);
        TBox3d own;
        if (!cell || !cell->GetBoundingBox(own, nullptr)) continue;
        TOwned<geometry::TContours> rect(geometry::TContours::CreateRectangleFromBox(nullptr, own));
        // Takes the cell's rectangle to world space and from there into the surface's frame, so
        // cells of differently placed areas can share one box.
        const TMat4d toSurface = Mat4dMultiply(cell->AbsoluteMatrix(), InverseGeometryMatrix());
        rect->TransformByMat4d(toSurface, true);
        TOwned<geometry::TContours> inside(
            working ? rect->BooleanOp(geometry::TBooleanOperation::AND, working.get()) : nullptr);
        const geometry::TContours* kept = working ? inside.get() : rect.get();
        // Tiles that lie wholly outside add nothing. A tile from x = 1.9 to 2.2 on a surface
        // ending at 2.0 extends the box only to 2.0.
        if (!kept || kept->Count == 0) continue;
        TVec3d lo, hi;
        kept->GetBounds(lo, hi);
        Box3dIncludePoint(box, lo);
        Box3dIncludePoint(box, hi);
    }
    return cells->Count;
}

// Makes a new inset from a row or a panel, in the middle of the target or, for a panel, at its top
// left corner. It returns without raising Handled when there is no target or the pattern has no
// bounds.
void TTileSurface::PasteRowAsInset(TAddRowParams* params) {
    // 1. The target: the whole surface when it is selected, else the extent of the selected tiles.
    TBox3d target;
    if (Selected) {
        if (!GetBoundingBox(target, nullptr)) return;
        // The target has been measured by now, so the surface can give up its selection before the
        // inset is filled.
        SetSelected(false);
    } else if (SelectedTilesExtent(target) == 0) {
        return;
    }
    const TVec3d at{(target.min.x + target.max.x) / 2, (target.min.y + target.max.y) / 2,
                    (target.min.z + target.max.z) / 2};
    const double gap = params->Gap;
    // 2. A panel builds itself into a new inset, which then lies half a joint outside the target's
    // left and top edges.
    if (IPannoPattern* panel = QueryPannoPattern(params->Source)) {
        // The panel decides the inset's size, so the inset starts empty and is measured only after
        // the build.
        TSurfaceInset* inset = Insets->AddNew();
        inset->SetSelected(true);
        panel->BuildIntoInset(inset, gap);
        inset->SetSelected(false);
        TBox3d own;
        if (inset->GetBoundingBox(own, nullptr)) {
            // Subtracting the inset's own centre makes the placement independent of where the
            // panel lies in its frame. With a target from x = 0, top at 2.5, a centred panel of 1
            // by 0.8 and a gap of 0.01, the position is (0.495, 2.105), which puts the left edge
            // at -0.005 and the top edge at 2.505.
            const double halfW = (own.max.x - own.min.x) / 2, halfH = (own.max.y - own.min.y) / 2;
            const double cx = (own.min.x + own.max.x) / 2, cy = (own.min.y + own.max.y) / 2;
            inset->Position->SetPoint(
                {target.min.x + halfW - cx - gap / 2, target.max.y - halfH - cy + gap / 2, target.min.z});
        } else {
            inset->Position->SetPoint({at.x, at.y, 0});
        }
        params->Handled = true;
        return;
    }
    // 3. One rectangle of the source's size with a gap all round, the row laid into it from its
    // start corner.
    ITilePattern* pattern = params->TileSource ? params->TileSource : QueryTilePattern(params->Source);
    TBox3d bounds;
    // Leaves before any inset is created, so a source without a usable size adds nothing.
    if (!pattern || !pattern->GetBounds(bounds, params->Gap)) return;
    // A pattern of 0.6 by 0.3 with a gap of 0.01 gives an inset of 0.62 by 0.32, centred on its
    // own origin; the position set at the end is therefore its middle.
    const double w = bounds.max.x - bounds.min.x + 2 * gap, h = bounds.max.y - bounds.min.y + 2 * gap;
    TSurfaceInset* inset = Insets->AddFromBox({{-w / 2, -h / 2, 0}, {w / 2, h / 2, 0}});
    inset->SetSelected(true);
    // The inset gets its own copy of the row parameters, so laying the row does not alter the
    // caller's.
    TInsertRowParams row;
    row.TAddRowParams::Assign(*params);
    row.Alignment = PackAlignment(0, 0);
    // Must be off: the inset runs the same ExecuteCommand and would otherwise make another inset
    // inside itself instead of laying the row.
    row.AsInset = 0;
    row.Handled = false;
    inset->ExecuteCommand(cmAddRow, &row);
    inset->SetSelected(false);
    // The laying selected the inset's area: left so, the next row added to this surface would go
    // on into the inset too and lay its rows anew from another start (its tiles changing places).
    for (int i = 0; i < inset->Areas->Count; ++i)
        inset->Areas->Area(i)->SetSelected(false);
    // The first area is shifted by half a gap in x and y within the new inset.
    if (inset->Areas->Count > 0) inset->Areas->Area(0)->Position->OffsetByPoint({gap / 2, gap / 2, 0});
    inset->Position->SetPoint({at.x, at.y, 0});
    // 4.
    params->Handled = true;
}

// Copies the referenced insets onto this surface, pushes each copy back inside the surface box and
// leaves the copies selected in place of the surface.
void TTileSurface::PasteInsets(TPasteInsetsParams* params) {
    TBox3d own;
    const bool bounded = GetBoundingBox(own, nullptr);
    if (params->Insets)
        for (int i = 0; i < params->Insets->Count(); ++i) {
            // The reference may have lost its target or point to something else; such entries are
            // skipped.
            TWeakRefLock lock(*params->Insets->GetRef(i));
            auto* source = dynamic_cast<TSurfaceInset*>(lock.Target());
            if (!source) continue;
            TSurfaceInset* copy = Insets->Paste(source);
            TBox3d box;
            // With its local matrix applied, the copy's box is in the surface's frame and can be
            // compared with the surface's box.
            const TMat4d placed = copy->LocalMatrix();
            if (bounded && copy->GetBoundingBox(box, &placed)) {
                // Pushed back inside the surface, the left and bottom edges first.
                auto push = [](double lo, double hi, double min, double max) {
                    // For a surface from 0 to 4, an inset from 3.5 to 4.5 moves by -0.5 and one
                    // from -0.3 to 0.7 by 0.3. One from 1 to 6 would first move by -2 to start at
                    // -1, so the shift becomes -1 and it ends up from 0 to 5.
                    double d = hi > max ? max - hi : 0.0;
                    // An inset wider than the surface meets its left (bottom) edge.
                    if (lo + d < min) d = min - lo;
                    return d;
                };
                const TVec3d shift{push(box.min.x, box.max.x, own.min.x, own.max.x),
                                   push(box.min.y, box.max.y, own.min.y, own.max.y), 0};
                if (shift.x != 0 || shift.y != 0) copy->Position->OffsetByPoint(shift);
            }
            copy->SetSelected(true);
            // Each copy is refitted on its own, after its final place is known.
            TCommandParamsBase refit;
            copy->ExecuteCommand(cmRefit, &refit);
        }
    params->Handled = true;
    Selected = 0;
}

// ---------------------------------------------------------------------------------------------
// Outlines

geometry::TContours* TTileSurface::VisibleContour(const TBaseClass* cls) {
    // The working outline less what the affecting objects cut from it. The caller owns the result.
    // It may be null, and without a bounding box the outline comes back uncut.
    geometry::TContours* contour = WorkingContour(cls);
    TBox3d box;
    if (!contour || !GetBoundingBox(box, nullptr)) return contour;
    TGetAffectingObjectsParams params;
    // Limits the search to a thin slab around the surface's plane, 0.01 to either side.
    box.min.z = -0.01;
    box.max.z = 0.01;
    params.Bounds = box;
    if (auto* self = dynamic_cast<IBoxSurface*>(this)) params.Box = self->GetOwnerBox();
    // Naming this surface in the request is what makes the command's case run the footprint cutter
    // on the contour; without it no footprints would be taken out there.
    params.Surface = this;
    params.Contours = contour;
    params.Option1 = SmallCacheEnabled() ? 1 : 0;
    params.Option2 = 1;
    ExecuteCommand(cmGetAffectingObjects, &params);
    return contour;
}

// While a value is still being edited only the preview rectangle follows the offset outline. The
// costly refit waits for the final edit, which also resets the preview that Render draws.
void TTileSurface::OffsetsChanged(TBaseObject* value) {
    auto* number = dynamic_cast<scene::TDoubleObject*>(value);
    if (!number) return;
    if (number->FinalEdit) {
        Areas->RefitSingleArea();
        Offsets->ResetPreview();
    } else {
        TOwned<geometry::TContours> outline(WorkingContour(nullptr));
        if (outline) outline->GetBounds(Offsets->PreviewMin, Offsets->PreviewMax);
    }
    InvalidateView();
}

// ---------------------------------------------------------------------------------------------
// Batches and tree walks

void TTileSurface::CollectBatchGeometry(scene::TBatchContext& batch) {
    // Hiding a surface leaves its insets out as well, because they are collected from here.
    if (Hidden) return;
    TGeometryObject::CollectBatchGeometry(batch);
    Insets->CollectItemBatches(batch);
}

// Builds a new visible outline, stores it in ComputeInfo and then collects the areas and children,
// so the stored outline is current by the time they are asked. ComputeInfo takes over the contour.
void TTileSurface::CollectChildBatches(scene::TBatchContext& batch) {
    if (Hidden) return;
    auto* info = New<TTileSurfaceComputeInfo>(this);
    // The static cast relies on WorkingContour making an object of exactly the class asked for; an
    // override that ignores its argument would break this.
    info->Contour =
        static_cast<geometry::TSimpleContours*>(VisibleContour(&ClassOf<geometry::TSimpleContours>()));
    FreeAndNil(ComputeInfo);
    ComputeInfo = info;
    Areas->CollectItemBatches(batch);
    TGeometryObject::CollectChildBatches(batch);
}

// Like the walks that follow, this one hands the call to Areas and Insets itself before or after
// the base class. A further list of items on the surface would need the same line in each walk.
void TTileSurface::ResetChildCaches() {
    Areas->ResetItemCaches();
    Insets->ResetItemCaches();
    TGeometryObject::ResetChildCaches();
}

void TTileSurface::InvalidateChildLightPositions() {
    Areas->InvalidateItemLightPositions();
    Insets->InvalidateItemLightPositions();
    TGeometryObject::InvalidateChildLightPositions();
}

void TTileSurface::CollectSelected(TBaseList* list) {
    TGeometryObject::CollectSelected(list);
    Areas->CollectSelectedItems(list);
    Insets->CollectSelectedItems(list);
}

void TTileSurface::ReleaseRenderResources() {
    Areas->ReleaseItemResources();
    Insets->ReleaseItemResources();
    TGeometryObject::ReleaseRenderResources();
}

// Areas and insets count towards the surface's bounds together with what the base class adds.
void TTileSurface::AccumulateBounds(TBox3d& box, TDMatrixStack& stack, bool recurse) {
    Areas->AccumulateItemBounds(box, stack, recurse);
    Insets->AccumulateItemBounds(box, stack, recurse);
    TGeometryObject::AccumulateBounds(box, stack, recurse);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TTileSurface::DrawOutline(render::TRenderPass& pass, const TVec3d& a, const TVec3d& b,
                               std::uint32_t colour) {
    // Five points close the loop by repeating the first corner. The whole rectangle lies at a.z;
    // the z of the second point is not used.
    const TVec3s points[5] = {{float(a.x), float(a.y), float(a.z)},
                              {float(b.x), float(a.y), float(a.z)},
                              {float(b.x), float(b.y), float(a.z)},
                              {float(a.x), float(b.y), float(a.z)},
                              {float(a.x), float(a.y), float(a.z)}};
    pass.Context->DrawLines(points, 5, colour, 2.0f, 2);
}

// Draws the surface with its tiles in three steps: raise the stencil under the surface, draw areas
// and insets where it was raised, lower it again. With a branch cache, without any areas and
// insets, or in a shadow cube pass the base class draws instead.
void TTileSurface::Render(render::TRenderPass& pass) {
    if (Hidden || !pass.Context) return;
    render::TRenderContext* c = pass.Context;
    if (SmallCacheEnabled()) {
        // The answer is kept between frames and recomputed only after a deselection or other
        // change has cleared UncachedValid.
        if (!UncachedValid) {
            UncachedValid = 1;
            Uncached = SelectedOrAreaSelected(false) ? 1 : 0;
        }
        if (Uncached)
            DropCaches();
        else if (!BranchCache)
            BuildBranchCache(0);
    }
    if (!BranchCache && (Areas->Count > 0 || Insets->Count > 0) && !pass.ShadowCubePass) {
        c->PushMatrix(render::mtModelView);
        c->MultMatrix(render::mtModelView, LocalMatrix());
        // A surface seen from behind skips its own drawing and tiles, but the children attached to
        // it are still drawn below.
        if (!IsFacingAway(pass)) {
            const bool mirrors = ReflectionsSupported() && !pass.ReflectionsSuspended;
            if (mirrors)
                RenderReflection(pass);
            else
                pass.SurfaceBytes[pbReflectionBound] = 0;
            ApplyObjectLight(pass);
            c->PushState();
            c->SetStencilEnabled(true);
            // Only pixels that pass the tests are raised, so parts of the surface hidden behind
            // other objects get no mark and hence no tiles.
            c->SetStencilOps(soKeep, soKeep, soIncrement);
            DrawSelf(pass);
            // Tiles lie in the same plane as the surface, so depth cannot order them; the stencil
            // mark already limits them to visible pixels.
            c->SetDepthTest(false);
            c->SetDepthWrite(false);
            c->SetStencilOps(soKeep, soKeep, soKeep);
            c->SetStencilFunc(scEqual);
            // The value around the surface need not be zero. An inset drawn inside a surface
            // starts at 1 and marks its own pixels with 2, so nested surfaces clip each other
            // correctly.
            const int around = c->GetStencilRef();
            c->SetStencilRef(around + 1);
            // The last clip window drawn leaves its marks: the surface's own clear below takes
            // them back with its own. Where glossy surfaces mirror the room, every window takes
            // its own marks back, as the mirror passes were made with.
            const void* lastBefore = pass.LastClipWindow;
            const bool shared = SharedStencilClearEnabled() && !mirrors;
            const scene::TChildList* last =
                Insets->Count > 0 ? static_cast<scene::TChildList*>(Insets) : Areas;
            pass.LastClipWindow = shared ? LastItemOf(last) : nullptr;
            Areas->RenderItems(pass);
            Insets->RenderItems(pass);
            // The outer surface's entry comes back, since this code also runs for an inset within
            // another surface's drawing.
            pass.LastClipWindow = lastBefore;
            c->SetColorWriteEnable(0);
            if (shared) {
                // Every pixel of the surface marked above the value around it goes back to it.
                c->SetStencilFunc(scLess);
                // With 0 around, pixels marked 1 by the surface and 2 by its last inset all pass
                // the test and are replaced by 0, where a single decrement would leave the 2 at 1.
                c->SetStencilRef(around);
                c->SetStencilOps(soKeep, soKeep, soReplace);
            } else {
                // The equal test still holds here, so only pixels at exactly the surface's own
                // value are lowered.
                c->SetStencilOps(soKeep, soKeep, soDecrement);
            }
            DrawSelf(pass);
            c->PopState();
            UnbindReflectionTextures(pass);
        }
        // The state has been popped, so attached objects are drawn with normal depth testing and
        // are not clipped to the surface's outline.
        RenderChildren(pass);
        if (!Vec3dEquals(Offsets->PreviewMin, Offsets->PreviewMax) && SelectedOrAreaSelected(false))
            DrawOutline(pass, Offsets->PreviewMin, Offsets->PreviewMax, 0xFFFF0000u);
        c->PopMatrix(render::mtModelView);
    } else {
        TGeometryObject::Render(pass);
    }
    TBox3d box;
    // Drawn outside the branches above, so the drop outline also appears when the surface itself
    // comes from the cache.
    if (ShowDropOutline && !pass.InMirror && GetBoundingBox(box, nullptr)) {
        c->PushMatrix(render::mtModelView);
        c->MultMatrix(render::mtModelView, LocalMatrix());
        DrawOutline(pass, box.min, box.max, 0xFF0000FFu);
        c->PopMatrix(render::mtModelView);
    }
}

// The simpler drawing, without lighting or reflections: the same raise, draw and lower of the
// stencil, with each step using the plain variants.
void TTileSurface::RenderPlain(render::TRenderPass& pass) {
    if (Hidden || IsMoving() || !pass.Context) return;
    render::TRenderContext* c = pass.Context;
    c->PushMatrix(render::mtModelView);
    c->MultMatrix(render::mtModelView, LocalMatrix());
    if (StencilClip) {
        c->PushState();
        c->SetStencilEnabled(true);
        c->SetStencilOps(soKeep, soKeep, soIncrement);
        DrawSelfPlain(pass);
        c->SetDepthTest(false);
        c->SetStencilOps(soKeep, soKeep, soKeep);
        c->SetStencilFunc(scEqual);
        // PopState at the end of the block brings the old reference value back.
        c->SetStencilRef(c->GetStencilRef() + 1);
        Areas->RenderItemsPlain(pass);
        Insets->RenderItemsPlain(pass);
        c->SetStencilOps(soKeep, soKeep, soDecrement);
        c->SetColorWriteEnable(0);
        DrawSelfPlain(pass);
        c->PopState();
    } else {
        DrawSelfPlain(pass);
    }
    RenderChildrenPlain(pass);
    c->PopMatrix(render::mtModelView);
}

// Draws the mirrored scene into off-screen layers and binds them as textures 4 and 5. It changes
// much of the context and the pass, so restore has to run on both the normal and the exception
// path.
void TTileSurface::RenderReflection(render::TRenderPass& pass) {
    render::TRenderContext* c = pass.Context;
    // Only one level of reflection is drawn: a mirror seen in a mirror stops here, which keeps two
    // facing surfaces from calling each other without end.
    if (!c || pass.InMirror || pass.ShadowCubePass) {
        pass.SurfaceBytes[pbReflectionBound] = 0;
        return;
    }
    // 2. Saved state.
    const std::uint32_t savedFlags = c->RenderFlags;
    c->RenderFlags = (savedFlags & ~rsMainPass) | rsReflection;
    c->PushState();
    render::TRenderTarget savedDepth, savedTarget;
    c->GetDepthStencil(savedDepth);
    c->GetRenderTarget(0, savedTarget);
    const render::TRect savedRect = c->ViewportRect;
    const float savedMinZ = c->MinZ, savedMaxZ = c->MaxZ;
    const int savedRef = c->GetStencilRef();
    const bool savedAutohide = AutohideEnabled();
    const bool savedInMirror = pass.InMirror;
    const std::int32_t savedDepthLevel = pass.MirrorDepth;
    const TMat4d savedPassMatrix = pass.PassMatrix;

    const int width = savedRect.Right - savedRect.Left, height = savedRect.Bottom - savedRect.Top;
    render::TRenderTarget2DTexture* layer = nullptr;
    render::TRenderTarget2DTexture* layer2 = nullptr;
    bool matricesPushed = false;
    // Uses the current MirrorDepth before resetting it, because the cull mode and the clip planes
    // to switch off depend on it.
    auto restore = [&] {
        // Pops only when the matrices are still pushed, so a failure before the push or after the
        // regular pop does not unbalance the stacks.
        if (matricesPushed) {
            c->PopMatrix(render::mtModelView);
            c->PopMatrix(render::mtProjection);
            matricesPushed = false;
        }
        const int depth = pass.MirrorDepth;
        // The added 2 keeps the remainder positive when a failure comes before the depth was
        // raised: depth 0 gives (-1 + 2) % 2 + 1 = 2, and depth 1 gives 1.
        c->SetCullMode(((depth - 1) % 2 + 2) % 2 + 1);
        for (int i = 0; i < depth; ++i)
            c->SetClipPlaneEnabled(i, false);
        pass.MirrorDepth = savedDepthLevel;
        pass.PassMatrix = savedPassMatrix;
        c->SetRenderTargetTexture(1, nullptr);
        c->SetRenderTargetSurface(0, savedTarget);
        c->SetDepthStencilSurface(savedDepth);
        c->SetViewportRect(savedRect, false, savedMinZ, savedMaxZ);
        c->SetStencilRef(savedRef);
        AutohideEnabled() = savedAutohide;
        pass.InMirror = savedInMirror;
        c->PopState();
    };
    try {
        // 3. The deferred targets.
        render::TDepthStencilSurface* depthSurface = c->GetDeferredDepth(width, height);
        layer = c->GetDeferredLayer(width, height);
        layer2 = c->GetDeferredLayer2(width, height);
        c->SetDepthStencil(depthSurface);
        c->SetRenderTargetTexture(0, layer);
        c->SetRenderTargetTexture(1, layer2);
        c->SetViewportRect(savedRect, false, savedMinZ, savedMaxZ);
        AutohideEnabled() = false;
        // The targets are cleared once per pass and shared by later surfaces; step 7 returns the
        // stencil to zero so that the next surface can start from it.
        if (!pass.SurfaceBytes[pbTargetsCleared]) {
            c->Clear(7, 0, 1.0, 0);
            pass.SurfaceBytes[pbTargetsCleared] = 1;
        }
        // 4. A reflection pass one level deeper.
        pass.InMirror = true;
        pass.MirrorDepth += 1;
        c->SetStencilEnabled(true);
        render::TDeviceMaterial white;
        white.Diffuse = TVec4s{1, 1, 1, 1};
        c->SetMaterial(white);
        c->SetLighting(true);
        // 5. The surface's pixels in the stencil.
        EnsureMesh();
        c->SetStencilFunc(scEqual);
        c->SetStencilRef(0);
        c->SetStencilOps(soKeep, soKeep, soIncrement);
        // The surface marks the stencil without writing depth; its own depth would otherwise hide
        // mirrored objects behind the plane.
        c->SetDepthWrite(false);
        if (Mesh) Mesh->Draw(pass);
        c->SetDepthWrite(true);
        c->SetStencilRef(1);
        c->SetStencilOps(soKeep, soKeep, soKeep);
        const int depth = pass.MirrorDepth;
        const TMat4d& absolute = AbsoluteMatrix();
        const TVec3d point = Row(absolute, 3);
        const TVec3d normal = Vec3dNormalize(Row(absolute, 2));
        c->SetClipPlaneEnabled(depth - 1, true);
        // A reflection reverses the winding of triangles, so each level swaps the cull mode: depth
        // 1 gives 2, depth 2 gives 1.
        c->SetCullMode(depth % 2 + 1);
        // 6. The room mirrored in the surface's plane. The device takes a clip plane in the space
        // of the matrices current when it is set: the plane is set in world coordinates, with the
        // mirrored view and no object matrix, so that it cuts what stands behind the surface. The
        // pass matrix takes the reflection too: the objects' lights (and what faces away) are
        // reckoned in the mirrored room, where the lit surfaces are drawn.
        c->PushMatrix(render::mtProjection);
        c->PushMatrix(render::mtModelView);
        matricesPushed = true;
        pass.PassMatrix = Mat4dMultiply(Mat4dMakeReflection(point, normal), savedPassMatrix);
        // The reflection is applied in world space first, then the earlier pass matrix, then the
        // view.
        c->SetMatrixOfType(render::mtModelView, Mat4dMultiply(pass.PassMatrix, c->ViewMatrix));
        // For a point (0, 0, 3) and normal (0, 0, 1) the plane is (0, 0, 1, -3): z = 5 gives 2, in
        // front, and z = 1 gives -2, behind.
        c->SetClipPlane(depth - 1, {normal.x, normal.y, normal.z, -Vec3dDot(point, normal)});
        if (pass.Scene && pass.Scene->Root) {
            // Light positions worked out under the normal pass matrix do not fit the mirrored one.
            // They are dropped before the nested pass and again after it, so neither pass uses the
            // other's.
            scene::TBaseSceneObject::InvalidateLightPosition(pass.Scene->Root);
            pass.Scene->Root->InvalidateChildLightPositions();
            pass.Scene->RenderMainPass(pass);
            scene::TBaseSceneObject::InvalidateLightPosition(pass.Scene->Root);
            pass.Scene->Root->InvalidateChildLightPositions();
        }
        c->PopMatrix(render::mtModelView);
        c->PopMatrix(render::mtProjection);
        // Tells restore that the matrices are already popped.
        matricesPushed = false;
        pass.PassMatrix = savedPassMatrix;
        // 7. The stencil back to zero under the surface.
        c->SetCullMode(((depth - 1) % 2) + 1);
        for (int i = 0; i < depth; ++i)
            c->SetClipPlaneEnabled(i, false);
        c->SetColorWriteEnable(0);
        c->SetStencilFunc(scLess);
        c->SetStencilRef(0);
        // Replaces on a failed depth test too, since the mirrored room may have written depth in
        // front of the surface; those pixels would otherwise keep their mark.
        c->SetStencilOps(soKeep, soReplace, soReplace);
        if (Mesh) Mesh->Draw(pass);
        c->SetColorWriteEnable(15);
    } catch (...) {
        restore();
        c->RenderFlags = savedFlags;
        // With the byte at 0, UnbindReflectionTextures does nothing.
        pass.SurfaceBytes[pbReflectionBound] = 0;
        throw;
    }
    restore();
    // 8. The reflection for the tile shader.
    c->SetTexture(4, layer);
    c->SetTexture(5, layer2);
    // Records that the two textures are bound, so that Render's later unbind call releases them.
    pass.SurfaceBytes[pbReflectionBound] = 1;
    c->RenderFlags = savedFlags | rsMainPass;
}

// Does nothing unless RenderReflection has bound the layers for this surface.
void TTileSurface::UnbindReflectionTextures(render::TRenderPass& pass) {
    if (!pass.SurfaceBytes[pbReflectionBound] || !pass.Context) return;
    pass.Context->SetTexture(4, nullptr);
    pass.Context->SetTexture(5, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Records

void TTileSurface::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    // The surface's own values and its sub-objects are decided separately, so either may be
    // written without the other.
    if (WritesOwnRecords(context, this)) {
        w.WriteCardinal(tagSurfaceAlignment, Alignment);
        w.WriteByte(tagSurfaceHidden, Hidden);
    }
    if (WritesChildren(context, this)) {
        w.WriteObject(context, Areas, roleSurfaceAreas);
        if (Insets) w.WriteObject(context, Insets, roleSurfaceInsets);
        if (Operands) w.WriteObject(context, Operands, roleSurfaceOperands);
        if (Offsets) w.WriteObject(context, Offsets, roleSurfaceOffsets);
    }
    TGeometryObject::WriteClusters(context);
}

// Takes the surface's own tags and passes the rest to the base class.
int TTileSurface::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagSurfaceAlignment: Alignment = r.GetCardinal(); return rrHandled;
    case tagSurfaceHidden: Hidden = r.GetByte() ? 1 : 0; return rrHandled;
    case tagDeleteObject:
    case tagDeleteObjectLater: {
        // The operands are the one sub-object made after the surface (a file or a step adds them).
        const std::uint32_t id = r.GetCardinal();
        // Pending assignments for the operands are removed before the object is freed, so that
        // none is carried out on a dead object. IDs that do not match go to the child lists.
        if (Operands && Operands->ID == id) {
            if (context.Assigner) context.Assigner->RemoveTasksOf(Operands);
            FreeAndNil(Operands);
            return rrSkip;
        }
        return DeleteChildListRecord(context, id);
    }
    }
    return TGeometryObject::ReadCluster(context);
}

// Finds the object that a nested record should be read into. The areas, insets and offsets already
// exist from Create; the operands are made on demand.
TChildAnswer TTileSurface::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    case roleSurfaceAreas: return Areas;
    case roleSurfaceInsets: return Insets;
    case roleSurfaceOperands:
        if (!Operands) Operands = New<TBooleanOperands>(this);
        return Operands;
    case roleSurfaceOffsets: return Offsets;
    }
    return TGeometryObject::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// TDebugSurface

void TDebugSurface::Create(TObject* owner) {
    // Starts as a selected 1 by 1 surface at z = -5.
    TTileSurface::Create(owner);
    Width = Height = 1.0;
    Position->StorePoint({0, 0, -5.0});
    MatrixFromVectors();
    Selected = 1;
    // Selected was written directly, so the caching state is brought in line by hand.
    SelectionChanged(true);
}

// The size is copied only from the same kind of surface; other sources leave it as it is.
void TDebugSurface::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TDebugSurface*>(source)) {
        Width = s->Width;
        Height = s->Height;
    }
    TTileSurface::Assign(source);
}

// An unchanged size leaves no journal entry and causes no refit. The journal is told before the
// new values go in.
void TDebugSurface::SetSize(double width, double height) {
    if (width == Width && height == Height) return;
    JournalChanged(this);
    Width = width;
    Height = height;
    GeometryChanged();
}

// Makes a contour object of the requested class, fills it with the rectangle and applies the edge
// offsets. A class that is not a kind of contour gives null; otherwise the caller owns the result.
geometry::TContours* TDebugSurface::WorkingContour(const TBaseClass* cls) {
    const TBaseClass& made = cls ? *cls : ClassOf<geometry::TContours>();
    auto* list = dynamic_cast<geometry::TContours*>(made.Create(nullptr));
    if (!list) return nullptr;
    TOwned<geometry::TContours> rect(geometry::TContours::CreateRectangleFromBox(nullptr, Rect()));
    list->Assign(rect.get());
    return WithEdgeOffsets(list, Offsets, made);
}

void TDebugSurface::BuildMesh() {
    if (!Mesh) Mesh = New<render::TVariableMeshData>(this);
    Mesh->Clear();
    TOwned<geometry::TContours> rect;
    {
        // The mesh covers the full rectangle: the offsets are suspended just for this block, while
        // tiles elsewhere still use the reduced outline.
        TSuspendedOffsets whole(Offsets);
        rect.reset(WorkingContour(&ClassOf<geometry::TSimpleContours>()));
    }
    const geometry::TTessellationTarget front = Mesh->EditTarget();
    geometry::Tessellate(*rect, &front, nullptr, true, 0, 0.0, nullptr);
    Mesh->Kind = render::pkTriangleList;
    Mesh->InvalidateBuffers(false);
    TTileSurface::BuildMesh();
}

// The box is the full rectangle without offsets, in the surface's own frame unless a matrix is
// given. It always succeeds.
bool TDebugSurface::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    box = Rect();
    if (matrix) Box3dTransform(box, *matrix);
    return true;
}

void TDebugSurface::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmGetAABB)
        if (auto* p = dynamic_cast<TGetAABBParams*>(params)) {
            // Without a matrix stack the position is taken as it is. Only this one point is added
            // here, before the command takes its usual way.
            const TMat4d m = p->MatrixStack ? p->MatrixStack->Top() : IdentityMat4d;
            const TVec3d at = Vec3dTransformPoint(Position->GetValue(), m);
            Box3dIncludePoint(p->Box, at);
        }
    TTileSurface::ExecuteCommand(code, params);
}

// Accepts aligned scene objects in addition to the insets that any tile surface takes.
bool TDebugSurface::CanHost(scene::TBaseSceneObject* obj) {
    return dynamic_cast<scene::TAlignedSceneObject*>(obj) != nullptr || TTileSurface::CanHost(obj);
}

void TDebugSurface::ChildAdded(scene::TBaseSceneObject* child) {
    TTileSurface::ChildAdded(child);
    // Children stand upright on the surface like on a wall.
    if (child) {
        child->YAxis->StorePoint({0, 1, 0});
        child->ZAxis->StorePoint({0, 0, 1});
    }
}

// The children are realigned after the surface has updated itself, so they are placed against the
// new size.
void TDebugSurface::GeometryChanged() {
    TTileSurface::GeometryChanged();
    if (ChildList) ChildList->ExecuteCommand(scene::cmRealign, nullptr);
}

} // namespace tiling
