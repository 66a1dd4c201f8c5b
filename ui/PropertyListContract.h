#pragma once
// What the model's value sources rely on of the property list of the property panel: the list
// through which a work module gathers the properties of the selection (command cmGetProperties)
// and in whose scratch memory the value sources register the values they had when an edit began.
// The property panel completes this class; model code sees only these operations. Qt-free.
#include "foundation/BaseLists.h"
#include "foundation/PropertySource.h"

#include <cstddef>
#include <cstdint>

namespace ui {

class TPropertyList : public foundation::TBaseOwnList {
public:
    // The list never reaches the undo journal.
    void InitTracking(foundation::TObject* owner) override {
        TBaseOwnList::InitTracking(owner);
        Tracked = false;
    }

    // Adds or finds the property (id, index) and merges the value that `source` offers through
    // IPropertySource into it; callerData is kept with the property (scene objects pass their sort
    // keys there). The properties stay sorted by (id, index). Nothing happens for a source without
    // IPropertySource.
    virtual void AddObjectProperty(std::int32_t id, foundation::TObject* source, std::int32_t index,
                                   std::int32_t callerData) = 0;
    // The address of the byte at `offset` of the scratch memory (a registered value).
    virtual void* ScratchAt(std::int32_t offset) = 0;
    // Appends the bytes of a value to the scratch memory and answers their offset; the memory is
    // never rewound while the list lives.
    virtual std::int32_t AppendScratch(const void* value, std::size_t size) = 0;

    // The callback handed to IPropertySource::RegisterValue.
    static std::int32_t ScratchCallback(TPropertyList* list, const void* value, std::size_t size) {
        return list ? list->AppendScratch(value, size) : -1;
    }
};

} // namespace ui
