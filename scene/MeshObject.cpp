/*
 * Holds a mesh object made of its own triangles plus a list of nested mesh elements, and a sphere
 * that generates its triangles from a radius and two counts. An edit marks the geometry for
 * rebuild, and EnsureMesh later gathers the outer object and its elements into BatchCache, from
 * which ModelBounds and the selection box follow. Elements do not build for themselves; the object
 * that owns them draws and measures them by sending commands down the tree with a shared matrix
 * stack. ModelBounds leaves out the object's own scale matrix, so readers apply that themselves,
 * and they call EnsureMesh first when they need current values.
 */
#include "scene/MeshObject.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/MatrixStack.h"
#include "foundation/UIText.h"
#include "foundation/UserMessages.h"
#include "foundation/VectorMath.h"
#include "render/Materials.h"
#include "render/RenderServices.h"
#include "scene/SceneServices.h"
#include "ui/PropertyListContract.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace scene {

using namespace foundation;

namespace {

// Null until a renderer is set. While it is null, RenderPreview throws for a good file and
// WriteClusters does not drop the preview it has.
TMeshPreviewRenderer meshPreviewRenderer = nullptr;

// The triple product of the first three rows is the determinant of the 3x3 part, and a negative
// one means that the matrix turns the geometry inside out. Rows (-1,0,0), (0,1,0), (0,0,1) give
// -1, so true; negating two axes gives +1, so false.
bool Mirrors(const TMat4d& m) {
    const TVec3d r0{m[0].x, m[0].y, m[0].z}, r1{m[1].x, m[1].y, m[1].z}, r2{m[2].x, m[2].y, m[2].z};
    return Vec3dDot(Vec3dCross(r0, r1), r2) < 0;
}

// The box with each corner multiplied component-wise by the diagonal of the scale matrix.
TBox3d ScaledByDiagonal(const TBox3d& box, const TMat4d* scale) {
    if (!scale) return box;
    const TVec3d d{(*scale)[0].x, (*scale)[1].y, (*scale)[2].z};
    const TVec3d a{box.min.x * d.x, box.min.y * d.y, box.min.z * d.z};
    const TVec3d b{box.max.x * d.x, box.max.y * d.y, box.max.z * d.z};
    // A negative factor swaps the ends of an axis, so they are sorted again: x from 1 to 3 under a
    // factor of -2 gives -2 and -6, stored as -6 to -2.
    return {{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
            {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

// One inverted axis is enough to make the box empty. A flat box, with min equal to max on an axis,
// still counts as filled.
bool IsEmpty(const TBox3d& box) {
    return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z;
}

} // namespace

void SetMeshPreviewRenderer(TMeshPreviewRenderer renderer) {
    meshPreviewRenderer = renderer;
}

TMeshPreviewRenderer MeshPreviewRenderer() {
    return meshPreviewRenderer;
}

// ---------------------------------------------------------------------------------------------
// TMeshPersonalData, TMeshElements, TMeshInfo

void TMeshPersonalData::GeometryChanged() {
    // The owner's MaterialChanged passes the call on to a parent that is a mesh object too, so a
    // change deep in the tree climbs to the outer object.
    if (auto* owner = dynamic_cast<TMeshObject*>(Owner)) owner->MaterialChanged(nullptr);
    render::TMeshData::GeometryChanged();
}

namespace {
void MarkOwnerForRebuild(TChildList* list) {
    if (auto* owner = dynamic_cast<TMeshObject*>(list->Owner)) owner->GeometryChanged();
}
} // namespace

int TMeshElements::ReadCluster(TClusterReadContext& context) {
    // Done before the tag is looked at, so even a record that is skipped below marks the owner for
    // rebuild.
    MarkOwnerForRebuild(this);
    // The elements come in the order written; the order record is not applied.
    if (context.Reader->Tag() == tagChildOrder) return rrHandled;
    return TChildList::ReadCluster(context);
}

TChildAnswer TMeshElements::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag,
                                              std::uint32_t id, const std::string& className) {
    if (tag == roleChildItem || tag == tagRestoreObject) {
        // An element is a mesh object: a file that names any other class is damaged.
        const TBaseClass* cls = className.empty() ? nullptr : BaseClassRegistry().TryFind(className);
        // An empty or unregistered class name leaves cls null and fails here too. The test stands
        // before the owner is marked and the child is made, so a refused record changes neither.
        if (!cls || !cls->InheritsFrom(ClassOf<TMeshObject>()))
            throw EDamagedRecords("a mesh element of the class \"" + className + "\"");
    }
    MarkOwnerForRebuild(this);
    return TChildList::CreateChildForTag(context, tag, id, className);
}

// Gives null for an item that is not a mesh object, which is why the loops over the elements test
// the pointer.
TMeshObject* TMeshElements::Element(int index) const {
    return dynamic_cast<TMeshObject*>(SceneItem(index));
}

// Together with HasGeometry this walks the nested elements depth first and stops at the first one
// that has vertices.
bool TMeshElements::AnyHasGeometry() {
    for (int i = 0; i < Count; ++i)
        if (TMeshObject* e = Element(i); e && e->HasGeometry()) return true;
    return false;
}

TMeshObject* TMeshElements::AddMeshElement(const std::string& name) {
    auto* element = AddNew<TMeshObject>();
    element->Name = name;
    return element;
}

std::string TMeshInfo::GetDefaultName() {
    auto* owner = dynamic_cast<TMeshObject*>(Owner);
    return owner ? owner->Name : std::string();
}

void TMeshInfo::RenderPreview(render::TPreviewImage& image) {
    // A good file is drawn by the installed renderer; a bad one gets a text picture, painted below
    // without touching the mesh.
    if (!BadFile) {
        auto* owner = dynamic_cast<TMeshObject*>(Owner);
        if (!meshPreviewRenderer || !owner) throw Exception("no mesh preview renderer");
        meshPreviewRenderer(owner, image);
        return;
    }
    image.Reset(256, 256);
    // QImage works directly on the memory of image.Pixels and does not copy it, so the pixels must
    // not be resized while the picture or its painter lives. The painter is declared after the
    // picture and so is destroyed before it.
    QImage picture(reinterpret_cast<uchar*>(image.Pixels.data()), image.Width, image.Height,
                   QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.setPen(Qt::black);
    // The UI font at a third of the picture's width, made smaller only where the text would not fit.
    const QString text = QString::fromUtf8(UIText(uitext::MeshBadFile).data());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(std::max(1, image.Width / 3));
    const int room = image.Width - 8;
    const int wide = QFontMetrics(font).horizontalAdvance(text);
    // Scales the size by the ratio of room to width. With 256 pixels the font starts at 85 and the
    // room is 248; a text 496 wide gives 85 * 248 / 496 = 42, rounded down. The max keeps the size
    // from reaching 0, which Qt does not accept.
    if (wide > room && wide > 0) font.setPixelSize(std::max(1, font.pixelSize() * room / wide));
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, text);
}

void TMeshInfo::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TMeshInfo*>(source)) BadFile = s->BadFile;
    render::TItemInfo2::Assign(source);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void TMeshObject::Create(TObject* owner) {
    TGeometryObject::Create(owner);
    // Mesh objects standing against a wall go with the wall when it faces away.
    HideWithWall = 1;
    // The helpers get this object as their owner and find their way back to it by casting Owner.
    ItemInfo = New<TMeshInfo>(this);
    Mesh = New<TMeshPersonalData>(this);
    Mesh->Kind = render::pkTriangleList;
    Elements = New<TMeshElements>(this);
}

void TMeshObject::AfterCreate() {
    TGeometryObject::AfterCreate();
    Include(ItemInfo, Elements, SelectionBox, MirrorProperty);
}

void TMeshObject::Destroy() {
    // The image the journal keeps holds the elements: taken before they go.
    JournalDeleted(this);
    // Noted while Parent can still be used: the base Destroy comes last, after the parent has been
    // told.
    const bool cut = CutsTiles && Parent;
    // The pointers become null as the helpers go, and methods that run during the rest of the
    // teardown test them for that.
    FreeAndNil(ItemInfo);
    FreeAndNil(Elements);
    FreeAndNil(SelectionBox);
    FreeAndNil(BatchCache);
    FreeAndNil(MirrorProperty);
    if (cut) {
        // The surfaces of the box are cut without this object from now on.
        CutsTiles = 0;
        if (auto* parent = dynamic_cast<TGeometryObject*>(Parent)) parent->GeometryChanged();
        RequestBoxShapeUpdate();
    }
    TGeometryObject::Destroy();
}

void TMeshObject::Assign(TBaseObject* source) {
    auto* s = dynamic_cast<TMeshObject*>(source);
    if (!s) {
        TGeometryObject::Assign(source);
        return;
    }
    // Journalled before the first field changes, so that the journal sees the old state.
    JournalChanged(this);
    // ItemInfo and Elements are used without a null test; Create makes both, and they must exist
    // until Destroy.
    ItemInfo->Assign(s->ItemInfo);
    Elements->Assign(s->Elements);
    ModelBounds = s->ModelBounds;
    if (s->SelectionBox)
        CloneInto(s->SelectionBox, SelectionBox, this);
    else
        FreeAndNil(SelectionBox);
    // The batches follow from the copied geometry.
    FreeAndNil(BatchCache);
    QuietLoad = s->QuietLoad;
    TGeometryObject::Assign(source);
    // Set after the base has copied its part, so the next EnsureMesh rebuilds whatever the base
    // left in StateBits.
    StateBits |= sbRebuildGeometry;
}

// ---------------------------------------------------------------------------------------------
// Batches and bounds

bool TMeshObject::IsElement() const {
    // Decided by the class of the owner, not by a stored flag, so an object counts as an element
    // exactly while a TMeshElements owns it.
    return dynamic_cast<TMeshElements*>(Owner) != nullptr;
}

void TMeshObject::AddMeshToBatches(render::TMaterialMeshes* batches, const TMat4d* matrix) {
    // The batches may be null because AddMeshData passes on the result of a cast.
    if (!batches || !Mesh || Mesh->Vertices->Count == 0) return;
    // A link whose material is missing still draws its geometry (plainly) and keeps it in the
    // bounds.
    batches->AddMesh(LinkedMaterial(), Mesh, static_cast<std::int32_t>(ID), matrix, TVec3s{0, 0, 0});
}

void TMeshObject::ElementsCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (Elements) Elements->ExecuteCommand(code, params);
}

void TMeshObject::AddMeshData(TAddMeshDataParams* params) {
    // The stack is used without a test; ExecuteCommand checks it before calling.
    TDMatrixStack& stack = *params->MatrixStack;
    stack.Push();
    stack.MultMatrix(LocalMatrix());
    // The left factor acts first: the scale is applied to the vertices, then the object's
    // placement, then that of the objects around it.
    const TMat4d own = ScaleMatrix ? Mat4dMultiply(*ScaleMatrix, stack.Top()) : stack.Top();
    AddMeshToBatches(dynamic_cast<render::TMaterialMeshes*>(params->MaterialMeshes), &own);
    ElementsCommand(cmAddMeshData, params);
    // Puts back the caller's matrix, so that the next sibling starts from the same frame.
    stack.Pop();
    params->Handled = true;
}

// Widens params->Box by this object's vertices and those of its elements. withLocal is false when
// the bounds are wanted in the object's own frame; elements are reached through cmGetMeshAABB,
// which passes true, so their placement within the object counts.
void TMeshObject::AccumulateMeshBounds(TGetAABBParams* params, bool withLocal) {
    TDMatrixStack& stack = *params->MatrixStack;
    stack.Push();
    if (withLocal) stack.MultMatrix(LocalMatrix());
    if (Mesh && Mesh->Vertices->Count > 0) {
        const TMat4d m = ScaleMatrix ? Mat4dMultiply(*ScaleMatrix, stack.Top()) : stack.Top();
        TBox3d box;
        Mesh->Vertices->GetTransformedExtents(&m, box.min, box.max);
        Box3dUnionInPlace(params->Box, box);
        params->Handled = true;
    }
    // The elements are placed in the object's frame under its scale.
    if (ScaleMatrix) stack.MultMatrix(*ScaleMatrix);
    // cmGetMeshAABB and not cmGetAABB, because its case in ExecuteCommand returns without going on
    // to the base class.
    ElementsCommand(cmGetMeshAABB, params);
    stack.Pop();
}

// Measures the geometry afresh, without BatchCache, so it works for elements as well. Unlike
// ModelBounds the result includes the object's own scale; its local placement is left out. Callers
// test the result with IsEmpty, as there may be no vertices.
TBox3d TMeshObject::GetModelBounds(const TMat4d* matrix) {
    TGetAABBParams params;
    params.MatrixStack->LoadMatrix(matrix ? *matrix : IdentityMat4d);
    AccumulateMeshBounds(&params, false);
    return params.Box;
}

void TMeshObject::SizeSelectionBox() {
    if (!SelectionBox) return;
    const TBox3d b = ScaledByDiagonal(ModelBounds, ScaleMatrix.get());
    for (int i = 0; i < 3; ++i) {
        const double lo = i == 0 ? b.min.x : i == 1 ? b.min.y : b.min.z;
        const double hi = i == 0 ? b.max.x : i == 1 ? b.max.y : b.max.z;
        // The small addition keeps the edge of a flat model above zero. An axis from -1 to 3 gets
        // an edge of 4.001 and, below, a centre of 1.
        SelectionBox->SetEdge(i, hi - lo + 0.001);
    }
    SelectionBox->Position->StorePoint(Vec3dScale(Vec3dAdd(b.min, b.max), 0.5));
    SelectionBox->MatrixFromVectors();
}

TAABBCube* TMeshObject::EnsureSelectionBox() {
    if (!SelectionBox) {
        SelectionBox = New<TAABBCube>(this);
        SelectionBox->Selected = 1;
        SelectionBox->MaterialLink->SetMaterialName("default");
        // BuildMesh sizes the box too, but EnsureMesh skips it when the geometry is current, so
        // the new box is sized explicitly as well.
        EnsureMesh();
        SizeSelectionBox();
    }
    return SelectionBox;
}

void TMeshObject::BuildMesh() {
    // Cleared for elements too, although they build nothing: their geometry goes into the batches
    // of the object that owns them.
    StateBits &= static_cast<std::uint8_t>(~sbRebuildGeometry);
    if (IsElement()) return;
    if (!BatchCache)
        BatchCache = New<TBranchCache>(nullptr);
    else
        BatchCache->Clear();
    // No matrix is given for the own mesh, so the batches and ModelBounds are in model
    // coordinates, without the object's placement or scale.
    AddMeshToBatches(BatchCache, nullptr);
    TAddMeshDataParams params;
    params.MaterialMeshes = BatchCache;
    ElementsCommand(cmAddMeshData, &params);
    // GetBounds fails when there are no vertices; the zero box then gives a size of 0 instead of
    // inverted limits. The bounds are taken before the batches are split.
    if (!BatchCache->GetBounds(nullptr, ModelBounds)) ModelBounds = {{0, 0, 0}, {0, 0, 0}};
    SizeSelectionBox();
    BatchCache->SplitBatches(render::MaxVertexPerBuffer);
}

void TMeshObject::EnsureMesh() {
    // Elements never rebuild on their own: the object that owns them does.
    if (IsElement()) return;
    // A missing cache counts as out of date, since CollectBatchGeometry gives its cache away and
    // Assign drops it.
    if ((StateBits & sbRebuildGeometry) || !BatchCache) BuildMesh();
}

// Returns false and leaves box as it was when there is no geometry. An element has no batches of
// its own, so it is measured directly; other objects use their cache.
bool TMeshObject::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    if (IsElement()) {
        const TBox3d b = GetModelBounds(matrix);
        if (IsEmpty(b)) return false;
        box = b;
        return true;
    }
    EnsureMesh();
    if (!render::TMaterialMeshes::HasVertices(BatchCache)) return false;
    if (matrix) {
        const TMat4d m = ScaleMatrix ? Mat4dMultiply(*ScaleMatrix, *matrix) : *matrix;
        return BatchCache->GetBounds(&m, box);
    }
    // Without a matrix the stored bounds are enough and the batches need not be measured again.
    box = ScaledByDiagonal(ModelBounds, ScaleMatrix.get());
    return true;
}

