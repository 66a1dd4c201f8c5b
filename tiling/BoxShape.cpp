/*
 * Keeps a box's plan outline in step with a short list of named lengths. A value edit climbs from
 * the parameter through its list to the shape, which refits the box; a drag goes the other way,
 * where a plane's position is measured against a reference corner and snapped to a step. Corners
 * are not stored here but read from the box's planes on demand, and labels, dimensions and
 * segments are derived from them. The shape's layout fixes the count, order and lockability of the
 * parameters. Loading checks each parameter as it arrives and the whole list once more in a task
 * queued for later.
 */
#include "tiling/BoxShape.h"

#include "catalogue/UnitsService.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LoadFixups.h"
#include "foundation/LogSink.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "foundation/VectorGeometry.h"
#include "foundation/VectorMath.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "tiling/BoxShapeBox.h"
#include "tiling/TileSurface.h"
#include "tiling/TilingServices.h"

#include <QGuiApplication>

#include <cmath>
#include <cstring>
#include <unordered_set>

namespace tiling {

using namespace foundation;

namespace {

// The vector operations under the short names the plan code uses.
constexpr auto Add = Vec3dAdd;
constexpr auto Sub = Vec3dSub;
constexpr auto Scale = Vec3dScale;
constexpr auto Dot = Vec3dDot;
const auto Length = Vec3dLength;

// --- hooks

TModifierState QtModifierState() {
    // Both flags stay clear when no Qt application exists, so code run without a GUI gets the step
    // for no keys.
    TModifierState state;
    if (!QGuiApplication::instance()) return state;
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    state.Shift = keys.testFlag(Qt::ShiftModifier);
    state.Ctrl = keys.testFlag(Qt::ControlModifier);
    return state;
}

// The routine sits in a function-local static, so it is ready even if a hook is set during static
// initialisation. Null means that CurrentModifierState asks Qt.
TModifierStateRoutine& ModifierRoutine() {
    static TModifierStateRoutine routine = nullptr;
    return routine;
}

TDimensionOffsetRoutine& OffsetRoutine() {
    static TDimensionOffsetRoutine routine = nullptr;
    return routine;
}

// The next shape made is read from a file (CreateForLoading).
bool& NextShapeForLoading() {
    static bool flag = false;
    return flag;
}

} // namespace

// Passing null brings back the Qt query.
void SetModifierStateRoutine(TModifierStateRoutine routine) {
    ModifierRoutine() = routine;
}

TModifierState CurrentModifierState() {
    return ModifierRoutine() ? ModifierRoutine()() : QtModifierState();
}

void SetDimensionOffsetRoutine(TDimensionOffsetRoutine routine) {
    OffsetRoutine() = routine;
}

// Without a hook the distance is 40; DrawDimension multiplies it by its sign argument, so a sign
// of -1 gives -40.
double DimensionOffset() {
    return OffsetRoutine() ? OffsetRoutine()() : 40.0;
}

// ---------------------------------------------------------------------------------------------
// Parameters

TBoxShapeParameters* TBoxShapeParameter::List() const {
    // List, Shape and Box climb the owner chain, and each gives null when a link is absent. A
    // parameter outside a shape can thus be edited without a box, and the handlers below test for
    // that.
    return dynamic_cast<TBoxShapeParameters*>(Owner);
}

TBoxShape* TBoxShapeParameter::Shape() const {
    TBoxShapeParameters* list = List();
    return list ? list->Shape() : nullptr;
}

TSimpleBox* TBoxShapeParameter::Box() const {
    TBoxShape* shape = Shape();
    return shape ? shape->Box() : nullptr;
}

int TBoxShapeParameter::Index() const {
    TBoxShapeParameters* list = List();
    return list ? list->IndexOf(const_cast<TBoxShapeParameter*>(this)) : -1;
}

// The box's caches are dropped before the shape is told, because ParameterChanged may refit the
// box at once and must not work from values cached before the edit.
void TBoxShapeParameter::ValueChanged() {
    TDoubleObject::ValueChanged();
    BoxResetCaches(Box());
    if (TBoxShape* shape = Shape()) shape->ParameterChanged(this);
}

// A loaded value only marks the meshes stale. ParameterChanged is not called, so loading one value
// does not refit the box while other parameters may still be unread.
void TBoxShapeParameter::ValueLoaded(TBaseObject*) {
    BoxInvalidateMeshes(Box());
}

// One edit can carry a value and a lock. The value is applied first, under the old lock, then the
// lock flips and the shape is told again. The lock is touched only when LockedState is 1 and the
// wanted lock differs: with Locked 0, an edit with Locked 1 and LockedState 0 changes the value
// alone.
void TBoxShapeLockedParameter::ApplyEdit(TSetPropertyParams* params) {
    // The lock row's parameters: Locked is the lock value, LockedState the lock-set flag.
    auto* lock = dynamic_cast<TSetDoubleLockedPropertyParams*>(params);
    const std::uint8_t wanted = lock && lock->Locked ? 1 : 0;
    const bool lockChanges = lock && lock->LockedState == 1 && wanted != Locked;
    // Journalled before the value's edit: a final edit marks the value changed without a
    // before-image of its own, and the step must still hold the old lock.
    if (lockChanges) JournalChanged(this);
    TBoxShapeParameter::ApplyEdit(params);
    if (!lockChanges) return;
    Locked = wanted;
    Change(cfChanged);
    BoxResetCaches(Box());
    if (TBoxShape* shape = Shape()) shape->ParameterChanged(this);
}

void TBoxShapeLockedParameter::Assign(TBaseObject* source) {
    // Copied before the base's Assign, so whatever that call sets off already meets the new lock.
    if (auto* s = dynamic_cast<TBoxShapeLockedParameter*>(source)) Locked = s->Locked;
    TBoxShapeParameter::Assign(source);
}

void TBoxShapeLockedParameter::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) context.Writer->WriteByte(tagParameterLocked, Locked);
    TBoxShapeParameter::Write(context);
}

