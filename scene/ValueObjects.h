#pragma once
// Observable value objects: every editable parameter of a scene object (position, axes, rotation,
// pivot, size, offsets) is a small model object that knows its caption, limits and unit, journals
// itself before it changes, tells its owner through a change callback, writes itself into cluster
// files and offers itself to the property panel.
//
// The rules every value object keeps:
//   * it journals itself before it stores a new value, and stores only when the value differs
//     exactly; then it sets change flag 1 and calls the change callback;
//   * a property edit (TSetPropertyParams) is absolute, or relative to the value the object
//     registered in the property list when the edit began, so that one drag moves every selected
//     object by the same amount; the object then reports its resulting value into the edit's
//     values list, and marks the edit handled only when it is the final one (status 2).
#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Commands.h"
#include "foundation/PropertySource.h"
#include "foundation/StrUtils.h"
#include "foundation/VectorTypes.h"
#include "scene/SceneFrames.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace scene {

using foundation::TBaseObject;
using foundation::TChildAnswer;
using foundation::TClusterReadContext;
using foundation::TClusterWriteContext;
using foundation::TNotifyEvent;
using foundation::TObject;
using foundation::TSetPropertyParams;
using foundation::TVec3d;
using foundation::TVec4d;

// Record tags of the value objects.
inline constexpr std::uint32_t tagDoubleValue = 0x101D01;
inline constexpr std::uint32_t tagVectorValue = 0x101D02;
inline constexpr std::uint32_t tagOffsetPinned = 0x101D04;
inline constexpr std::uint32_t tagOffsetExtra = 0x101D05;
inline constexpr std::uint32_t tagOffsetMode = 0x101D06;

inline constexpr double NoLimit = std::numeric_limits<double>::quiet_NaN();

// The value a source registered in the edit's property list at `offset` (size bytes into out);
// false when the edit names no list or the offset is not valid.
bool ReadRegisteredValue(const TSetPropertyParams* params, std::int32_t offset, void* out, std::size_t size);

// ---------------------------------------------------------------------------------------------

// The three hint texts of a vector's editors: empty until one is set (every scene object has five
// vectors, and hardly any of them a hint), then kept in a block of their own.
class TVectorHints {
public:
    TVectorHints() = default;
    TVectorHints(const TVectorHints&) = delete;
    TVectorHints& operator=(const TVectorHints&) = delete;
    // The text to set (the block made on first use).
    std::string& operator[](int index);
    // The text, empty when none was set.
    const std::string& operator[](int index) const;

private:
    std::unique_ptr<std::string[]> texts_;
};