void TMeshObject::GetSize(TVec3d& out) {
    EnsureMesh();
    const TBox3d b = ScaledByDiagonal(ModelBounds, ScaleMatrix.get());
    out = Vec3dSub(b.max, b.min);
}

// Looks at the source vertices and not at BatchCache, so it is right before a build and does not
// start one.
bool TMeshObject::HasGeometry() {
    return (Mesh && Mesh->Vertices->Count > 0) || (Elements && Elements->AnyHasGeometry());
}

void TMeshObject::CollectBatchGeometry(TBatchContext& batch) {
    EnsureMesh();
    if (!render::TMaterialMeshes::HasVertices(BatchCache) || !batch.Cache || batch.Filter.Refuses(this))
        return;
    // Takes the geometry into the frame of the branch root. The light position goes through the
    // same matrix, so that both stay in one frame.
    const TMat4d m = Mat4dMultiply(GeometryMatrix(), batch.InverseRoot);
    const TVec3s light = Vec3sTransformByMat4d(LightPosition, m);
    batch.Cache->AddCache(BatchCache, light, static_cast<std::int32_t>(ID), &m);
    // The branch holds the geometry now.
    FreeAndNil(BatchCache);
}

// ---------------------------------------------------------------------------------------------
// Placement and geometry operations

void TMeshObject::NormalizeSize() {
    EnsureMesh();
    const TBox3d b = ModelBounds;
    const TVec3d e = Vec3dSub(b.max, b.min);
    const double largest = std::max({e.x, e.y, e.z});
    // Written as a negated comparison so that NaN is refused along with zero; either would spoil
    // the division below.
    if (!(largest > 0) || !std::isfinite(largest)) return;
    // The largest side becomes 1: for x from 0 to 4, k is 0.25 and the centre 2 puts the pivot at
    // 0.5. As ModelBounds is free of the scale matrix, k replaces an earlier scale and is not
    // multiplied with it.
    const double k = 1.0 / largest;
    JournalChanged(Pivot);
    Pivot->SetPoint(Vec3dScale(Vec3dScale(Vec3dAdd(b.min, b.max), 0.5), k));
    SetScaleMatrixAndRealign(Mat4dMakeUniformScale(k));
}