int TBoxShapeLockedParameter::ReadRecord(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagParameterLocked) {
        // Any non-zero byte becomes 1, because ApplyEdit compares Locked with a wanted value of
        // exactly 0 or 1.
        Locked = context.Reader->GetByte() != 0 ? 1 : 0;
        return rrHandled;
    }
    return TBoxShapeParameter::ReadRecord(context);
}

// --- the list

TBoxShape* TBoxShapeParameters::Shape() const {
    return dynamic_cast<TBoxShape*>(Owner);
}

// An index outside the list gives null, which callers such as Value and DrawDimension rely on.
TBoxShapeParameter* TBoxShapeParameters::Parameter(int index) const {
    if (index < 0 || index >= Count) return nullptr;
    return dynamic_cast<TBoxShapeParameter*>(Items[index]);
}

// Makes the parameter, fills it and appends it, so its index is the old Count. A null class means
// the plain, unlockable parameter. Value and Minimum are assigned directly, so ValueChanged does
// not run for a parameter that is not yet in the list.
TBoxShapeParameter* TBoxShapeParameters::AddParameter(const std::string& name, const TBaseClass* cls) {
    const TBaseClass& made = cls ? *cls : ClassOf<TBoxShapeParameter>();
    auto* p = dynamic_cast<TBoxShapeParameter*>(made.Create(this));
    if (!p) throw EInvalidOperation("a shape parameter of class " + made.ClassName() + " cannot be made");
    p->Caption = name;
    p->Hint = std::string(UIText(228)) + name + "\"";
    p->Value = 0.0;
    p->Minimum = 0.0;
    p->OnLoaded = MakeNotifyEvent<&TBoxShapeParameter::ValueLoaded>(p);
    Add(p);
    return p;
}

void TBoxShapeParameters::Destroy() {
    // An order that was read but not yet applied is still owned here, since only RestoreOrder
    // frees it otherwise.
    delete PendingOrder;
    PendingOrder = nullptr;
    TBaseOwnList::Destroy();
}

void TBoxShapeParameters::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        // A single item needs no order, and ReadRecord ignores lists shorter than two in the same
        // way.
        if (Count > 1) WriteItemIDs(context, this, tagParameterOrder);
    }
    if (WritesChildren(context, this))
        for (int i = 0; i < Count; ++i)
            if (TBoxShapeParameter* p = Parameter(i))
                context.Writer->WriteObject(context, p, roleShapeParameter, p->ClassName(), p->Caption);
    EndObjectWrite(context, this);
}

