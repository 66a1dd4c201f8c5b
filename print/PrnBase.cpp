/*
 * Gives print items their shared behaviour: drawing in 3D and on paper, saving, loading and undo,
 * and the rectangle and frame built on it. An item draws itself with its attached items, then its
 * children, each under its own local matrix. Setters tell the journal before they change a field,
 * while loading sets fields directly and leaves links to other objects to tasks that run later.
 * TPrnRect adds size and placement around a centre, and TPrnFrame adds an outline whose colour
 * lives in a line style and is copied to the material. Commands leave through SendToActiveModule,
 * which a replaceable route can take over.
 */
#include "print/PrnBase.h"

#include "app/modules/Modules.h"
#include "app/shell/Processor.h"
#include "foundation/BoundingBox.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/VectorMath.h"
#include "print/PrintContext.h"
#include "print/PrnSheets.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "scene/ValueObjects.h"
#include "services/UserActionsLog.h"

#include <cmath>
#include <optional>

namespace print {

using namespace foundation;

namespace {

double Comp(const TVec3d& v, int i) {
    return i == 0 ? v.x : i == 1 ? v.y : v.z;
}
void SetComp(TVec3d& v, int i, double x) {
    (i == 0 ? v.x : i == 1 ? v.y : v.z) = x;
}

} // namespace

// Keeps infinities and NaN from damaged data out of the geometry, where they would spread through
// each later calculation.
double FiniteOr0(double v) {
    return std::isfinite(v) ? v : 0.0;
}

void WriteInt32Pair(TClusterWriter& writer, std::uint32_t tag, std::int32_t first, std::int32_t second) {
    const std::int32_t pair[2] = {first, second};
    writer.WriteBuffer(tag, pair, sizeof pair);
}

void ReadInt32Pair(TClusterReader& reader, std::int32_t& first, std::int32_t& second) {
    // The buffer starts with the caller's values, so a part the read does not fill keeps what it
    // had.
    std::int32_t pair[2] = {first, second};
    reader.ReadBuffer(pair, sizeof pair);
    first = pair[0], second = pair[1];
}

// ---------------------------------------------------------------------------------------------
// TPrnMaterial

bool TPrnMaterial::Apply(render::TRenderPass& pass, bool) {
    // The caller's flag is ignored: the inherited method always gets false.
    return render::TInternalNoLightMaterial::Apply(pass, false);
}

// All three colours are set alike, so the item's colour does not depend on which of them the
// drawing uses.
void TPrnMaterial::SetColour(const TVec4s& colour) {
    DeviceMaterial.Diffuse = colour;
    DeviceMaterial.Emissive = colour;
    DeviceMaterial.Ambient = colour;
}

// ---------------------------------------------------------------------------------------------
// TPrnBase

void TPrnBase::AfterCreate() {
    TGeometryObject::AfterCreate();
    Include(Attached, Material);
}

void TPrnBase::Destroy() {
    // The journal hears of the deletion first, while the material and the attached items still
    // exist.
    JournalDeleted(this);
    FreeAndNil(Material);
    FreeAndNil(Attached);
    TGeometryObject::Destroy();
}

namespace {
// A counter rather than a flag, so pauses can nest: write-back resumes when the last one ends.
int writeBackSuspended = 0;
} // namespace

bool ViewWriteBackSuspended() {
    return writeBackSuspended > 0;
}

TViewWriteBackPause::TViewWriteBackPause() {
    ++writeBackSuspended;
}

TViewWriteBackPause::~TViewWriteBackPause() {
    --writeBackSuspended;
}

void TPrnBase::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (code == cmReleaseElementLinks) ElementLink.Clear();
    // While a stored view is deleted the elements' links and the stored views disagree until
    // both sides are done: no element writes its view back meanwhile (the layout moves them).
    auto* modify = code == cmModifySnapshot ? dynamic_cast<TModifySnapshotParams*>(params) : nullptr;
    std::optional<TViewWriteBackPause> pause;
    // The pause lasts until this method returns, also by an exception, and so covers the inherited
    // handling that passes the command on.
    if (modify && modify->Action == 4) pause.emplace();
    TGeometryObject::ExecuteCommand(code, params);
}

