#pragma once
// Helpers of the scene tests: a property list that records what is offered to it, a journal that
// counts what is reported to it, and a work module whose answers a test sets.
#include "foundation/BaseClass.h"
#include "foundation/JournalHooks.h"
#include "scene/SceneServices.h"
#include "ui/PropertyListContract.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace scenetest {

using namespace foundation;

// Records every AddObjectProperty and lets the source register its value as the panel's list does.
class TRecordingPropertyList : public ui::TPropertyList {
public:
    struct TOffer {
        std::int32_t Id;
        TObject* Source;
        std::int32_t Index;
        std::int32_t CallerData;
    };
    std::vector<TOffer> Offers;
    std::vector<std::uint8_t> Scratch;

    TRecordingPropertyList() { Scratch.reserve(1 << 20); }

    void AddObjectProperty(std::int32_t id, TObject* source, std::int32_t index,
                           std::int32_t callerData) override {
        auto* ps = Supports<IPropertySource>(source);
        if (!ps) return;
        Offers.push_back({id, source, index, callerData});
        ps->RegisterValue(&ui::TPropertyList::ScratchCallback, this);
    }
    void* ScratchAt(std::int32_t offset) override {
        return offset >= 0 && static_cast<std::size_t>(offset) < Scratch.size() ? Scratch.data() + offset
                                                                                : nullptr;
    }
    std::int32_t AppendScratch(const void* value, std::size_t size) override {
        const auto at = static_cast<std::int32_t>(Scratch.size());
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        Scratch.insert(Scratch.end(), bytes, bytes + size);
        return at;
    }
};

// Counts the reports of the journal hooks.
class TCountingJournal : public IChangeJournal {
public:
    std::vector<TBaseObject*> Changed, Added, Deleted, Moved;
    bool IsReplaying() override { return false; }
    void RecordChanged(TBaseObject* obj) override { Changed.push_back(obj); }
    void RecordChangedByInterface(TObject*) override {}
    void RecordAdded(TBaseObject* obj) override { Added.push_back(obj); }
    void RecordDeleted(TBaseObject* obj) override { Deleted.push_back(obj); }
    void RecordMoved(TBaseObject* obj) override { Moved.push_back(obj); }
    int ChangedCount(TBaseObject* obj) const {
        int n = 0;
        for (auto* o : Changed)
            n += o == obj;
        return n;
    }
};

// A work module whose answers the test sets; installed for the lifetime of the object.
class TTestModule : public scene::IWorkModule {
public:
    bool Select = true, Edit = true, Shows = true, Edits = true;
    TTestModule() { scene::SetActiveModule(this); }
    ~TTestModule() { scene::SetActiveModule(nullptr); }
    bool CanSelectObject(TObject*) override { return Select; }
    bool CanEditObject(TObject*) override { return Edit; }
    bool ShowsObject(TObject*) override { return Shows; }
    bool EditsObjects() override { return Edits; }
};

// Counts the calls of a change callback.
struct TChangeCounter {
    int Calls = 0;
    TBaseObject* Last = nullptr;
    void Changed(TBaseObject* sender) {
        ++Calls;
        Last = sender;
    }
    TNotifyEvent Event() { return MakeNotifyEvent<&TChangeCounter::Changed>(this); }
};

// The values list of a property kind: keeps every address.
class TRecordingValuesList : public TValuesList {
public:
    void AddValue(void* address) override { AddWithData(nullptr, address); }
};

// A set-property edit of a vector or a number.
template <class P = TSetPropertyParams, class V>
std::unique_ptr<P> MakeEdit(ui::TPropertyList* list, const V& value, bool relative, std::uint8_t status) {
    auto p = std::make_unique<P>();
    p->PropertyList = list;
    p->Relative = relative ? 1 : 0;
    p->Status = status;
    p->SetNewValue(&value, sizeof value);
    p->Values = TBaseObject::New<TRecordingValuesList>(nullptr);
    return p;
}

} // namespace scenetest

#include "foundation/BoundingBox.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Matrices.h"
#include "scene/ChildList.h"
#include "scene/Registration.h"
#include "scene/SceneObject.h"

namespace scenetest {

// A scene object with a box of its own and answers a test can set.
class TBoxObject : public scene::TBaseSceneObject {
public:
    bool HasBox = true;
    TBox3d Box{{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}};
    bool Movable = true, Placeable = true, Deletable = false;
    std::vector<std::uint8_t> Commands; // every command code that reached the object

    bool CanMove() override { return Movable; }
    bool CanPlace() override { return Placeable; }
    bool CanDelete() override { return Deletable; }
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override {
        if (!HasBox) return false;
        box = Box;
        if (matrix) Box3dTransform(box, *matrix);
        return true;
    }
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        Commands.push_back(code);
        TBaseSceneObject::ExecuteCommand(code, params);
    }
};

inline void RegisterTestClasses() {
    scene::RegisterSceneClasses();
    if (!BaseClassRegistry().TryFind("TBoxObject")) RegisterBaseClasses<TBoxObject>();
}

// A named child under a parent scene object.
template <class T = TBoxObject>
T* AddChildNamed(scene::TBaseSceneObject* parent, const std::string& name) {
    T* obj = parent->Children()->AddNew<T>();
    obj->Name = name;
    return obj;
}

} // namespace scenetest

#include "render/RenderServices.h"

#include <gtest/gtest.h>

namespace scenetest {

// A scene root holding a wall of 4 x 2.5 m whose front face is z = 0, for objects to stand against.
class WallFixture : public ::testing::Test {
protected:
    foundation::TOwned<scene::TBaseSceneObject> root;
    TBoxObject* wall = nullptr;

    void SetUp() override {
        RegisterTestClasses();
        render::ResetRenderServices();
        root.reset(foundation::TBaseObject::New<scene::TBaseSceneObject>(nullptr));
        wall = AddChildNamed<TBoxObject>(root.get(), "wall");
        wall->Box = {{-2, 0, -0.1}, {2, 2.5, 0}};
    }
};

} // namespace scenetest