int TBoxShapeParameters::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    // The order record is written ahead of the items, so the items may not exist yet when it is
    // read. The IDs are parked in PendingOrder and applied by a queued task. A repeated record
    // overwrites the parked list.
    if (context.Reader->Tag() == tagParameterOrder) {
        const std::vector<std::uint32_t> ids = ReadItemIDs(context);
        if (ids.size() < 2 || !context.Assigner) return rrHandled;
        if (!PendingOrder) PendingOrder = new std::vector<std::uint32_t>();
        *PendingOrder = ids;
        context.Assigner->AddIdentorTask(this, MakeIdentorEvent<&TBoxShapeParameters::RestoreOrder>(this));
        return rrHandled;
    }
    return rrNotMine;
}

// Answers a stored parameter with an existing object when its ID is known here, and otherwise
// makes a new one. The lookups run from this list to the ID map and then, outside a file load, to
// FindByID. A hit in the ID map counts only if this list owns it, so that an object of another
// shape is not taken over.
TChildAnswer TBoxShapeParameters::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                              const std::string& className, const std::string& objectName,
                                              std::uint32_t id) {
    if (role != roleShapeParameter) return nullptr;
    if (id != 0) {
        const int index = IndexOfID(id);
        if (index >= 0) return Items[index];
        TObject* known = nullptr;
        if (context.Identor && context.Identor->TryGetObject(id, known))
            if (auto* p = dynamic_cast<TBoxShapeParameter*>(known); p && p->Owner == this) return p;
        if (!context.UseIDMap)
            if (auto* p = dynamic_cast<TBoxShapeParameter*>(FindByID(id))) return p;
    }
    const TBaseClass* cls = &ClassOf<TBoxShapeParameter>();
    if (!className.empty()) {
        // An unknown class name comes from the file's content, so the lookup's exception is turned
        // into the one used for damaged records.
        try {
            cls = &FindBaseClass(className);
        } catch (const std::exception&) {
            throw EDamagedRecords("unknown shape parameter class " + className);
        }
        if (!cls->InheritsFrom(ClassOf<TBoxShapeParameter>()))
            throw EDamagedRecords("class " + className + " is no shape parameter");
    }
    // The shape indexes its parameters by position: a parameter beyond its layout, or of
    // another class than the layout gives at that place, makes the file damaged.
    if (TBoxShape* shape = Shape()) {
        const auto& layout = shape->Layout().Parameters;
        // Count is the place the new parameter would take. With a layout of two, the third arrives
        // at Count 2 and is refused; this test also keeps the layout lookup below in range.
        if (Count >= static_cast<int>(layout.size()))
            throw EDamagedRecords(shape->ClassName() + " has more parameters than it holds");
        const bool lockable = layout[static_cast<std::size_t>(Count)].Lockable;
        if (lockable != cls->InheritsFrom(ClassOf<TBoxShapeLockedParameter>()))
            throw EDamagedRecords(shape->ClassName() + " parameter " + std::to_string(Count) + " of class " +
                                  cls->ClassName());
    }
    TBoxShapeParameter* p = AddParameter(objectName, cls);
    // In a file load the stored ID is not taken over, which is why RestoreOrder has to translate
    // the stored order.
    if (id != 0 && !context.UseIDMap) p->SetID(id);
    return p;
}

// Translates the parked IDs and reorders the items. If the file lists 7, 9 and the items now carry
// 21 and 22, the map turns the list into 21, 22. An ID that an item still carries is used as it
// stands.
void TBoxShapeParameters::RestoreOrder(TIdentor& ids) {
    if (!PendingOrder) return;
    // The list is taken out and the member cleared first, so a second queued call finds nothing
    // and returns.
    std::vector<std::uint32_t> stored = std::move(*PendingOrder);
    delete PendingOrder;
    PendingOrder = nullptr;
    // The stored IDs as the IDs the items have now (a file load gave them new ones).
    std::vector<std::uint32_t> order;
    order.reserve(stored.size());
    for (std::uint32_t id : stored) {
        if (IndexOfID(id) >= 0) {
            order.push_back(id);
            continue;
        }
        TObject* mapped = nullptr;
        // The map is asked by the ID's decimal text, and a result counts only if it is a parameter
        // of this very list.
        if (ids.TryGetText(std::to_string(id), mapped) && mapped)
            if (auto* p = dynamic_cast<TBoxShapeParameter*>(mapped); p && p->Owner == this) {
                order.push_back(p->ID);
                continue;
            }
        // An ID without an item is logged and skipped; the load goes on, since the order alone
        // loses no values.
        FoundationLog(LogCategoryError, "Shape parameter order: " + std::to_string(id) + " not found");
    }
    // Named items first in the stored order, the others after them as they stand; none is lost.
    ApplyItemOrder(this, order);
}