// GetMaterial asks here for the class of material to make.
const TBaseClass& TPrnBase::MaterialClass() {
    return ClassOf<TPrnMaterial>();
}

// Joins the class name and the number: for TPrnFrame and 3 the name is "TPrnFrame(3)".
std::string TPrnBase::ElementName(std::int32_t number) {
    return ClassName() + "(" + std::to_string(number) + ")";
}

void TPrnBase::DrawSelf2D(TPrintContext& context) {
    if (!Attached) return;
    for (int i = 0; i < Attached->Count; ++i)
        if (auto* item = dynamic_cast<TPrnBase*>(static_cast<TObject*>(Attached->Items[i])))
            item->Draw2D(context);
}

void TPrnBase::DrawChildren2D(TPrintContext& context) {
    if (!ChildList) return;
    for (int i = 0; i < ChildList->Count; ++i)
        if (auto* item = dynamic_cast<TPrnBase*>(static_cast<TObject*>(ChildList->Items[i])))
            item->Draw2D(context);
}

void TPrnBase::Draw2D(TPrintContext& context) {
    render::T2DRender* r = context.Renderer.get();
    if (!r) return;
    // The matrix is pushed and popped around the item, so siblings do not inherit its placement.
    // Visible hides the item's own drawing and with it the attached items, but the children are
    // drawn all the same.
    r->PushMatrix();
    r->MultMatrix(LocalMatrix());
    if (Visible) DrawSelf2D(context);
    DrawChildren2D(context);
    r->PopMatrix();
}

void TPrnBase::FitToBounds(double, double, double, double, double, double) {}

namespace {

void DrawAttached(TAttachedList* list, render::TRenderPass& pass, bool plain) {
    if (!list) return;
    if (plain)
        list->RenderItemsPlain(pass);
    else
        list->RenderItems(pass);
}

} // namespace

void TPrnBase::DrawSelf(render::TRenderPass& pass) {
    // Makes sure the item's own material exists before the inherited drawing needs one.
    GetMaterial();
    TGeometryObject::DrawSelf(pass);
    DrawAttached(Attached, pass, false);
}

void TPrnBase::DrawSelfPlain(render::TRenderPass& pass) {
    TGeometryObject::DrawSelfPlain(pass);
    DrawAttached(Attached, pass, true);
}

void TPrnBase::CollectSelected(TBaseList* list) {
    TGeometryObject::CollectSelected(list);
    if (Attached) Attached->CollectSelectedItems(list);
}

void TPrnBase::ReleaseRenderResources() {
    if (Attached) Attached->ReleaseItemResources();
    if (Material) Material->ResetDeviceState();
    TGeometryObject::ReleaseRenderResources();
}

void TPrnBase::WriteClusters(TClusterWriteContext& context) {
    TClusterWriter& w = *context.Writer;
    // Own fields and sub-objects are asked for separately, since a write may want one without the
    // other. The inherited part follows in either case.
    if (WritesOwnRecords(context, this)) {
        // A key is written as itself, a live object by its ID; an empty link, or an object without
        // an ID, writes nothing (its address means nothing in a file).
        if (ElementLink.IsKey())
            w.WriteInteger(tagPrnElementKey, ElementLink.KeyValue());
        else if (const std::uint32_t id = ElementLink.TargetID())
            w.WriteCardinal(tagPrnElementID, id);
    }
    if (WritesChildren(context, this)) {
        w.WriteObject(context, Material, tagPrnMaterial);
        w.WriteObject(context, Attached, tagPrnAttached);
    }
    TGeometryObject::WriteClusters(context);
}