class TVectorObject : public TBaseObject,
                      public foundation::INamedObject,
                      public foundation::IClusteredIO,
                      public foundation::IVectorValue,
                      public foundation::IPropertySource {
public:
    // Fields in their documented order, but for the two small ones, which go last (no padding).
    TVectorHints Hints;
    // The caption: one of a few texts that every vector of its kind shares (foundation::SharedText).
    const std::string* CaptionText = &foundation::EmptySharedText();
    double FixedW = 0.0;
    TVec4d Value{0, 0, 0, 0};
    TNotifyEvent OnChange;
    const char* EditorClass = foundation::pcObjectPropertyVec3; // one of the property class names
    std::int32_t RegisteredIndex = -1;
    std::uint8_t Normalize = 0;

    const std::string& Caption() const { return *CaptionText; }

    // Every scene object has five: they lie in the scene objects' pools, next to one another in
    // the order they are made, and their memory is taken again by the next objects made.
    static void* operator new(std::size_t size) { return AllocateSceneObject(size); }
    static void operator delete(void* p, std::size_t size) { ReleaseSceneObject(p, size); }

    // A named vector: caption, change callback, initial value (the fixed w is the given w) and
    // whether it is kept at unit length.
    template <class T = TVectorObject>
    static T* CreateNamed(TObject* owner, const std::string& caption, TNotifyEvent onChange, double x,
                          double y, double z, double w, bool normalize) {
        T* v = New<T>(owner);
        v->InitNamed(caption, onChange, x, y, z, w, normalize);
        return v;
    }
    void InitNamed(const std::string& caption, TNotifyEvent onChange, double x, double y, double z, double w,
                   bool normalize);

    TVec3d GetValue() override { return {Value.x, Value.y, Value.z}; }
    const TVec4d& VectorValueOf() const { return Value; }
    TVec4d* ValuePtr() { return &Value; }

    // Stores (journalled) and notifies when the value (with the fixed w, normalised when asked)
    // differs exactly from the current one.
    void SetPoint(const TVec3d& p);
    void SetValue(const TVec4d& v);
    // One component (0 to 2).
    void SetComponent(int index, double value);
    // Journal and store without notifying.
    void StoreValue(const TVec4d& v);
    void StorePoint(const TVec3d& p);
    void StoreXYZ(double x, double y, double z);
    void Offset(const TVec4d& d);
    void OffsetScaled(const TVec4d& d, double factor);
    void OffsetByPoint(const TVec3d& d);
    void OffsetByPointScaled(const TVec3d& d, double factor);
    // Change flag 1, then the change callback.
    void NotifyChanged();

    void Assign(TBaseObject* source) override;

    std::string GetName() override { return *CaptionText; }
    std::string GetCaption() override { return *CaptionText; }
    std::string PropertyClass() override { return EditorClass; }
    void RegisterValue(foundation::TRegisterValueCallback callback, ui::TPropertyList* list) override;
    void ApplyEdit(TSetPropertyParams* params) override;
    void GetEditInfo(foundation::TVectorEditInfo& info) override;

    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }

protected:
    // The value as it would be stored: fixed w, normalised when asked.
    TVec4d Conform(const TVec4d& v) const;
};

// Three angles in radians (about X, Y and Z), shown in degrees.
class TRotationVector : public TVectorObject {
public:
    void GetEditInfo(foundation::TVectorEditInfo& info) override;
};

// ---------------------------------------------------------------------------------------------

class TDoubleObject : public TBaseObject,
                      public foundation::INamedObject,
                      public foundation::IDoubleValue,
                      public foundation::IPropertySource,
                      public foundation::IClusteredIO {
public:
    double Minimum = NoLimit;
    double Maximum = NoLimit;
    std::string Caption;
    std::string Hint;
    std::int32_t RegisteredIndex = -1;
    TNotifyEvent OnChange;
    TNotifyEvent OnLoaded; // after the value was read from a file
    double Value = 0.0;
    std::uint8_t FinalEdit = 0;

    template <class T = TDoubleObject>
    static T* CreateNamed(TObject* owner, const std::string& caption, const std::string& hint, double value,
                          TNotifyEvent onChange, TNotifyEvent onLoaded) {
        T* d = New<T>(owner);
        d->Caption = caption;
        d->Hint = hint;
        d->Value = value;
        d->OnChange = onChange;
        d->OnLoaded = onLoaded;
        return d;
    }

    double GetValue() override { return Value; }
    // The value to store for a proposed one (subclasses clamp).
    virtual double ConstrainValue(double x) { return x; }
    // ConstrainValue; when the result differs, StoreValue and ValueChanged.
    void SetValue(double x);
    // The value the user entered: marks the edit final first.
    void SetValueByUser(double x);
    // Journal and store.
    void StoreValue(double x);
    // Change flag 1, then the change callback.
    virtual void ValueChanged();

    void Assign(TBaseObject* source) override;

    std::string GetName() override { return Caption; }
    std::string GetCaption() override { return Caption; }
    std::string PropertyClass() override { return foundation::pcDoubleProperty; }
    void RegisterValue(foundation::TRegisterValueCallback callback, ui::TPropertyList* list) override;
    void ApplyEdit(TSetPropertyParams* params) override;
    void GetEditInfo(foundation::TDoubleEditInfo& info) override;

    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }

protected:
    // The records of this class (subclasses write theirs before).
    void WriteValueRecords(TClusterWriteContext& context);
};

// ---------------------------------------------------------------------------------------------