// ---------------------------------------------------------------------------------------------
// The shape

TBoxShape* TBoxShape::CreateForLoading(const TBaseClass& cls, TObject* owner) {
    // The class is checked before anything is made, which is what makes the static_cast at the end
    // valid.
    if (!cls.InheritsFrom(ClassOf<TBoxShape>()))
        throw EDamagedRecords("class " + cls.ClassName() + " is no plan shape");
    // Create takes only an owner, so the request for an empty shape travels through this flag. It
    // is cleared on failure too, or the next ordinary shape would come up without its planes.
    NextShapeForLoading() = true;
    TBaseObject* obj = nullptr;
    try {
        obj = cls.Create(owner);
    } catch (...) {
        NextShapeForLoading() = false;
        throw;
    }
    NextShapeForLoading() = false;
    return static_cast<TBoxShape*>(obj);
}

void TBoxShape::Create(TObject* owner) {
    ForLoading = NextShapeForLoading() ? 1 : 0;
    // The flag is consumed before any other object is made, so a shape created further down does
    // not inherit it.
    NextShapeForLoading() = false;
    TBaseObject::Create(owner);
    Parameters = New<TBoxShapeParameters>(this);
    // The list must exist by now, because MakeDefaultPlanesAndParameters uses it unchecked. A
    // shape made for loading skips this step, as its planes and parameters come from the records.
    if (!ForLoading) InitPlanes();
}

void TBoxShape::AfterCreate() {
    TBaseObject::AfterCreate();
    Include(Parameters);
}

void TBoxShape::Destroy() {
    // Journalled while the parameters still exist; the next line frees them.
    JournalDeleted(this);
    FreeAndNil(Parameters);
    TBaseObject::Destroy();
}

void TBoxShape::Assign(TBaseObject* source) {
    if (auto* s = dynamic_cast<TBoxShape*>(source)) {
        std::memcpy(SnapSteps, s->SnapSteps, sizeof SnapSteps);
        Center = s->Center;
        // Parameters are copied by position, so they are left alone when the counts differ. Snap
        // steps and centre are copied either way.
        if (Parameters && s->Parameters && Parameters->Count == s->Parameters->Count)
            for (int i = 0; i < Parameters->Count; ++i)
                if (TBoxShapeParameter* p = Parameter(i)) p->Assign(s->Parameter(i));
    }
    TBaseObject::Assign(source);
}

void TBoxShape::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    // These two commands are answered by the parameters alone; the base class does not see them.
    if (code == cmGetProperties || code == cmBoxDimensions) {
        if (Parameters) Parameters->ExecuteCommand(code, params);
        return;
    }
    TBaseObject::ExecuteCommand(code, params);
}

// Only a final edit refits the box and then rebuilds the proxy caps from the result. Steps in
// between just redraw the view, which keeps a running edit cheap.
void TBoxShape::ParameterChanged(TBoxShapeParameter* parameter) {
    if (parameter && parameter->FinalEdit) {
        if (TSimpleBox* box = Box()) {
            BoxRefit(box);
            BoxRebuildProxyCaps(box);
        }
    }
    InvalidateView();
}

// By default no parameter depends on another.
void TBoxShape::DependentParameters(TBoxShapeParameter*,
                                    std::vector<std::pair<std::int32_t, std::int32_t>>&) {}

// By default no plane is tied to a parameter.
TBoxShapeParameter* TBoxShape::PlaneParameter(int) {
    return nullptr;
}

void TBoxShape::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteDAffineVector(tagShapeCenter, Center);
    }
    if (WritesChildren(context, this)) context.Writer->WriteObject(context, Parameters, roleShapeParameters);
    EndObjectWrite(context, this);
}

