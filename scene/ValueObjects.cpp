/*
 * Carries edits of scene object values from the property panel to storage and on to listeners.
 * RegisterValue hands the current value to the list's callback and keeps the returned offset;
 * ApplyEdit reads that starting value back for a relative edit and passes the target to the
 * ordinary setter, which journals, stores and then notifies. Loading takes a shorter way: the
 * ReadRecord methods write the fields directly, with neither a journal entry nor a change
 * callback. Sizes differ from the other values in that they go through the owner's getter and
 * setter callbacks.
 */
#include "scene/ValueObjects.h"

#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "scene/SceneServices.h"
#include "ui/PropertyListContract.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace scene {

using namespace foundation;

// On false, out is left untouched. The ApplyEdit methods rely on this: they fill out with the
// current value first, so a missing registration (offset -1) makes a relative edit start from
// there.
bool ReadRegisteredValue(const TSetPropertyParams* params, std::int32_t offset, void* out, std::size_t size) {
    if (!params || !params->PropertyList || offset < 0) return false;
    const void* at = params->PropertyList->ScratchAt(offset);
    if (!at) return false;
    std::memcpy(out, at, size);
    return true;
}

namespace {

bool IsFinal(const TSetPropertyParams* params) {
    return params->Status == ekFinal;
}

void FillLengthSteps(double (&steps)[4], double& scale) {
    const TLengthUnitRow unit = CurrentLengthUnit();
    for (int i = 0; i < 4; ++i)
        steps[i] = unit.Steps[i];
    scale = unit.Factor;
}

std::string Text(const TUITextPair& pair) {
    return std::string(UIText(pair));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TVectorObject

std::string& TVectorHints::operator[](int index) {
    // The index is not checked and must be 0 to 2, the size of the block.
    if (!texts_) texts_ = std::make_unique<std::string[]>(3);
    return texts_[static_cast<std::size_t>(index)];
}

const std::string& TVectorHints::operator[](int index) const {
    // One shared empty string lets the const version return a reference without allocating a
    // block.
    static const std::string none;
    return texts_ ? texts_[static_cast<std::size_t>(index)] : none;
}

void TVectorObject::InitNamed(const std::string& caption, TNotifyEvent onChange, double x, double y, double z,
                              double w, bool normalize) {
    // Every scene object has five vectors, named by the same few texts.
    CaptionText = &foundation::SharedText(caption);
    OnChange = onChange;
    FixedW = w;
    Normalize = normalize ? 1 : 0;
    // FixedW and Normalize must be set before this call, because Conform reads both. The result is
    // stored directly, so creating a vector neither journals nor runs OnChange.
    Value = Conform({x, y, z, w});
}

// The w passed in is dropped in favour of FixedW. With FixedW 0 and Normalize set, (3, 0, 4, 9)
// becomes (0.6, 0, 0.8, 0).
TVec4d TVectorObject::Conform(const TVec4d& v) const {
    TVec4d r{v.x, v.y, v.z, FixedW};
    if (Normalize) {
        const TVec3d n = Vec3dNormalize({r.x, r.y, r.z});
        r.x = n.x, r.y = n.y, r.z = n.z;
    }
    return r;
}

void TVectorObject::SetPoint(const TVec3d& p) {
    SetValue({p.x, p.y, p.z, FixedW});
}

void TVectorObject::SetValue(const TVec4d& v) {
    const TVec4d stored = Conform(v);
    // The conformed value is compared, not the one passed in: for a unit vector at (0, 0, 1),
    // setting (0, 0, 5) changes nothing and is neither journalled nor reported.
    if (Vec4dEquals(stored, Value)) return;
    JournalChanged(this);
    Value = stored;
    NotifyChanged();
}

void TVectorObject::SetComponent(int index, double value) {
    // Index 3 is refused along with other bad ones, so w cannot be changed here.
    if (index < 0 || index > 2 || Value[index] == value) return;
    TVec4d v = Value;
    v[index] = value;
    const TVec4d stored = Conform(v);
    // A changed component can still conform to the old vector: with Normalize, setting x of (1, 0,
    // 0) to 3 gives (1, 0, 0) again. Setting y to 1 instead moves x as well, to about (0.707,
    // 0.707, 0).
    if (Vec4dEquals(stored, Value)) return;
    JournalChanged(this);
    Value = stored;
    NotifyChanged();
}

// Unlike SetValue this makes no comparison, so an equal value is journalled too. A caller that
// wants listeners to know must call NotifyChanged itself.
void TVectorObject::StoreValue(const TVec4d& v) {
    JournalChanged(this);
    Value = Conform(v);
}

void TVectorObject::StorePoint(const TVec3d& p) {
    StoreValue({p.x, p.y, p.z, FixedW});
}

void TVectorObject::StoreXYZ(double x, double y, double z) {
    StoreValue({x, y, z, FixedW});
}

// The sum goes through SetValue, so d.w has no effect and a unit vector is normalised again after
// each offset.
void TVectorObject::Offset(const TVec4d& d) {
    SetValue(Vec4dAdd(Value, d));
}

void TVectorObject::OffsetScaled(const TVec4d& d, double factor) {
    SetValue(Vec4dAdd(Value, Vec4dScale(d, factor)));
}

void TVectorObject::OffsetByPoint(const TVec3d& d) {
    SetValue({Value.x + d.x, Value.y + d.y, Value.z + d.z, Value.w});
}

void TVectorObject::OffsetByPointScaled(const TVec3d& d, double factor) {
    SetValue({Value.x + d.x * factor, Value.y + d.y * factor, Value.z + d.z * factor, Value.w});
}

void TVectorObject::NotifyChanged() {
    Change(cfChanged);
    if (OnChange) OnChange(this);
}

void TVectorObject::Assign(TBaseObject* source) {
    TBaseObject::Assign(source);
    // A source of another class gives its base part only. Normalize and FixedW travel with Value,
    // so the copied value still agrees with the rules it was conformed to; caption, hints and
    // OnChange stay those of this object.
    if (auto* v = dynamic_cast<TVectorObject*>(source)) {
        Normalize = v->Normalize;
        FixedW = v->FixedW;
        Value = v->Value;
    }
}

void TVectorObject::RegisterValue(TRegisterValueCallback callback, ui::TPropertyList* list) {
    const TVec3d xyz = GetValue();
    // Only x, y and z are registered, in the same TVec3d layout that ApplyEdit reads back. Without
    // a callback the index becomes -1, which ReadRegisteredValue refuses.
    RegisteredIndex = callback ? callback(list, &xyz, sizeof xyz) : -1;
}

void TVectorObject::ApplyEdit(TSetPropertyParams* params) {
    if (!params || !params->NewValue) return;
    TVec3d edit;
    std::memcpy(&edit, params->NewValue, sizeof edit);
    TVec3d target = edit;
    if (params->Relative) {
        // A relative edit is added to the registered start, not to the last result. From a
        // registered x of 10, successive edits of 1, 2 and 3 give 11, 12 and 13; adding to the
        // current value would give 11, 13 and 16.
        TVec3d registered = GetValue();
        ReadRegisteredValue(params, RegisteredIndex, &registered, sizeof registered);
        target = Vec3dAdd(registered, edit);
    }
    SetPoint(target);
    // Reported after SetPoint, so the list gets the conformed value rather than the requested one.
    params->AddValue(&Value);
    params->Handled = IsFinal(params);
}

void TVectorObject::GetEditInfo(TVectorEditInfo& info) {
    const TLengthUnitRow unit = CurrentLengthUnit();
    static const char* const labels[3] = {"X:", "Y:", "Z:"};
    // The const reference selects the const operator[], so asking for hints does not allocate the
    // block.
    const TVectorHints& hints = Hints;
    for (int i = 0; i < 3; ++i) {
        info.Labels[i] = labels[i];
        info.Hints[i] = hints[i];
        info.Units[i] = unit.Name;
    }
    FillLengthSteps(info.Steps, info.Scale);
}

void TVectorObject::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteDVector(tagVectorValue, Value);
    }
    // Runs whether or not the records above were written.
    EndObjectWrite(context, this);
}