void TPrnBase::SetElementFromLoad(TObject*& obj) {
    // Called by the assigner with the object found for the ID that ReadCluster stored as a task.
    ElementLink = TElementLink::Object(obj);
}

int TPrnBase::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnElementKey: ElementLink = TElementLink::Key(r.GetInteger()); return rrHandled;
    case scene::tagMaterialName: return rrSkip; // its own material, as above
    case tagPrnElementID: {
        const std::uint32_t id = r.GetCardinal();
        // The target may not have been read yet, so the link is emptied now and set by a task that
        // finds the object under its ID written as text. ID 0, or a read without an assigner,
        // leaves the link empty.
        ElementLink.Clear();
        if (id != 0 && context.Assigner)
            TAssigner::AddSetObjectByNameTask(context.Assigner, this, std::to_string(id),
                                              MakeSetObjectEvent<&TPrnBase::SetElementFromLoad>(this));
        return rrHandled;
    }
    }
    return TGeometryObject::ReadCluster(context);
}

TChildAnswer TPrnBase::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    switch (tag) {
    // A print item draws with its own unlit material, which its link holds from the moment the
    // material is made. The link's stored name ("default") would hand it the room's lit material
    // of that name after an open, an undo or a redo, and the item would draw dark.
    case scene::roleMaterialLink: return TChildAnswer::Skip();
    case tagPrnMaterial: return GetMaterial();
    // A replayed step names only the attached items it changed, and its deletions come as records
    // of their own: the items it does not name stay as they are (dimension arrows, a cell's texts).
    case tagPrnAttached: return AttachedItems();
    }
    return TGeometryObject::SubObjectForTag(context, tag);
}

bool CheckSubObjectClass(const std::string& className, const TBaseClass& expected) {
    // There are three outcomes. No name or the expected one is accepted, as is a registered
    // descendant; an unregistered name answers false, so the caller creates nothing; a registered
    // class of another family is damaged data and throws.
    if (className.empty() || className == expected.ClassName()) return true;
    const TBaseClass* cls = BaseClassRegistry().TryFind(className);
    if (!cls) return false;
    if (!cls->InheritsFrom(expected))
        throw EDamagedRecords("a " + expected.ClassName() + " of the class \"" + className + "\"");
    return true;
}

TChildAnswer TPrnBase::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                   const std::string& className, const std::string& objectName,
                                   std::uint32_t id) {
    if (role == tagPrnMaterial && !CheckSubObjectClass(className, ClassOf<TPrnMaterial>())) return nullptr;
    TChildAnswer answer = TGeometryObject::CreateChild(context, role, className, objectName, id);
    // A replayed step empties the attached items it reads and makes them again, and with them their
    // own attached lists; an item's list that did not change in the step writes no record of its
    // own, only its group names its ID. The list takes that ID, so that its items, which name it
    // as their owner, find it (in this step and in the later ones).
    if (role == tagPrnAttached && id != 0 && !context.UseIDMap && answer.IsObject() && Attached &&
        answer.Object() == Attached && Attached->ID != id) {
        // The old ID is kept for NoteLoadedObject, which is told of the list under both: a list
        // with ID 12 read from a group naming 7 becomes 7 and is reported with 12 as its previous
        // one.
        const std::uint32_t previous = Attached->ID;
        Attached->SetID(id);
        NoteLoadedObject(context, Attached, previous);
    }
    return answer;
}

void TPrnBase::CheckChildClass(const TBaseClass& cls) {
    // Only print items may be children here; another class in the data stops the load instead of
    // giving a tree the drawing loops would skip.
    if (!cls.InheritsFrom(ClassOf<TPrnBase>()))
        throw EDamagedRecords("a print item of the class \"" + cls.ClassName() + "\"");
}

TAttachedList* TPrnBase::AttachedItems() {
    // Made on first use, so an item without attachments carries no list until someone asks. Code
    // that must not create one tests Attached instead.
    if (!Attached) Attached = New<TAttachedList>(this);
    return Attached;
}