int TBoxShape::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) {
        // Scheduled from the ID record as well as from CreateChild, so a shape whose parameter
        // list never arrives is still checked.
        ScheduleParameterCheck(context);
        return rrHandled;
    }
    if (context.Reader->Tag() == tagShapeCenter) {
        TVec3d c = Center;
        context.Reader->ReadDAffineVector(c);
        // A centre that is not a finite point would place every corner nowhere.
        if (std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) Center = c;
        // The plan is flat, so z is forced to 0 even when the stored centre was rejected and the
        // present one kept.
        Center.z = 0;
        return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TBoxShape::CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string&,
                                    const std::string&, std::uint32_t) {
    if (role != roleShapeParameters) return nullptr;
    if (!Parameters) Parameters = New<TBoxShapeParameters>(this);
    // A file brings the whole list: the present items go first (a second list in one file frees
    // the items the first one entered in the ID map, which forgets them as they go).
    if (context.UseIDMap) Parameters->Clear();
    ScheduleParameterCheck(context);
    return Parameters;
}

void TBoxShape::ScheduleParameterCheck(TClusterReadContext& context) {
    // The flag keeps it to one queued check although several records ask for it. Without an
    // assigner there is no queue and no check.
    if (checkPending_ || !context.Assigner) return;
    checkPending_ = true;
    context.Assigner->AddPostTask(this, MakeExecEvent<&TBoxShape::CheckParameters>(this));
}

void TBoxShape::CheckParameters() {
    // Cleared before the test, so a later read can schedule a check again even if this one throws.
    checkPending_ = false;
    if (!ParametersFit())
        throw EDamagedRecords(ClassName() + " holds " + std::to_string(Parameters ? Parameters->Count : 0) +
                              " parameters of " + std::to_string(Layout().Parameters.size()));
}

// The shape reads its parameters by index, so the count must equal the layout's and each place
// must hold the kind, lockable or plain, that the layout names.
bool TBoxShape::ParametersFit() const {
    const auto& layout = Layout().Parameters;
    if (!Parameters || Parameters->Count != static_cast<int>(layout.size())) return false;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        TBoxShapeParameter* p = Parameter(static_cast<int>(i));
        if (!p || layout[i].Lockable != (dynamic_cast<TBoxShapeLockedParameter*>(p) != nullptr)) return false;
    }
    return true;
}

// Gives two points per edge, the next corner first. Corners c0, c1, c2 yield c1 c0, c2 c1, c0 c2.
// Without corners the loop never runs, so the modulo by n is not reached.
std::vector<TVec3d> TBoxShape::PlanSegments() {
    const std::vector<TVec3d> corners = Corners();
    const std::size_t n = corners.size();
    std::vector<TVec3d> segments;
    segments.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        segments.push_back(corners[(i + 1) % n]);
        segments.push_back(corners[i]);
    }
    return segments;
}

// Shifts the corner by 0.08 times the mean direction of the edges into and out of it, against that
// direction. For the plane lettered A the sign flips and the label moves along it instead.
TVec3d TBoxShape::LabelPoint(int index) const {
    const std::vector<TVec3d> corners = Corners();
    const int n = static_cast<int>(corners.size());
    if (index < 0 || index >= n) return {0, 0, 0};
    const TVec3d& p = corners[static_cast<std::size_t>(index)];
    // Adding n before the modulo keeps the index from going negative: with four corners, index 0
    // gives 3.
    const TVec3d& prev = corners[static_cast<std::size_t>((index + n - 1) % n)];
    const TVec3d& next = corners[static_cast<std::size_t>((index + 1) % n)];
    TVec3d d = Vec3dMeanDirection(Sub(p, prev), Sub(next, p));
    TSimpleBoxPlane* plane = Plane(index);
    if (plane && PlaneLetter(plane) == "A") d = Scale(d, -1);
    return Add(p, Scale(d, -0.08));
}

void TBoxShape::OutputCornerTexts(IPlanDimensions* target) {
    for (int i = 0; i < PlaneCount(); ++i)
        target->SetText(i, LabelPoint(i), PlaneLetter(Plane(i)));
}