// Moves the geometry so that a chosen point of its box lies at the origin. For each axis, -1 picks
// the low side, 0 the middle and 1 the high side.
void TMeshObject::SetModelOrigin(int ax, int ay, int az) {
    // 1. The alignment's turn alone, and back.
    TMat4d p = IdentityMat4d, q = IdentityMat4d;
    if (AlignmentMatrix) {
        // p keeps the alignment with its rows brought to unit length, which takes out its scale; q
        // undoes p in step 5.
        p = *AlignmentMatrix;
        Mat4dNormalizeRows(p);
        q = p;
        Mat4dInvertInPlace(q);
    }
    // 2. and 3.
    const TBox3d b = GetModelBounds(&p);
    if (IsEmpty(b)) return;
    const TVec3d h = Vec3dScale(Vec3dSub(b.max, b.min), 0.5);
    const TVec3d c = Vec3dScale(Vec3dAdd(b.min, b.max), 0.5);
    // The chosen point is c plus or minus h. For y from 2 to 6, h is 2 and c is 4; with ay = -1
    // the shift is -(-2 + 4) = -2, and the low side lands at 0.
    const TVec3d t{-(ax * h.x + c.x), -(ay * h.y + c.y), -(az * h.z + c.z)};
    const TMat4d m = Mat4dMultiply(p, Mat4dMakeTranslation(t));
    // 4. A scale goes into the geometry once (the scale matrix is cleared before the bake).
    if (ScaleMatrix) {
        // A copy, because the next line changes the matrix. Given as part of the argument, the
        // scale also reaches the elements, to which BakeTransform hands its argument on.
        const TMat4d s = *ScaleMatrix;
        SetScaleMatrix(IdentityMat4d);
        BakeTransform(Mat4dMultiply(s, m));
    } else {
        BakeTransform(m);
    }
    // 5. The object keeps its placement.
    bool moved = false;
    if (AlignmentMatrix) {
        // The turn is now in the vertices, so it is taken out of the alignment. For a pure turn p
        // equals the alignment and the product is the identity.
        SetAlignmentMatrix(Mat4dMultiply(*AlignmentMatrix, q));
        moved = ApplyAlignment();
    }
    // 6.
    GeometryChanged();
    if (!Vec3dEquals(Rotation->GetValue(), {0, 0, 0})) Rotation->StorePoint({0, 0, 0});
    if (moved) {
        UpdateVectorsFromMatrix();
        Changed();
    }
}