TPrnMaterial* TPrnBase::GetMaterial() {
    if (!Material) {
        // If the class from MaterialClass does not yield a print material, a plain TPrnMaterial
        // takes its place, so the result is never null.
        Material = dynamic_cast<TPrnMaterial*>(MaterialClass().Create(this));
        if (!Material) Material = New<TPrnMaterial>(this);
        // Made on the first draw or read: the item's own material is no change of the project.
        if (MaterialLink) MaterialLink->HoldOwnMaterial(Material);
    }
    return Material;
}

// Hands back a list of exactly count attached items of one class, reusing those there are. Surplus
// items are hidden, not deleted, and shown again when a later call needs them. With three items
// and a count of 2 the first is hidden and the last two are returned; with a count of 5 two more
// are made. The result list has no owner.
TBaseList* TPrnBase::EnsureAttachedItems(const TBaseClass& cls, int count) {
    auto* result = TBaseObject::CreateWithID<TBaseList>(nullptr, 0);
    TAttachedList* list = AttachedItems();
    for (int i = 0; i < list->Count; ++i) {
        TObject* item = list->Items[i];
        // The exact type is compared, so an item of a derived class is not taken for one of this
        // class.
        if (item && typeid(*item) == cls.Type()) result->Add(item);
    }
    for (int i = 0; i < result->Count; ++i)
        if (auto* s = dynamic_cast<scene::TBaseSceneObject*>(result->GetItem(i))) s->SetVisible(true);
    while (result->Count < count)
        result->Add(list->AddNew(cls));
    // A negative count is treated as 0: all the items are hidden and the list comes back empty.
    while (result->Count > std::max(0, count)) {
        if (auto* s = dynamic_cast<scene::TBaseSceneObject*>(result->GetItem(0))) s->SetVisible(false);
        result->ExtractAt(0);
    }
    return result;
}

TPrnSheet* TPrnBase::OwningSheet() {
    // The search starts at the owner, so a sheet does not find itself. It ends with null at the
    // top of the chain, or at an owner that is no TBaseObject and has no owner to follow.
    for (TObject* o = Owner; o;) {
        if (auto* sheet = dynamic_cast<TPrnSheet*>(o)) return sheet;
        TBaseObject* b = o->AsBaseObject();
        o = b ? b->Owner : nullptr;
    }
    return nullptr;
}

void TPrnBase::SetElementLink(const TElementLink& link) {
    // An equal link returns before the journal is told, so setting the same value again adds no
    // undo step.
    if (link == ElementLink) return;
    JournalChanged(this);
    ElementLink = link;
}

void TPrnBase::ZoomToItem() {
    TZoomToParams params;
    params.Target = this;
    SendToActiveModule(cmZoomTo, &params);
}

namespace {
TModuleCommandRoute& ModuleRoute() {
    static TModuleCommandRoute route;
    return route;
}
} // namespace

void SendToActiveModule(std::uint8_t code, TCommandParamsBase* params) {
    // An installed route takes the command in place of the controller. With neither a route nor an
    // active module the command is dropped silently.
    if (ModuleRoute()) {
        ModuleRoute()(code, params);
        return;
    }
    if (app::ProjectController && app::ProjectController->ActiveModule)
        app::ProjectController->ActiveModule->ExecuteCommand(code, params);
}

void SetModuleCommandRoute(TModuleCommandRoute route) {
    // An empty route restores the way through the project controller.
    ModuleRoute() = std::move(route);
}

int ModuleMessage(const std::string& text, unsigned flags) {
    if (app::ProjectController) return app::ProjectController->MessageBox(text, flags);
    return services::LoggedMessageBox(0, text, "Valtiro WEB", flags);
}

// The journal is remembered for the group's lifetime, so the end reaches the same journal as the
// begin even if the controller changes meanwhile. Without a controller the group does nothing.
TUndoGroup::TUndoGroup() : journal_(app::ProjectController ? app::ProjectController->Journal : nullptr) {
    if (journal_) journal_->BeginUpdate();
}