// Sends one dimension per edge and one letter per corner. A target without the IPlanDimensions
// interface is ignored. The texts must go out between BeginUpdate, which announces n of each, and
// EndUpdate.
void TBoxShape::DimensionOutput(TObject* target) {
    auto* dims = dynamic_cast<IPlanDimensions*>(target);
    if (!dims) return;
    const std::vector<TVec3d> corners = Corners();
    const int n = static_cast<int>(corners.size());
    dims->BeginUpdate(n, n);
    for (int i = 0; i < n; ++i) {
        const TVec3d& from = corners[static_cast<std::size_t>((i + 1) % n)];
        const TVec3d& to = corners[static_cast<std::size_t>(i)];
        dims->SetDimension(i, from, to, catalogue::Units().FormatValue(Length(Sub(from, to)), true));
    }
    OutputCornerTexts(dims);
    dims->EndUpdate();
}

// --- operations

TSimpleBox* TBoxShape::Box() const {
    return BoxOfShapeOwner(Owner);
}

int TBoxShape::PlaneCount() const {
    return BoxPlaneCount(Box());
}

TSimpleBoxPlane* TBoxShape::Plane(int index) const {
    return BoxPlane(Box(), index);
}

TVec3d TBoxShape::Corner(int index) const {
    TSimpleBoxPlane* plane = Plane(index);
    return plane ? PlanePosition(plane) : TVec3d{0, 0, 0};
}

// Reads the plane positions afresh on each call, so callers take one copy and work on that.
std::vector<TVec3d> TBoxShape::Corners() const {
    std::vector<TVec3d> corners(static_cast<std::size_t>(PlaneCount()));
    for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] = Corner(static_cast<int>(i));
    return corners;
}

bool TBoxShape::Inside() const {
    return BoxSeenFromInside(Box());
}

double TBoxShape::Value(int index) const {
    TBoxShapeParameter* p = Parameter(index);
    return p ? p->Value : 0.0;
}

// Rounds a length to the step for the keys held and scales the vector by the same ratio. With step
// 0.05, a length of 1.234 gives 24.68, rounds to 25 and becomes 1.25.
void TBoxShape::Snap(double& length, TVec3d& vector) const {
    const TModifierState keys = CurrentModifierState();
    // The four steps stand for no key (0), Shift (1), Ctrl (2) and both (3).
    const double step = SnapSteps[2 * (keys.Ctrl ? 1 : 0) + (keys.Shift ? 1 : 0)];
    // Written as a negated test so that a NaN step is rejected together with zero and negative
    // ones; the length then stays unsnapped.
    if (!(step > 0) || !std::isfinite(length)) return;
    // Dividing in float absorbs tiny errors of the double values before rounding. Under the
    // default rounding mode nearbyint takes a half to the even neighbour: 0.625 with step 0.25
    // gives 2.5, then 2, then 0.5.
    const float quotient = static_cast<float>(length) / static_cast<float>(step);
    const double snapped = static_cast<double>(std::nearbyint(quotient)) * step;
    // A zero length has no ratio to scale by, so the vector is left as it is.
    if (length != 0) vector = Scale(vector, snapped / length);
    length = snapped;
}

void TBoxShape::SetCenter(const TVec3d& point) {
    // Must come before the assignment, so that the journal can still record the old centre.
    JournalChanged(this);
    Center = {point.x, point.y, 0};
}

TSimpleBoxPlane* TBoxShape::AddPlane() {
    return BoxAddPlane(Box());
}

// Replaces the box's planes and all parameters with those of the layout. Taking the class from
// Lockable gives the list the form that ParametersFit demands.
void TBoxShape::MakeDefaultPlanesAndParameters() {
    const TShapeLayout& layout = Layout();
    BoxReplacePlanes(Box(), layout.Letters);
    Parameters->BeginUpdate();
    Parameters->Clear();
    for (const TShapeParameterInfo& info : layout.Parameters) {
        const std::string name = info.Name ? std::string(info.Name) : std::string(UIText(info.NameText));
        const TBaseClass* cls = info.Lockable ? &ClassOf<TBoxShapeLockedParameter>() : nullptr;
        TBoxShapeParameter* p = Parameters->AddParameter(name, cls);
        p->StoreValue(info.Default);
    }
    Parameters->EndUpdate();
}