// Writes the matrix into the vertices of this object and, by recursion, of its elements. The
// object's own placement is not part of it; the caller includes that where it is wanted, as the
// loop below does for elements.
void TMeshObject::BakeTransform(const TMat4d& m) {
    JournalChanged(this);
    if (Mesh && Mesh->Vertices->Count > 0) {
        TMat4d baked = m;
        if (ScaleMatrix) {
            // The own scale acts before m and is then cleared, as it would otherwise apply again
            // to vertices that already contain it.
            baked = Mat4dMultiply(*ScaleMatrix, m);
            SetScaleMatrix(IdentityMat4d);
        }
        Mesh->Transform(baked);
        // A reflection reverses the corner order of the triangles as seen from outside, so the
        // order is turned back to keep the front faces in front.
        if (Mirrors(baked)) Mesh->FlipWinding();
    }
    if (Elements) {
        JournalChanged(Elements);
        // An element shifted by 5 along x, baked with a uniform scale of 2, takes a vertex at 1 to
        // 6 and then to 12, and afterwards has no shift left.
        for (int i = 0; i < Elements->Count; ++i)
            if (TMeshObject* e = Elements->Element(i)) {
                // The element's placement goes into its geometry with the matrix; it then stands
                // at the identity, so that nothing is applied twice.
                e->BakeTransform(Mat4dMultiply(e->LocalMatrix(), m));
                if (!Mat4dIsIdentity(e->Local) || e->AlignmentMatrix) {
                    e->SetAlignmentMatrix(IdentityMat4d);
                    e->SetLocalMatrix(IdentityMat4d);
                }
            }
    }
    GeometryChanged();
}