int TVectorObject::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagVectorValue) {
        // The reader starts from the current value, and the result is stored as read, without
        // passing through Conform.
        TVec4d v = Value;
        context.Reader->ReadDVector(v);
        Value = v;
        return rrHandled;
    }
    return rrNotMine;
}

void TRotationVector::GetEditInfo(TVectorEditInfo& info) {
    const std::string labels[3] = {Text(uitext::Pitch), Text(uitext::Roll), Text(uitext::Turn)};
    for (int i = 0; i < 3; ++i) {
        info.Labels[i] = labels[i];
        info.Hints[i] = labels[i];
        info.Units[i] = Text(uitext::Deg);
    }
    // The stored angles are radians, so the steps and the scale are given in radians too: one
    // degree is about 0.01745, and 90 shown degrees stand for about 1.5708.
    constexpr double degree = std::numbers::pi / 180.0;
    info.Steps[esNormal] = 1.0 * degree;
    info.Steps[esCtrl] = 0.1 * degree;
    info.Steps[esShift] = 15.0 * degree;
    info.Steps[esShiftCtrl] = 45.0 * degree;
    info.Scale = degree;
}

// ---------------------------------------------------------------------------------------------
// TDoubleObject

void TDoubleObject::SetValue(double x) {
    // The constrained value is what gets compared, so in a subclass that clamps, pushing further
    // past a limit already reached does nothing.
    const double v = ConstrainValue(x);
    // Exact comparison; a NaN never equals itself, so the bit images decide.
    if (v == Value || (std::isnan(v) && std::isnan(Value))) return;
    StoreValue(v);
    ValueChanged();
}