void TBoxShape::StoreCorner(int plane, double x, double y) {
    if (TSimpleBoxPlane* p = Plane(plane)) StorePlanePosition(p, {x, y, 0});
}

// The flag belongs to the caller, who can read it while the rebuild calls back. It is lowered on
// an exception too, or the caller would seem to be rebuilding for good.
void TBoxShape::RebuildBox(std::uint8_t& rebuilding) {
    rebuilding = 1;
    try {
        BoxRebuildGeometry(Box());
    } catch (...) {
        rebuilding = 0;
        throw;
    }
    rebuilding = 0;
}

double TBoxShape::DraggedLength(TSimpleBoxPlane* plane, int referencePlane, const TVec3d& direction) const {
    TVec3d v = Sub(PlanePosition(plane), Corner(referencePlane));
    double length = std::fabs(Dot(v, direction));
    Snap(length, v);
    // Snap scales v as well, but only the length is returned.
    return length;
}

// Loading and saving share this key. An index outside the layout gets a numbered name, such as
// Parameter7 for index 7.
std::string TBoxShape::SettingsKey(int index) const {
    const auto& layout = Layout().Parameters;
    if (index >= 0 && index < static_cast<int>(layout.size())) {
        const TShapeParameterInfo& info = layout[static_cast<std::size_t>(index)];
        return info.Name ? std::string(info.Name) : std::string(UIText(info.NameText));
    }
    return "Parameter" + std::to_string(index);
}

void TBoxShape::LoadSettings(TSettings* settings) {
    if (!settings || !Parameters) return;
    const std::string section = ClassName();
    for (int i = 0; i < Parameters->Count; ++i)
        if (TBoxShapeParameter* p = Parameter(i)) {
            // The present value is the default, so a key that is absent keeps it. The class name
            // as section gives each shape class its own values.
            const double v = settings->ReadFloat(section, SettingsKey(i), p->Value);
            // A stored value that is not finite is skipped; others are set as a user's edit.
            if (std::isfinite(v)) p->SetValueByUser(v);
        }
}

void TBoxShape::SaveSettings(TSettings* settings) {
    if (!settings || !Parameters) return;
    const std::string section = ClassName();
    for (int i = 0; i < Parameters->Count; ++i)
        if (TBoxShapeParameter* p = Parameter(i)) settings->WriteFloat(section, SettingsKey(i), p->Value);
}

std::string TBoxShape::DimensionText(TBoxShapeParameter* parameter) {
    if (!parameter) return {};
    return parameter->Caption + " = " + catalogue::Units().FormatValue(parameter->Value, true);
}

// Gives null for reflection and mirror passes, which keeps dimensions out of mirrored images.
// DrawDimension accepts that null and draws nothing.
render::T2DRender* TBoxShape::DimensionRenderer(render::TRenderPass& pass) {
    if (!pass.Context) return nullptr;
    if ((pass.Context->RenderFlags & rsReflection) || pass.InMirror) return nullptr;
    return pass.Context->OverlayRender;
}

// Draws the parameter's caption and value between two corners. The sign picks the side of the line
// the dimension lies on.
void TBoxShape::DrawDimension(render::T2DRender* renderer, int kind, int from, int to, int parameter,
                              int flags, double extension, double offsetSign) {
    TBoxShapeParameter* p = Parameter(parameter);
    if (!renderer || !p) return;
    const std::string text = DimensionText(p);
    const TVec3d a = Corner(from), b = Corner(to);
    const double offset = offsetSign * DimensionOffset();
    switch (kind) {
    case 0: renderer->DrawHorizontalDimension(a, b, offset, &text, extension, flags); break; // along x
    case 1: renderer->DrawVerticalDimension(a, b, offset, &text, extension, flags); break;   // along y
    default: renderer->DrawAlignedDimension(a, b, offset, &text, extension, flags); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Registration

void RegisterBoxShapeClasses() {
    // CreateChild finds parameter classes by name, so this has to run before records that name
    // them are read.
    RegisterBaseClasses<TRectBoxShape, TGBoxShape, TSkewBoxShape, TBoxShapeParameter,
                        TBoxShapeLockedParameter>();
}

} // namespace tiling