// Discards the placements, starting with this object's own, without moving them into the vertices
// as BakeTransform does, so displaced geometry falls back to where its vertices put it.
void TMeshObject::ResetElementMatrices() {
    SetLocalMatrix(IdentityMat4d);
    if (Elements)
        for (int i = 0; i < Elements->Count; ++i)
            if (TMeshObject* e = Elements->Element(i)) e->ResetElementMatrices();
    GeometryChanged();
}

void TMeshObject::ReplaceMaterials(TObject* materials, const std::vector<std::string>& rules,
                                   std::uint8_t flag) {
    TReplaceMaterialsParams params;
    params.AddRules(rules);
    params.Flag = flag;
    params.ProjectMaterials = materials;
    // Sent as a command so that the case in ExecuteCommand treats this object and then hands the
    // same rules to the elements.
    ExecuteCommand(cmReplaceMaterials, &params);
}

bool TMeshObject::SetMaterialByName(TBaseList* objects, const std::string& name, TCommandParamsBase* params) {
    bool changed = false;
    // An object takes the name when it is in the list and has another one so far. A null list
    // selects nothing.
    if (objects && objects->IndexOf(this) >= 0 && MaterialLink && MaterialLink->MaterialName != name) {
        MaterialLink->SetMaterialName(name);
        if (params) params->Handled = true;
        changed = true;
    }
    // The recursive call stands left of the ||, so it runs for the remaining elements even after
    // one has changed; the other way round they would be skipped. Elements are visited even if
    // this object is not in the list.
    if (Elements)
        for (int i = 0; i < Elements->Count; ++i)
            if (TMeshObject* e = Elements->Element(i))
                changed = e->SetMaterialByName(objects, name, params) || changed;
    return changed;
}