void TDoubleObject::SetValueByUser(double x) {
    // Set before the value, and kept even if the value turns out equal, so that the next ApplyEdit
    // journals first.
    FinalEdit = 1;
    SetValue(x);
}

void TDoubleObject::StoreValue(double x) {
    JournalChanged(this);
    Value = x;
}

void TDoubleObject::ValueChanged() {
    Change(cfChanged);
    if (OnChange) OnChange(this);
}

void TDoubleObject::Assign(TBaseObject* source) {
    TBaseObject::Assign(source);
    // Only the number is copied; limits, texts and callbacks remain this object's own.
    if (auto* d = dynamic_cast<TDoubleObject*>(source)) Value = d->Value;
}

void TDoubleObject::RegisterValue(TRegisterValueCallback callback, ui::TPropertyList* list) {
    const double v = Value;
    RegisteredIndex = callback ? callback(list, &v, sizeof v) : -1;
}

void TDoubleObject::ApplyEdit(TSetPropertyParams* params) {
    if (!params || !params->NewValue) return;
    double edit;
    std::memcpy(&edit, params->NewValue, sizeof edit);
    // A new edit after a final one starts a new undo step for this object.
    if (FinalEdit) JournalChanged(this);
    const bool final = IsFinal(params);
    // Remembered for the next call: after a final edit the next one journals at its start, while
    // the edits in the middle of a drag leave the flag at 0.
    FinalEdit = final ? 1 : 0;
    double target = edit;
    if (params->Relative) {
        double registered = Value;
        ReadRegisteredValue(params, RegisteredIndex, &registered, sizeof registered);
        target = registered + edit;
    }
    SetValue(target);
    // The last edit of a drag often repeats the value already stored, and SetValue then stays
    // silent. This call makes sure listeners hear of the final edit; when the value did change,
    // they are called twice.
    if (final) ValueChanged();
    params->AddValue(&Value);
    params->Handled = final;
}

void TDoubleObject::GetEditInfo(TDoubleEditInfo& info) {
    info.Unit = CurrentLengthUnit().Name;
    info.Hint = Hint;
    // Either limit may be NaN (NoLimit). They are only passed on here; the base ConstrainValue
    // does not apply them.
    info.Minimum = Minimum;
    info.Maximum = Maximum;
    FillLengthSteps(info.Steps, info.Scale);
}

void TDoubleObject::WriteValueRecords(TClusterWriteContext& context) {
    WriteObjectIDRecord(context, this);
    context.Writer->WriteDouble(tagDoubleValue, Value);
}

void TDoubleObject::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) WriteValueRecords(context);
    EndObjectWrite(context, this);
}

int TDoubleObject::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagDoubleValue) {
        double v = Value;
        context.Reader->ReadDouble(v);
        Value = v;
        // Called as soon as the number is stored, so the handler sees just the records read up to
        // this point.
        if (OnLoaded) OnLoaded(this);
        return rrHandled;
    }
    return rrNotMine;
}

// ---------------------------------------------------------------------------------------------
// TAlignedOffset

TAlignedOffset* TAlignedOffset::CreateNamed(TObject* owner, double value, TNotifyEvent onChange,
                                            const std::string& hint, const std::string& caption) {
    // The base version takes the caption before the hint, the reverse of this function's own
    // order. OnLoaded is left empty.
    auto* o = TDoubleObject::CreateNamed<TAlignedOffset>(owner, caption, hint, value, onChange, {});
    o->Pinned = 1;
    return o;
}

// Each way through here pins the offset: a changed SetValue, a new align mode and a final edit.
// Only SetUserDefined can then release it.
void TAlignedOffset::ValueChanged() {
    Pinned = 1;
    TDoubleObject::ValueChanged();
}

void TAlignedOffset::SetAlignMode(std::uint8_t mode) {
    if (mode == AlignMode) return;
    JournalChanged(this);
    // The handler runs while AlignMode still holds the old mode and gets the new one as its
    // argument. Its answer is stored without ConstrainValue, under the one journal entry made
    // above; without a handler the number stays.
    if (OnModeChange) Value = OnModeChange(this, mode);
    AlignMode = mode;
    ValueChanged();
}

