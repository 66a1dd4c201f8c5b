#pragma once
// The property list of the property panel, as the model sees it: the list through which a work
// module gathers the properties of the selection (command cmGetProperties) and in whose scratch
// memory the value sources register the values they had when an edit began.
//
// A work module owns one list. For every gathering it calls ResetStates, sends cmGetProperties
// through the scene with the list in the parameters (every selected object that takes part calls
// AddObjectProperty or AddPropertyOfObjects), and then lets the list build its panel (BuildPanel)
// or only refreshes the shown values (RefreshProperties). The list keeps one property object per
// (id, index) pair, sorted ascending by id and then index, and merges into it the values of every
// object that offers the pair.
//
// This header is Qt-free, so that model code can include it; the property objects, the groups and
// the panel building live in ui/PropertyList.h.
#include "foundation/BaseLists.h"
#include "foundation/PropertySource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class TMemoryStream;
} // namespace foundation

namespace ui {

class ILayoutManager;
class TObjectProperty;
class TPropertyGroups;

class TPropertyList : public foundation::TBaseOwnList {
public:
    // The size the scratch memory is given when the list is made, before any value is registered.
    static constexpr std::int64_t ScratchReserve = 1048576;

    // Fields after the list's own.
    TPropertyGroups* Groups = nullptr;            // owned: the property groups of the panel
    foundation::TMemoryStream* Scratch = nullptr; // owned: the registered values
    foundation::TObjectsList* Filter = nullptr;   // owned, may be absent: the ids let through

    // Every virtual operation is defined here and forwards to the panel's code, so that model code
    // that only passes the list along needs nothing of the panel's library.
    ~TPropertyList() override { FreeOwnParts(); }

    // The list never reaches the undo journal.
    void InitTracking(foundation::TObject* owner) override {
        TBaseOwnList::InitTracking(owner);
        Tracked = false;
    }
    // Makes the groups and the scratch memory.
    void Create(foundation::TObject* owner) override {
        TBaseOwnList::Create(owner);
        MakeOwnParts();
    }
    void Destroy() override {
        Clear();
        FreeOwnParts();
        TBaseOwnList::Destroy();
    }

    // Adds or finds the property (id, index) and merges the value that `source` offers through
    // IPropertySource into it; callerData is kept with the property. Nothing happens for an id
    // outside the filter, a nil source or a source without IPropertySource.
    virtual void AddObjectProperty(std::int32_t id, foundation::TObject* source, std::int32_t index,
                                   std::int32_t callerData) {
        MergeProperty(id, source, index, callerData);
    }
    // The address of the byte at `offset` of the scratch memory (a registered value); nil for an
    // offset outside it.
    virtual void* ScratchAt(std::int32_t offset) { return ScratchAddress(offset); }
    // Appends the bytes of a value to the scratch memory and answers their offset; the memory is
    // never rewound while the list lives.
    virtual std::int32_t AppendScratch(const void* value, std::size_t size) {
        return ScratchAppend(value, size);
    }

    // The callback handed to IPropertySource::RegisterValue.
    static std::int32_t ScratchCallback(TPropertyList* list, const void* value, std::size_t size) {
        return list ? list->AppendScratch(value, size) : -1;
    }

    // Makes the filter (or empties it) and lets exactly these ids through.
    void SetFilter(const std::vector<std::int32_t>& ids);
    // The filter, made empty when absent (an empty filter lets no property through). Its items are
    // the ids themselves (FilterItem), never objects.
    foundation::TObjectsList* GetFilter();
    static foundation::TObject* FilterItem(std::int32_t id);
    // Whether a property of that id is gathered, reset and refreshed.
    bool PassesFilter(std::int32_t id) const;

    // The groups' ResetStates, then ResetState of every property that passes the filter.
    void ResetStates();
    // One property per object of the list under the same id (index = the object's position); with
    // a group name, the first time, an indexed group of that name for the id (and extraId when not
    // 0).
    void AddPropertyOfObjects(const std::string& groupName, std::int32_t id, foundation::TBaseList* objects,
                              std::int32_t extraId);
    // Lays the panel out anew in the builder of the panel.
    void BuildPanel(const std::shared_ptr<ILayoutManager>& manager);
    // Shows the merged values again (nothing is rebuilt).
    void RefreshProperties();
    // Whether the panel built last holds exactly what the last gathering offered: no property is
    // new since that build and every one got a value. RefreshProperties then serves, and the
    // editors stay where they are (the focus may be on one of them, or moving to it).
    bool PanelMatchesGathering() const;
    // cmRefresh goes to every property; anything else gets the base handling.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        if (!RefreshCommand(code, params)) TBaseOwnList::ExecuteCommand(code, params);
    }

    TObjectProperty* Property(int index) const;
    // The property (id, index), or nil.
    TObjectProperty* FindProperty(std::int32_t id, std::int32_t index) const;
    // Binary search by (id, index): true and the position of the equal item, else false and the
    // position where the pair belongs.
    bool SearchProperty(std::int32_t id, std::int32_t index, int& position) const;

    // The list's own operations behind the virtual ones.
    void MergeProperty(std::int32_t id, foundation::TObject* source, std::int32_t index,
                       std::int32_t callerData);
    void* ScratchAddress(std::int32_t offset);
    std::int32_t ScratchAppend(const void* value, std::size_t size);
    // cmRefresh to every property (true); false for any other command.
    bool RefreshCommand(std::uint8_t code, foundation::TCommandParamsBase* params);

private:
    void MakeOwnParts();
    void FreeOwnParts();
};

} // namespace ui