void TMeshObject::ClearModel() {
    JournalChanged(this);
    if (Elements) Elements->Clear();
    if (Mesh) Mesh->Clear();
    GeometryChanged();
}

// ---------------------------------------------------------------------------------------------
// Scene-object operations

void TMeshObject::UpdateLightPosition(const TLightSource& light) {
    // While its own position is not valid, the object takes over the one its parent has just
    // updated, instead of working one out itself.
    if (!LightPositionValid && Parent) {
        Parent->UpdateLightPosition(light);
        LightPosition = Parent->LightPosition;
        LightPositionValid = 1;
        return;
    }
    TGeometryObject::UpdateLightPosition(light);
}

void TMeshObject::SetMoving(bool value) {
    TGeometryObject::SetMoving(value);
    // Told after the base has stored the new state, so that the parent rebuilds its surface with
    // that state.
    if (CutsTiles)
        if (auto* parent = dynamic_cast<TGeometryObject*>(Parent)) parent->GeometryChanged();
}

// The elements stand in a list of their own, so this method and the ones after it pass the call to
// that list before the base does its part.
void TMeshObject::ResetChildCaches() {
    if (Elements) Elements->ResetItemCaches();
    TGeometryObject::ResetChildCaches();
}

void TMeshObject::InvalidateChildLightPositions() {
    if (Elements) Elements->InvalidateItemLightPositions();
    TGeometryObject::InvalidateChildLightPositions();
}

void TMeshObject::CollectSelected(TBaseList* list) {
    if (Elements) Elements->CollectSelectedItems(list);
    TGeometryObject::CollectSelected(list);
}

void TMeshObject::ReleaseRenderResources() {
    if (Elements) Elements->ReleaseItemResources();
    // The buffers are dropped but the batches stay, so this loop gives EnsureMesh no reason to
    // rebuild.
    if (BatchCache)
        for (int i = 0; i < BatchCache->Count; ++i)
            BatchCache->Batch(i)->InvalidateBuffers(true);
    TGeometryObject::ReleaseRenderResources();
}

void TMeshObject::AddToMaterialTree(TCommandParamsBase* panelParams, void* row, render::TMaterial* material) {
    TGeometryObject::AddToMaterialTree(panelParams, row, material);
    if (Elements)
        for (int i = 0; i < Elements->Count; ++i)
            if (TMeshObject* e = Elements->Element(i)) e->AddToMaterialTree(panelParams, row, material);
}