void TAlignedOffset::SetUserDefined(bool flag) {
    const std::uint8_t pinned = flag ? 1 : 0;
    if (pinned == Pinned) return;
    JournalChanged(this);
    Pinned = pinned;
    // Change is called directly because ValueChanged would set Pinned back to 1. OnChange is
    // therefore not run for this flag.
    Change(cfChanged);
}

void TAlignedOffset::Assign(TBaseObject* source) {
    TDoubleObject::Assign(source);
    if (auto* o = dynamic_cast<TAlignedOffset*>(source)) {
        Pinned = o->Pinned;
        ExtraDistance = o->ExtraDistance;
        AlignMode = o->AlignMode;
    }
}

void TAlignedOffset::ApplyEdit(TSetPropertyParams* params) {
    // The order matters: the number and the side may both pin the offset through ValueChanged, so
    // the flag is applied last and an edit can still release it. The base returns early without a
    // NewValue, but the side and the flag are handled even then.
    TDoubleObject::ApplyEdit(params);
    if (auto* aligned = dynamic_cast<foundation::TSetDoubleAlignedPropertyParams*>(params)) {
        if (aligned->SideState == 1) SetAlignMode(static_cast<std::uint8_t>(aligned->Side));
        if (aligned->AlignedState == 1) SetUserDefined(aligned->AlignedFlag);
    }
}

void TAlignedOffset::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        // This class's records go before the value, because the base ReadRecord runs OnLoaded on
        // reading the value, and by then the flag, the extra distance and the mode have been
        // restored.
        context.Writer->WriteByte(tagOffsetPinned, Pinned);
        context.Writer->WriteDouble(tagOffsetExtra, ExtraDistance);
        context.Writer->WriteByte(tagOffsetMode, AlignMode);
        WriteValueRecords(context);
    }
    EndObjectWrite(context, this);
}

int TAlignedOffset::ReadRecord(TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    // Stored directly; loading the value does not call ValueChanged either, so a saved 0 is not
    // turned back into 1.
    case tagOffsetPinned: Pinned = context.Reader->GetByte(); return rrHandled;
    case tagOffsetExtra: {
        double v = ExtraDistance;
        context.Reader->ReadDouble(v);
        ExtraDistance = v;
        return rrHandled;
    }
    case tagOffsetMode: AlignMode = context.Reader->GetByte(); return rrHandled;
    }
    return TDoubleObject::ReadRecord(context);
}

// ---------------------------------------------------------------------------------------------
// TExtents

void TExtents::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    // Cleared after the base call, so that false stands whatever the base sets.
    Tracked = false;
}

TVec3d TExtents::GetValueOf(int axis) {
    // Starts at zero, so components that a getter leaves alone for a single axis read as 0.
    TVec3d size{0, 0, 0};
    if (Getter) Getter(size, axis);
    return size;
}

void TExtents::RegisterValue(TRegisterValueCallback callback, ui::TPropertyList* list) {
    const TVec3d size = GetValue();
    RegisteredIndex = callback ? callback(list, &size, sizeof size) : -1;
}

void TExtents::ApplyEdit(TSetPropertyParams* params) {
    if (!params || !params->NewValue || !Setter) return;
    // Every edit that gets this far is journalled, with no comparison against the current size.
    JournalChanged(this);
    TVec3d edit;
    std::memcpy(&edit, params->NewValue, sizeof edit);
    EditedSize = edit;
    if (params->Relative) {
        TVec3d registered = GetValue();
        ReadRegisteredValue(params, RegisteredIndex, &registered, sizeof registered);
        EditedSize = Vec3dAdd(registered, edit);
    }
    // The anchor stays 0 unless the edit is a size edit that brings its own LockMask.
    std::int32_t anchor = 0;
    if (auto* size = dynamic_cast<foundation::TSetSizePropertyParams*>(params)) anchor = size->LockMask;
    Setter(EditedSize, anchor, params->Status);
    // The owner may settle on another size than the one requested, so the getter is asked again
    // and its answer is what the list receives.
    EditedSize = GetValue();
    params->AddValue(&EditedSize);
    params->Handled = IsFinal(params);
}

void TExtents::GetEditInfo(TVectorEditInfo& info) {
    const std::string unit = CurrentLengthUnit().Name;
    info.Labels[0] = Text(uitext::WidthLabel);
    info.Labels[1] = Text(uitext::HeightLabel);
    info.Labels[2] = Text(uitext::DepthLabel);
    info.Hints[0] = Text(uitext::WidthOfAnObject);
    info.Hints[1] = Text(uitext::HeightOfAnObject);
    info.Hints[2] = Text(uitext::DepthOfAnObject);
    for (auto& u : info.Units)
        u = unit;
    FillLengthSteps(info.Steps, info.Scale);
}

} // namespace scene