TUndoGroup::~TUndoGroup() {
    if (journal_) journal_->EndUpdate();
}

TBox3d ItemBoxInParent(scene::TBaseSceneObject* obj) {
    TBox3d box = EmptyBox3d;
    // A null object, or one without a box, gives the empty box; it is returned before the matrix
    // is applied to it.
    if (!obj || !obj->GetBoundingBox(box, nullptr)) return EmptyBox3d;
    const TMat4d local = obj->LocalMatrix();
    return Box3dTransformCopy(box, local);
}

// ---------------------------------------------------------------------------------------------
// TPrnRect

void TPrnRect::SizeChanged() {
    GeometryChanged();
}

TBox3d TPrnRect::LocalBox() const {
    // The rectangle lies around its local origin: a size of 40 by 30 reaches from (-20, -15) to
    // (20, 15). Position therefore means the centre.
    const TVec3d h = Vec3dScale(RectSize, 0.5);
    return TBox3d{Vec3dScale(h, -1), h};
}

bool TPrnRect::GetBoundingBox(TBox3d& box, const TMat4d* matrix) {
    box = LocalBox();
    // The item's own scale comes first and the caller's matrix second; swapped, a scale would also
    // stretch the caller's offset.
    if (ScaleMatrix) box = Box3dTransformCopy(box, *ScaleMatrix);
    if (matrix) box = Box3dTransformCopy(box, *matrix);
    return true;
}

void TPrnRect::SetSize(double x, double y, double z) {
    if (RectSize.x == x && RectSize.y == y && RectSize.z == z) return;
    // The journal must be told before the size changes, so that undo can keep the old one. The
    // early return above keeps equal sizes out of the journal.
    JournalChanged(this);
    RectSize = {x, y, z};
    GeometryChanged();
}

void TPrnRect::SetSizeComponent(int index, double value) {
    // An index outside 0 to 2 is ignored, as is a value already set.
    if (index < 0 || index > 2 || Comp(RectSize, index) == value) return;
    JournalChanged(this);
    SetComp(RectSize, index, value);
    SizeChanged();
}

void TPrnRect::SetPositionPoint(const TVec3d& p) {
    if (Position) Position->SetPoint(p);
}

// The upper y comes before the lower one, unlike x and z. For x 0 to 40, y 30 down to 0 and z 0,
// the centre becomes (20, 15, 0) and the size (40, 30, 0). Swapped limits would give a negative
// size.
void TPrnRect::SetBounds(double xMin, double xMax, double yMax, double yMin, double zMin, double zMax) {
    TVec3d p = Position ? Position->GetValue() : TVec3d{0, 0, 0};
    const TVec3d centre{(xMin + xMax) / 2, (yMin + yMax) / 2, (zMin + zMax) / 2};
    // The position moves one axis at a time, so SetPositionPoint runs three times and its first
    // two calls carry a point that is only partly moved.
    for (int i = 0; i < 3; ++i) {
        SetComp(p, i, Comp(centre, i));
        SetPositionPoint(p);
    }
    const TVec3d extent{xMax - xMin, yMax - yMin, zMax - zMin};
    // A pure move leaves the size alone and skips both the journal entry and SizeChanged.
    if (extent.x != RectSize.x || extent.y != RectSize.y || extent.z != RectSize.z) {
        JournalChanged(this);
        RectSize = extent;
        SizeChanged();
    }
}