void TMeshObject::MaterialChanged(render::TMaterial* material) {
    TGeometryObject::MaterialChanged(material);
    if (auto* parent = dynamic_cast<TMeshObject*>(Parent)) parent->MaterialChanged(material);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TMeshObject::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    // A case that ends in break goes on to the base class below; one that ends in return does not,
    // because the work is complete or the base has already been called.
    switch (code) {
    case cmGetProperties:
        if (Selected) {
            // Made on first use and looked up by name in the registry; when the class is not
            // registered, the property is simply not offered.
            if (!MirrorProperty)
                if (const TBaseClass* cls = BaseClassRegistry().TryFind("TMeshMirrorProperty"))
                    MirrorProperty = cls->Create(this);
            if (auto* p = dynamic_cast<TGetPropertiesParams*>(params); p && p->PropertyList && MirrorProperty)
                p->PropertyList->AddObjectProperty(cmMirrorMesh, MirrorProperty, 0, skMirrorMesh);
        }
        break;
    case cmAddMeshData:
        if (auto* p = dynamic_cast<TAddMeshDataParams*>(params); p && p->MatrixStack) AddMeshData(p);
        return;
    case cmGetAABB:
        if (auto* p = dynamic_cast<TGetAABBParams*>(params); p && p->MatrixStack)
            AccumulateMeshBounds(p, true);
        break;
    case cmGetMeshAABB:
        if (auto* p = dynamic_cast<TGetAABBParams*>(params); p && p->MatrixStack)
            AccumulateMeshBounds(p, true);
        return;
    case cmEnumTextures:
        if (render::TMaterial* m = LinkedMaterial()) m->ExecuteCommand(code, params);
        ElementsCommand(code, params);
        if (auto* p = dynamic_cast<TEnumTexturesParams*>(params); p && p->AskBase) break;
        return;
    // The base comes first, so this object's material is listed before those of its elements.
    case cmEnumMaterials:
        TGeometryObject::ExecuteCommand(code, params);
        ElementsCommand(code, params);
        return;
    case cmMaterials:
        if (Selected)
            if (auto* p = dynamic_cast<TSetMaterialsParams*>(params))
                SetMaterialByName(p->Items, p->MaterialName, p);
        return;
    case cmSaveMeshObject:
        if (Selected) SaveWithDialog();
        break;
    case cmResetMeshTransforms:
        if (Selected) ResetElementMatrices();
        break;
    case cmGetAffectingObjects: AddFootprint(dynamic_cast<TGetAffectingObjectsParams*>(params)); break;
    case cmBakeMeshTransform:
        if (Selected)
            if (auto* p = dynamic_cast<TBakeTransformParams*>(params)) BakeTransform(p->Matrix);
        break;
    case cmMirrorMesh:
        if (Selected) {
            // The mirror plane goes through the middle of the box, so the model stays where it is:
            // for x from 2 to 6 the plane is at 4 and a vertex at 3 moves to 5. BakeTransform
            // turns the winding back.
            const TBox3d b = GetModelBounds(nullptr);
            if (!IsEmpty(b))
                BakeTransform(Mat4dMakeReflection(Vec3dScale(Vec3dAdd(b.min, b.max), 0.5), {1, 0, 0}));
            if (params) params->Handled = true;
        }
        break;
    case cmCheckHidden:
        if (auto* p = dynamic_cast<TCheckHiddenParams*>(params);
            p && Shown() && !HiddenWithWall(p->ViewPoint, IdentityMat4d)) {
            p->IDs.push_back(ID);
            p->Handled = true;
        }
        break;
    case cmReplaceMaterials:
        ReplaceMaterialName(dynamic_cast<TReplaceMaterialsParams*>(params));
        ElementsCommand(code, params);
        break;
    case cmSetMeshOrigin:
        // Puts the origin at the middle of x, the low side of y and the high side of z.
        if (Selected) SetModelOrigin(0, -1, 1);
        break;
    case cmMoveStart:
    case cmMoveEnd:
    case cmTurnStart:
    case cmTurnEnd:
    case cmResizeStart:
    case cmResizeEnd: {
        // The surface it stands on cuts it again once it stops (and not while it moves).
        const std::uint8_t was = Moving;
        TGeometryObject::ExecuteCommand(code, params);
        if (Moving != was) SetMoving(Moving != 0);
        return;
    }
    default: break;
    }
    TGeometryObject::ExecuteCommand(code, params);
}

// ---------------------------------------------------------------------------------------------
// Records

void TMeshObject::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    if (!context.OmitBulk && WritesOwnRecords(context, this)) {
        // ReadCluster expects the same six doubles, the low corner and then the high one.
        const double bounds[6] = {ModelBounds.min.x, ModelBounds.min.y, ModelBounds.min.z,
                                  ModelBounds.max.x, ModelBounds.max.y, ModelBounds.max.z};
        w.WriteBuffer(tagMeshModelBounds, bounds, sizeof bounds);
    }
    if (WritesChildren(context, this)) {
        if (!context.OmitBulk && SelectionBox) w.WriteObject(context, SelectionBox, roleMeshSelectionBox);
        // An element writes no item info of its own.
        if (!IsElement() && ItemInfo) {
            // A full write takes a freshly rendered preview (when one can be rendered).
            if (context.WriteAll && meshPreviewRenderer && !ItemInfo->BadFile) ItemInfo->DropPreview();
            w.WriteObject(context, ItemInfo, roleMeshItemInfo);
        }
        if (!context.OmitBulk && Elements) w.WriteObject(context, Elements, roleMeshElements);
    }
    TGeometryObject::WriteClusters(context);
}

int TMeshObject::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    if (r.Tag() == tagMeshModelBounds) {
        double b[6] = {0, 0, 0, 0, 0, 0};
        r.ReadBuffer(b, sizeof b);
        // An infinite or NaN value becomes 0, so that damaged bounds do not spread into sizes and
        // matrices.
        for (double& v : b)
            if (!std::isfinite(v)) v = 0;
        ModelBounds = {{b[0], b[1], b[2]}, {b[3], b[4], b[5]}};
        return rrHandled;
    }
    return TGeometryObject::ReadCluster(context);
}

TChildAnswer TMeshObject::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    // The existing list is handed out to be filled, and the flag makes the next EnsureMesh gather
    // what was read.
    case roleMeshElements: StateBits |= sbRebuildGeometry; return Elements;
    case roleMeshItemInfo: return ItemInfo;
    case roleMeshSelectionBox:
        // The box is made here without being sized; SizeSelectionBox does that at the next build.
        if (!SelectionBox) {
            SelectionBox = New<TAABBCube>(this);
            SelectionBox->Selected = 1;
        }
        return SelectionBox;
    }
    return TGeometryObject::SubObjectForTag(context, tag);
}

// ---------------------------------------------------------------------------------------------
// TSphere

