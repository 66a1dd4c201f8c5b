/*
 * Gives persistent objects their shared steps for storing IDs, making children by class name and
 * replaying the moves, orders and deletes of undo records. ReadRecord and CreateChild code calls
 * in with the load's context, whose Assigner holds moves and frees that have to wait. An object
 * that takes a stored ID here is reported through NoteLoadedObject, so that LoadIndexOfID and
 * LoadFindByID, which share context.Lookups, keep up with it. Item orders written by WriteItemIDs
 * come back through ReadItemIDs and ApplyItemOrder.
 */
#include "foundation/ClusteredIO.h"

#include "foundation/BaseLists.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/LoadFixups.h"
#include "foundation/LogSink.h"

#include <cstring>

namespace foundation {
namespace detail {

// With the answer 0, WritesOwnRecords and WritesChildren both say no unless WriteAll is set.
std::uint32_t InterfaceChangeFlags(TObject* obj) {
    IChangeFlags* flags = Supports<IChangeFlags>(obj);
    return flags ? flags->GetFlags() : 0;
}

void MaskInterfaceChangeFlags(TObject* obj, std::uint32_t mask) {
    if (IChangeFlags* flags = Supports<IChangeFlags>(obj)) flags->MaskFlags(mask);
}

} // namespace detail

void WriteObjectIDRecord(TClusterWriteContext& context, TBaseObject* obj) {
    context.Writer->WriteCardinal(tagBaseObjectID, obj->ID);
}

bool ReadObjectIDRecord(TClusterReadContext& context, TBaseObject* obj) {
    if (context.Reader->Tag() != tagBaseObjectID) return false;
    std::uint32_t id = context.Reader->GetCardinal();
    if (context.UseIDMap) {
        // Without an Identor the stored ID is read and dropped, yet the record still counts as
        // handled.
        if (context.Identor) context.Identor->AddID(id, obj);
    } else {
        // Taken before SetID overwrites it, because the lookups are told the old ID as well.
        const std::uint32_t previous = obj->ID;
        obj->SetID(id);
        NoteLoadedObject(context, obj, previous);
    }
    return true;
}

TBaseObject* CreateChildOfClass(TClusterReadContext& context, TObject* owner, const std::string& className,
                                std::uint32_t id, const TBaseClass* defaultClass,
                                const TBaseClass* requiredBase) {
    const TBaseClass* cls = className.empty() ? defaultClass : &FindBaseClass(className);
    if (!cls) return nullptr;
    // Checked before Create, so a refused class leaves no object behind under owner.
    if (requiredBase && !cls->InheritsFrom(*requiredBase))
        throw Exception("Class " + cls->ClassName() + " is not a " + requiredBase->ClassName());
    TBaseObject* obj = cls->Create(owner);
    if (id != 0) {
        const std::uint32_t previous = obj->ID;
        obj->SetID(id);
        NoteLoadedObject(context, obj, previous);
    }
    return obj;
}

bool OwnerChainHolds(TObject* start, TObject* obj) {
    // The bound of 1,048,576 steps ends the walk even if the owners form a cycle.
    int steps = 0;
    for (TObject* o = start; o && steps < (1 << 20); ++steps) {
        if (o == obj) return true;
        if (TBaseObject* base = o->AsBaseObject())
            o = base->Owner;
        else if (IOwnedObject* owned = Supports<IOwnedObject>(o))
            o = owned->GetOwner();
        else
            break;
    }
    return false;
}

bool ReplayMoveTo(TClusterReadContext& context, TBaseObject* obj, TObject* newOwner) {
    if (!obj || !newOwner) return false;
    // Comes before the owner test: if a move to B waits and a later record names the present owner
    // A, the waiting move must still go, or obj would end up under B.
    if (context.Assigner) context.Assigner->RemoveMoveOf(obj);
    if (obj->Owner == newOwner) return true;
    // If A owns B and a record puts A under B, the chain from B reaches A, so the move waits.
    if (OwnerChainHolds(newOwner, obj)) {
        if (context.Assigner) context.Assigner->AddMove(obj, newOwner);
        return false;
    }
    obj->SetOwner(newOwner);
    return true;
}

std::vector<std::uint32_t> ReadItemIDs(TClusterReadContext& context) {
    std::vector<std::uint8_t> bytes = context.Reader->ReadBytes();
    // Whole IDs only: 10 bytes give 2 IDs and the last 2 bytes are ignored.
    std::vector<std::uint32_t> ids(bytes.size() / 4);
    if (!ids.empty()) std::memcpy(ids.data(), bytes.data(), ids.size() * 4);
    return ids;
}

void WriteItemIDs(TClusterWriteContext& context, TBaseList* list, std::uint32_t tag) {
    // A nil item or one that is no model object keeps the 0, so positions in the record match the
    // list; ApplyItemOrder passes over zeros.
    std::vector<std::uint32_t> ids(static_cast<std::size_t>(list->Count), 0);
    for (int i = 0; i < list->Count; ++i)
        if (TBaseObject* item = list->Items[i] ? list->Items[i]->AsBaseObject() : nullptr)
            ids[static_cast<std::size_t>(i)] = item->ID;
    context.Writer->WriteBuffer(tag, ids.data(), ids.size() * 4);
}

// Items with IDs 5, 7, 9 and the order 9, 5, 9, 4 give 9, 5, 7: the second 9 is already taken, 4
// is not found, and 7 follows as left over.
void ApplyItemOrder(TBaseList* list, const std::vector<std::uint32_t>& order, TAssigner* assigner) {
    const std::size_t count = static_cast<std::size_t>(list->Count);
    std::vector<TObject*> items;
    std::vector<void*> data;
    items.reserve(count);
    data.reserve(count);
    std::vector<char> taken(count, 0);
    for (std::uint32_t id : order) {
        const int index = id ? list->IndexOfID(id) : -1;
        if (index < 0 || taken[static_cast<std::size_t>(index)]) continue;
        taken[static_cast<std::size_t>(index)] = 1;
        items.push_back(list->Items[index]);
        data.push_back(list->Data[index]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (taken[i]) continue;
        items.push_back(list->Items[i]);
        data.push_back(list->Data[i]);
        // The item stays in the list until the assigner frees it; only the log entry is left out.
        if (assigner && assigner->WillFree(list->Items[i])) continue;
        FoundationLog(LogCategoryError, "Undo: " + DescribeObject(list->Items[i], "") + " kept in " +
                                            DescribeObject(list, "") + ", which the step does not name");
    }
    // Each index was taken exactly once, so both vectors hold count entries. The list is rewritten
    // only now because IndexOfID above needs it unchanged, and Data moves along with its item.
    for (std::size_t i = 0; i < count; ++i) {
        list->Items[i] = items[i];
        list->Data[i] = data[i];
    }
}

int ReadListDeleteRecord(TClusterReadContext& context, TBaseList* list) {
    const std::uint32_t tag = context.Reader->Tag();
    if (tag != tagDeleteObject && tag != tagDeleteObjectLater) return rrNotMine;
    const std::uint32_t id = context.Reader->GetCardinal();
    const int index = list->IndexOfID(id);
    // Without an assigner, or when the item found is no model object, a later delete falls through
    // and is done at once.
    if (tag == tagDeleteObjectLater && context.Assigner) {
        // An item, or an object further below one (an object made in a step inside an object
        // the step deleted).
        TObject* found = index >= 0 ? list->Items[index] : (id != 0 ? list->FindByID(id) : nullptr);
        if (TBaseObject* base = found && found != list ? found->AsBaseObject() : nullptr) {
            context.Assigner->AddFreeTask(base);
            return rrHandled;
        }
    }
    if (index < 0) return rrHandled;
    TObject* item = list->Items[index];
    // Must precede Delete, while the pointer still names a living item.
    if (context.Assigner) context.Assigner->RemoveTasksOf(item);
    list->Delete(index);
    return rrHandled;
}

namespace {
TLoadLookups& LookupsOf(TClusterReadContext& context) {
    if (!context.Lookups) context.Lookups = std::make_shared<TLoadLookups>();
    return *context.Lookups;
}
} // namespace

int LoadIndexOfID(TClusterReadContext& context, TBaseList* list, std::uint32_t id) {
    if (!list) return -1;
    // Short lists are searched directly until something else in the load has made the lookups;
    // from then on they go through them too.
    if (list->Count < TLoadLookups::MinIndexedItems && !context.Lookups) return list->IndexOfID(id);
    return LookupsOf(context).IndexOfID(list, id);
}

TObject* LoadFindByID(TClusterReadContext& context, TBaseObject* top, std::uint32_t id) {
    return top ? LookupsOf(context).FindByID(top, id) : nullptr;
}

void NoteLoadedObject(TClusterReadContext& context, TBaseObject* obj, std::uint32_t previousID) {
    // Before the lookups exist nothing is indexed, so there is nothing to update.
    if (context.Lookups) context.Lookups->Noted(obj, previousID);
}

} // namespace foundation
