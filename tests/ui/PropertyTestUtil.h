/*
 * Supplies property sources that keep a plain value and apply edits to it themselves, and a sink
 * that notes the edits sent to it. An edit enters through the module's ExecuteCommand, which
 * copies the params into a TEdit before passing the same params on to the matching targets. A
 * record therefore shows what was asked for, while the source's own value shows what became of it.
 * The fixture joins the parts: Offer makes a source known to both the list and the module, Build
 * fills the panel from the list, and Prop looks up a property to inspect.
 */
#pragma once
// Fake value sources, a recording work module and a fixture with a property list and a panel, for
// the property panel tests.
#include "foundation/Commands.h"
#include "foundation/PropertySource.h"
#include "ui/LayoutPanel.h"
#include "ui/PropertyEditors.h"
#include "ui/PropertyList.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace proptest {

using namespace foundation;
using namespace ui;

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// deleteLater merely posts an event, so such objects live on until it is delivered; the null
// receiver delivers the pending ones of all objects.
inline void ProcessDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A number that limits what it takes to [Low, High].
class TFakeNumber : public TBaseObject, public IPropertySource, public IDoubleValue {
public:
    double Value = 0;
    // Applied in ApplyEdit alone: a Value set directly or through Make is not limited. Low must
    // not exceed High, as std::clamp requires.
    double Low = -std::numeric_limits<double>::infinity();
    double High = std::numeric_limits<double>::infinity();
    // What GetEditInfo reports. These are independent of Low and High, so a test can let the
    // source take less than it announces.
    double Minimum = NaN, Maximum = NaN;
    std::string Caption = "Height";
    std::string Class = pcDoubleProperty;
    // The callback's latest answer, -1 until RegisterValue has run; Offsets keeps the answers in
    // order.
    std::int32_t Registered = -1;
    std::vector<std::int32_t> Offsets;

    static TFakeNumber* Make(double value) {
        auto* n = New<TFakeNumber>(nullptr);
        n->Value = value;
        return n;
    }

    std::string GetCaption() override { return Caption; }
    std::string PropertyClass() override { return Class; }
    void RegisterValue(TRegisterValueCallback callback, ui::TPropertyList* list) override {
        Registered = callback(list, &Value, sizeof Value);
        Offsets.push_back(Registered);
    }
    void ApplyEdit(TSetPropertyParams* params) override {
        // An edit without a value changes neither Value nor Handled here.
        if (!params->NewValue) return;
        double v;
        std::memcpy(&v, params->NewValue, sizeof v);
        // With Low 0 and High 10, an edit to 12 stores 10, and AddValue below then reports 10
        // rather than the 12 asked for.
        Value = std::clamp(v, Low, High);
        params->AddValue(&Value);
        params->Handled = params->Status == ekFinal;
    }
    void GetEditInfo(TDoubleEditInfo& info) override {
        info.Unit = "mm";
        info.Hint = "the height";
        info.Minimum = Minimum;
        info.Maximum = Maximum;
        info.Steps[esNormal] = 1;
        info.Steps[esCtrl] = 0.1;
        info.Steps[esShift] = 10;
        info.Steps[esShiftCtrl] = 100;
        info.Scale = 1;
    }
    double GetValue() override { return Value; }
};

// An offset aligned to a side.
class TFakeOffset : public TFakeNumber, public IAlignedOffsetValue {
public:
    bool Pinned = true;
    std::uint8_t Mode = 0;

    static TFakeOffset* Make(double value, bool pinned, std::uint8_t mode) {
        auto* o = New<TFakeOffset>(nullptr);
        o->Value = value;
        o->Pinned = pinned;
        o->Mode = mode;
        o->Class = pcDoubleAlignedProperty;
        return o;
    }
    void ApplyEdit(TSetPropertyParams* params) override {
        // The number comes first. The base returns early when there is no new value, but the side
        // and the flag below are still applied, so one edit can change any of the three alone.
        TFakeNumber::ApplyEdit(params);
        if (auto* a = dynamic_cast<TSetDoubleAlignedPropertyParams*>(params)) {
            // A state of 1 marks the field as carrying a value; with another state the source
            // keeps its own.
            if (a->SideState == 1) Mode = static_cast<std::uint8_t>(a->Side);
            if (a->AlignedState == 1) Pinned = a->AlignedFlag;
        }
        // Repeated from the base, which leaves Handled untouched when the edit has no number.
        params->Handled = params->Status == ekFinal;
    }
    void GetEditInfo(TDoubleEditInfo& info) override { TFakeNumber::GetEditInfo(info); }
    double GetValue() override { return Value; }
    bool GetUserDefined() override { return Pinned; }
    std::uint8_t GetAlignMode() override { return Mode; }
};

// A vector (positions and sizes name their kind through Class).
class TFakeVector : public TBaseObject, public IPropertySource, public IVectorValue {
public:
    TVec3d Value{0, 0, 0};
    std::string Class = pcObjectPropertyVec3;

    static TFakeVector* Make(TVec3d value, const char* cls = pcObjectPropertyVec3) {
        auto* v = New<TFakeVector>(nullptr);
        v->Value = value;
        v->Class = cls;
        return v;
    }
    std::string GetCaption() override { return "Size"; }
    std::string PropertyClass() override { return Class; }
    void RegisterValue(TRegisterValueCallback callback, ui::TPropertyList* list) override {
        callback(list, &Value, sizeof Value);
    }
    void ApplyEdit(TSetPropertyParams* params) override {
        if (!params->NewValue) return;
        // All three components are overwritten, so an edit of one axis must bring the other two
        // along.
        std::memcpy(&Value, params->NewValue, sizeof Value);
        params->AddValue(&Value);
        params->Handled = params->Status == ekFinal;
    }
    void GetEditInfo(TVectorEditInfo& info) override {
        const char* labels[3] = {"W:", "H:", "D:"};
        for (int i = 0; i < 3; ++i) {
            info.Labels[i] = labels[i];
            info.Units[i] = "mm";
            info.Hints[i] = labels[i];
        }
        info.Steps[esNormal] = 1;
        info.Scale = 1;
    }
    TVec3d GetValue() override { return Value; }
};