void TPrnRect::PlaceInRange(bool clamp, double top, double bottom, double left, double right) {
    const TVec3d p = Position ? Position->GetValue() : TVec3d{0, 0, 0};
    double xMin, xMax;
    if (KeepAspect) {
        // The height is given, so the width follows from the ratio: a 40 by 30 item put between 60
        // and 0 gets 80. A zero height has no ratio and gives width 0.
        const double w = RectSize.y != 0 ? RectSize.x / RectSize.y * (top - bottom) : 0.0;
        xMin = p.x - w / 2, xMax = p.x + w / 2;
        // Each side is cut on its own: 80 wide around x 50 is 10 to 90, and limits of 20 and 100
        // leave 20 to 90. A cut item no longer has its old ratio.
        if (clamp) xMin = std::max(left, xMin), xMax = std::min(right, xMax);
    } else if (clamp) {
        xMin = left, xMax = right;
    } else {
        xMin = p.x - RectSize.x / 2, xMax = p.x + RectSize.x / 2;
    }
    // The same z goes in twice, so the item keeps its depth position and its size in z becomes 0.
    SetBounds(xMin, xMax, top, bottom, p.z, p.z);
}

void TPrnRect::FitToBounds(double x1, double x2, double y1, double y2, double z1, double z2) {
    if (KeepAspect && RectSize.x != 0 && RectSize.y != 0) {
        const double sx = RectSize.x, sy = RectSize.y;
        // The width the item would have at full height. A 40 by 30 item in a 100 by 60 box needs
        // 80, which fits, and is centred at 10 to 90. In a 60 by 60 box 80 is too wide, so the
        // height shrinks to 45, from 7.5 to 52.5.
        const double l = sx / sy * (y2 - y1);
        if (l > x2 - x1) {
            const double h = (x2 - x1) * sy / sx, c = (y1 + y2) / 2;
            y1 = c - h / 2, y2 = c + h / 2;
        } else {
            const double c = (x1 + x2) / 2;
            x1 = c - l / 2, x2 = c + l / 2;
        }
    }
    // SetBounds takes the upper y first, hence y2 before y1.
    SetBounds(x1, x2, y2, y1, z1, z2);
}

void TPrnRect::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteByte(tagPrnKeepAspect, KeepAspect);
        const double s[3] = {RectSize.x, RectSize.y, RectSize.z};
        context.Writer->WriteBuffer(tagPrnSize, s, sizeof s);
    }
    TPrnBase::WriteClusters(context);
}

int TPrnRect::ReadCluster(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnKeepAspect: KeepAspect = r.GetByte() ? 1 : 0; return rrHandled;
    case tagPrnSize: {
        double s[3] = {RectSize.x, RectSize.y, RectSize.z};
        r.ReadBuffer(s, sizeof s);
        RectSize = {FiniteOr0(s[0]), FiniteOr0(s[1]), FiniteOr0(s[2])};
        // Loading only marks the mesh as out of date; it is no edit, so neither the journal nor
        // SizeChanged is called.
        StateBits |= scene::sbRebuildGeometry;
        return rrHandled;
    }
    }
    return TPrnBase::ReadCluster(context);
}

// ---------------------------------------------------------------------------------------------
// TPrnLineStyle

void TPrnLineStyle::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        context.Writer->WriteCardinal(tagPrnLineColour, Colour);
        context.Writer->WriteSingle(tagPrnLineWidth, Width);
        context.Writer->WriteCardinal(tagPrnLinePattern, static_cast<std::uint32_t>(Pattern));
        EndObjectWrite(context, this);
    }
}

int TPrnLineStyle::ReadRecord(TClusterReadContext& context) {
    TClusterReader& r = *context.Reader;
    switch (r.Tag()) {
    case tagPrnLineColour: Colour = r.GetCardinal(); return rrHandled;
    case tagPrnLineWidth: {
        const float w = r.GetSingle();
        // A width that is no finite number falls back to 0.25, the width a frame without a style
        // is drawn with.
        Width = std::isfinite(w) ? w : 0.25f;
        return rrHandled;
    }
    case tagPrnLinePattern: Pattern = static_cast<std::int32_t>(r.GetCardinal()); return rrHandled;
    }
    return rrNotMine;
}

// ---------------------------------------------------------------------------------------------
// TPrnFrame