class TAlignedOffset;
// Given the offset and a mode: the value that keeps the object where it is under that mode.
struct TAlignModeEvent {
    double (*Routine)(void* self, TAlignedOffset* offset, std::uint8_t mode) = nullptr;
    void* Self = nullptr;
    double operator()(TAlignedOffset* offset, std::uint8_t mode) const { return Routine(Self, offset, mode); }
    explicit operator bool() const { return Routine != nullptr; }
};

// A wall, floor or side offset of an aligned object.
class TAlignedOffset : public TDoubleObject, public foundation::IAlignedOffsetValue {
public:
    std::uint8_t Pinned = 1;    // the user entered the value; the alignment keeps it
    double ExtraDistance = 0.0; // taken into account by mode 2 of the wall and floor offsets
    std::uint8_t AlignMode = 0; // 0, 1 or 2
    TAlignModeEvent OnModeChange;

    static TAlignedOffset* CreateNamed(TObject* owner, double value, TNotifyEvent onChange,
                                       const std::string& hint, const std::string& caption);

    // The pinned flag becomes 1, then the base version.
    void ValueChanged() override;
    void SetAlignMode(std::uint8_t mode);
    void SetUserDefined(bool flag);

    double GetValue() override { return Value; }
    void GetEditInfo(foundation::TDoubleEditInfo& info) override { TDoubleObject::GetEditInfo(info); }
    bool GetUserDefined() override { return Pinned != 0; }
    std::uint8_t GetAlignMode() override { return AlignMode; }

    void Assign(TBaseObject* source) override;
    std::string PropertyClass() override { return foundation::pcDoubleAlignedProperty; }
    void ApplyEdit(TSetPropertyParams* params) override;

    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
};

// ---------------------------------------------------------------------------------------------

// The size of a geometry object as a property: it holds no size of its own but asks its owner.
struct TSizeGetter {
    void (*Routine)(void* self, TVec3d& size, int axis) = nullptr;
    void* Self = nullptr;
    void operator()(TVec3d& size, int axis) const { Routine(Self, size, axis); }
    explicit operator bool() const { return Routine != nullptr; }
};
struct TSizeSetter {
    void (*Routine)(void* self, const TVec3d& size, std::int32_t anchor, std::uint8_t editKind) = nullptr;
    void* Self = nullptr;
    void operator()(const TVec3d& size, std::int32_t anchor, std::uint8_t editKind) const {
        Routine(Self, size, anchor, editKind);
    }
    explicit operator bool() const { return Routine != nullptr; }
};

// The axis argument of a size getter that asks for all three components.
inline constexpr int AllAxes = -1;

class TExtents : public TBaseObject,
                 public foundation::INamedObject,
                 public foundation::IVectorValue,
                 public foundation::IPropertySource {
public:
    TVec3d EditedSize{0, 0, 0};
    TSizeGetter Getter;
    TSizeSetter Setter;
    std::string Caption;
    std::int32_t RegisteredIndex = -1;

    template <class T = TExtents>
    static T* CreateNamed(TObject* owner, TSizeSetter setter, TSizeGetter getter,
                          const std::string& caption) {
        T* e = New<T>(owner);
        e->Setter = setter;
        e->Getter = getter;
        e->Caption = caption;
        return e;
    }

    void InitTracking(TObject* owner) override;

    TVec3d GetValue() override { return GetValueOf(AllAxes); }
    // The getter's answer for an axis, or (0, 0, 0) without a getter.
    TVec3d GetValueOf(int axis);

    std::string GetName() override { return Caption; }
    std::string GetCaption() override { return Caption; }
    std::string PropertyClass() override { return foundation::pcObjectPropertySize; }
    void RegisterValue(foundation::TRegisterValueCallback callback, ui::TPropertyList* list) override;
    void ApplyEdit(TSetPropertyParams* params) override;
    void GetEditInfo(foundation::TVectorEditInfo& info) override;
};

class TExtents2 : public TExtents {
public:
    std::string PropertyClass() override { return foundation::pcObjectPropertySize2; }
};

} // namespace scene