// An action.
class TFakeAction : public TBaseObject, public IPropertySource, public IActionCaption {
public:
    int Runs = 0;
    std::string GetCaption() override { return "Mirror"; }
    std::string PropertyClass() override { return pcExecProperty; }
    void RegisterValue(TRegisterValueCallback, ui::TPropertyList*) override {}
    void ApplyEdit(TSetPropertyParams* params) override {
        // Counts calls whatever their status, and marks them handled without waiting for ekFinal
        // as the value sources do.
        ++Runs;
        params->Handled = true;
    }
};

// The active work module: records every edit and lets the objects offering its id apply it.
class TRecordingModule : public IPropertyCommandSink {
public:
    struct TEdit {
        std::uint8_t Code;
        std::uint8_t Status;
        bool HasValue;
        double Number;
        TVec3d Vector;
        std::int32_t LockMask;
        bool AlignedFlag;
        std::uint8_t AlignedState, SideState;
        std::int32_t Side;
        std::string ParamsClass, ValuesClass;
    };
    std::vector<TEdit> Edits;
    // (id, source) pairs the module passes edits to.
    std::vector<std::pair<int, TObject*>> Targets;
    std::function<void()> AfterCommand;

    TRecordingModule() { SetPropertyCommandSink(this); }
    // Leaves no sink instead of restoring an earlier one, so two modules must not overlap in
    // lifetime.
    ~TRecordingModule() { SetPropertyCommandSink(nullptr); }

    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        auto* p = dynamic_cast<TSetPropertyParams*>(params);
        // On failure this returns from the method: nothing is recorded, no target runs and
        // AfterCommand is not called.
        ASSERT_NE(p, nullptr);
        // LockMask starts at -1 so that params without a mask differ from a mask of 0, which means
        // no axis is locked.
        TEdit e{code, p->Status, p->NewValue != nullptr, 0, {0, 0, 0}, -1, false, 0, 0, 0, {}, {}};
        if (p->NewValue) {
            // The values list decides how many bytes NewValue is read as; anything but a vector
            // list, a null list included, is read as one double.
            if (dynamic_cast<TVec3ValuesList*>(p->Values))
                std::memcpy(&e.Vector, p->NewValue, sizeof e.Vector);
            else
                std::memcpy(&e.Number, p->NewValue, sizeof e.Number);
        }
        if (auto* s = dynamic_cast<TSetSizePropertyParams*>(p)) e.LockMask = s->LockMask;
        if (auto* a = dynamic_cast<TSetDoubleAlignedPropertyParams*>(p)) {
            e.AlignedFlag = a->AlignedFlag;
            e.AlignedState = a->AlignedState;
            e.SideState = a->SideState;
            e.Side = a->Side;
        }
        e.ParamsClass = ClassNameOf(typeid(*p));
        e.ValuesClass = p->Values ? p->Values->ClassName() : "";
        Edits.push_back(e);
        for (auto& [id, target] : Targets)
            if (id == code)
                if (auto* ps = Supports<IPropertySource>(target)) ps->ApplyEdit(p);
        // Runs after the loop, so a callback may change Targets, for example through NewGathering,
        // without breaking the iteration.
        if (AfterCommand) AfterCommand();
    }
};

// A property list with a panel and a recording module.
class PropertyPanelTest : public ::testing::Test {
protected:
    TPropertyList* list = nullptr;
    TLayoutPanel* panel = nullptr;
    TRecordingModule module;
    std::vector<TObject*> sources;

    void SetUp() override {
        SetScreenResolution(96);
        list = TBaseObject::New<TPropertyList>(nullptr);
        panel = new TLayoutPanel();
        panel->resize(320, 100);
    }
    void TearDown() override {
        // The list goes while the panel and the sources it was given still exist. Deferred deletes
        // are flushed last, to catch those posted by the steps before.
        FreeAndNil(list);
        delete panel;
        for (TObject* s : sources)
            FreeObject(s);
        ProcessDeferredDeletes();
        SetScreenResolution(0);
    }
    // Passes ownership to the fixture: TearDown frees the source, so a test must neither free it
    // nor keep it twice.
    template <class T>
    T* Keep(T* source) {
        sources.push_back(source);
        return source;
    }
    // Offers a source under (id, index) and lets the module route edits of the id to it.
    void Offer(int id, TObject* source, int index = 0) {
        // The route below ignores the index, so sources offered under one id with different
        // indexes all receive an edit of that id.
        list->AddObjectProperty(id, source, index, 0);
        module.Targets.emplace_back(id, source);
    }
    // Both sides are cleared together, or sources of the last gathering would still receive edits.
    // Kept sources stay alive until TearDown.
    void NewGathering() {
        list->ResetStates();
        module.Targets.clear();
    }
    void Build() { list->BuildPanel(panel->GetManager()); }
    // Null when the property found is of another type, so tests should assert the result before
    // using it.
    template <class T>
    T* Prop(int id, int index = 0) {
        return dynamic_cast<T*>(list->FindProperty(id, index));
    }
};

} // namespace proptest