void TPrnFrame::Create(TObject* owner) {
    TPrnRect::Create(owner);
    // The style must exist before ApplyLineColour, which would otherwise fall back to opaque
    // black.
    LineStyle = New<TPrnLineStyle>(this);
    ApplyLineColour();
}

void TPrnFrame::AfterCreate() {
    TPrnRect::AfterCreate();
    Include(LineStyle);
}

void TPrnFrame::Destroy() {
    FreeAndNil(LineStyle);
    TPrnRect::Destroy();
}

// Copies the style's colour to the material. The mesh is drawn with the material while DrawSelf2D
// reads the style, so after a change of the style's colour this must run, or screen and paper
// differ.
void TPrnFrame::ApplyLineColour() {
    const std::uint32_t c = LineStyle ? LineStyle->Colour : 0xFF000000;
    GetMaterial()->SetColour(render::ARGBToFloatColor(c));
}

void TPrnFrame::BuildMesh() {
    // A missing mesh, or one of a kind whose vertices cannot be edited here, is replaced;
    // otherwise the mesh is kept and only refilled.
    if (!Mesh || !dynamic_cast<render::TVariableMeshData*>(Mesh)) {
        FreeAndNil(Mesh);
        Mesh = New<render::TVariableMeshData>(this);
        Mesh->Kind = render::pkLineStrip;
    }
    // Five points for four corners: a line strip does not close itself, so the first corner is
    // repeated. A size of 40 by 30 starts and ends at (-20, -15).
    static const double corners[5][2] = {{-0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}};
    auto* v = Mesh->EditVertices();
    v->Clear();
    for (const auto& c : corners)
        v->Add(Vec3dToVec3s(TVec3d{c[0] * RectSize.x, c[1] * RectSize.y, 0}));
    Mesh->InvalidateBuffers(true);
    // Clears the rebuild mark, now that the vertices match the size.
    StateBits &= static_cast<std::uint8_t>(~scene::sbRebuildGeometry);
}

void TPrnFrame::DrawSelf2D(TPrintContext& context) {
    const TBox3d b = LocalBox();
    render::DrawRectangleOutline(context.Renderer.get(), b.min, b.max,
                                 LineStyle ? LineStyle->Colour : 0xFF000000,
                                 LineStyle ? LineStyle->Width : 0.25);
    // The attached items come after the outline and so lie over it.
    TPrnRect::DrawSelf2D(context);
}

void TPrnFrame::WriteClusters(TClusterWriteContext& context) {
    // The flag, the style and the inherited records carry tags of their own, and ReadCluster
    // passes on each tag it does not know.
    if (WritesOwnRecords(context, this)) context.Writer->WriteByte(tagPrnFrameFlag, FrameFlag);
    if (WritesChildren(context, this)) context.Writer->WriteObject(context, LineStyle, tagPrnLineStyle);
    TPrnRect::WriteClusters(context);
}

int TPrnFrame::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPrnFrameFlag) {
        FrameFlag = context.Reader->GetByte();
        return rrHandled;
    }
    return TPrnRect::ReadCluster(context);
}

TChildAnswer TPrnFrame::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                    const std::string& className, const std::string& objectName,
                                    std::uint32_t id) {
    // A style of an unregistered class answers null, so no object is made for it.
    if (role == tagPrnLineStyle && !CheckSubObjectClass(className, ClassOf<TPrnLineStyle>())) return nullptr;
    return TPrnRect::CreateChild(context, role, className, objectName, id);
}

TChildAnswer TPrnFrame::SubObjectForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag == tagPrnLineStyle) {
        // The style's colour record is read only after this returns, so the copy to the material
        // waits as a task for the end of the load. Done at once it would copy the old colour.
        context.Assigner
            ? context.Assigner->AddPostTask(this, MakeExecEvent<&TPrnFrame::ApplyLineColour>(this))
            : void();
        return LineStyle;
    }
    return TPrnRect::SubObjectForTag(context, tag);
}

} // namespace print