void TSphere::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TSphere*>(source)) {
        JournalChanged(this);
        Radius = s->Radius;
        Segments = s->Segments;
        Rings = s->Rings;
    }
    TGeometryObject::Assign(source);
}

void TSphere::SetRadius(double value) {
    // An unchanged value leaves no journal entry and causes no rebuild.
    if (value == Radius) return;
    JournalChanged(this);
    Radius = value;
    GeometryChanged();
}

void TSphere::BuildMesh() {
    // Limits the working copies; the fields keep what was set or read and are written back
    // unchanged. 3 segments and 2 rings are the least that enclose a volume.
    const int segments = std::clamp(Segments, 3, 1024);
    const int rings = std::clamp(Rings, 2, 512);
    // Six corners for the two triangles of each patch: 3 segments and 2 rings give 36. The largest
    // case, 1024 * 6 * 512 = 3145728, fits the type.
    const std::int32_t corners = segments * 6 * rings;
    if (!Mesh || !dynamic_cast<render::TVariableMeshData*>(Mesh) || Mesh->Vertices->Count != corners) {
        FreeAndNil(Mesh);
        Mesh = New<render::TVariableMeshData>(this);
        Mesh->Kind = render::pkTriangleList;
    }
    struct TCorner {
        TVec3s Position, Normal, Tangent, Binormal, Tex;
    };
    // theta runs from the pole at +z down to the one at -z, and phi around z. The tangent follows
    // growing phi and the binormal points towards the +z pole. Texture coordinates run from 0 to 4
    // around and from 2 at the top to 0 at the bottom.
    auto corner = [this](double theta, double phi) {
        const double st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
        const TVec3d n{st * cp, st * sp, ct};
        return TCorner{Vec3dToVec3s(Vec3dScale(n, Radius)), Vec3dToVec3s(n), Vec3dToVec3s({-sp, cp, 0}),
                       Vec3dToVec3s({-ct * cp, -ct * sp, st}),
                       Vec3dToVec3s({2 * phi / std::numbers::pi, 2 - 2 * theta / std::numbers::pi, 0})};
    };
    auto* vertices = Mesh->EditVertices();
    auto* normals = Mesh->EditNormals();
    auto* tangents = Mesh->EditTangents();
    auto* binormals = Mesh->EditBinormals();
    auto* tex = Mesh->EditTexCoords();
    // The lists are emptied even when the mesh is reused, because add appends; it fills the five
    // together, so that they stay equally long.
    for (auto* l : {static_cast<TAffineVectorList*>(vertices), static_cast<TAffineVectorList*>(normals),
                    static_cast<TAffineVectorList*>(tangents), static_cast<TAffineVectorList*>(binormals),
                    static_cast<TAffineVectorList*>(tex)})
        l->Clear();
    auto add = [&](const TCorner& c) {
        vertices->Add(c.Position);
        normals->Add(c.Normal);
        tangents->Add(c.Tangent);
        binormals->Add(c.Binormal);
        tex->Add(c.Tex);
    };
    for (int i = 0; i < rings; ++i) {
        const double t0 = std::numbers::pi * i / rings, t1 = std::numbers::pi * (i + 1) / rings;
        for (int j = 0; j < segments; ++j) {
            const double p0 = 2 * std::numbers::pi * j / segments,
                         p1 = 2 * std::numbers::pi * (j + 1) / segments;
            // a and b lie on one meridian, d and c on the next, and the order a, b, c is
            // counter-clockwise seen from outside. At a pole two of the corners fall together and
            // one triangle has no area; it is kept, so that the corner count above stays exact.
            // Corners are not shared, so the last segment can end at texture coordinate 4 where
            // the first begins at 0.
            const TCorner a = corner(t0, p0), b = corner(t1, p0), c = corner(t1, p1), d = corner(t0, p1);
            add(a), add(b), add(c);
            add(a), add(c), add(d);
        }
    }
    Mesh->InvalidateBuffers(true);
    TGeometryObject::BuildMesh();
}

void TSphere::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteDouble(tagSphereRadius, Radius);
        context.Writer->WriteInteger(tagSphereSegments, Segments);
        context.Writer->WriteInteger(tagSphereRings, Rings);
    }
    TGeometryObject::WriteClusters(context);
}

int TSphere::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagSphereRadius: {
        const double v = r.GetDouble();
        // A value that is not finite leaves the radius as it was.
        Radius = std::isfinite(v) ? v : Radius;
        StateBits |= sbRebuildGeometry;
        return rrHandled;
    }
    case tagSphereSegments:
        // Taken as it comes, since BuildMesh limits the count before using it; the same holds for
        // the rings.
        Segments = r.GetInteger();
        StateBits |= sbRebuildGeometry;
        return rrHandled;
    case tagSphereRings:
        Rings = r.GetInteger();
        StateBits |= sbRebuildGeometry;
        return rrHandled;
    }
    return TGeometryObject::ReadCluster(context);
}

} // namespace scene
