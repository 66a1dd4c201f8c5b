/*
 * Keeps growable lists of object pointers, each item paired with an untyped data pointer, and
 * builds on them lists that own their items, lists sorted by address, lists of an object's fields,
 * and a separate list of event handlers. Items and Data run in parallel: Capacity is their length
 * and Count the part in use. A list may put off building these arrays, so methods call EnsureItems
 * before they rely on them. Adding, inserting or extracting an item ends in NotifyChanged, which
 * BeginUpdate and EndUpdate fold into one Changed call. Owned items are freed in Delete and
 * SetCount, in the order CanFree, BeforeFree, removal from the list, FreeObject.
 */
#include "foundation/BaseLists.h"

#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>

namespace foundation {

// Asks the processor to load the memory of the lists noted so far. Next may stand above Slots, so
// it is capped before it bounds the loop. Each call uses the notes up by setting Next back to 0.
void PrefetchNotedLists() {
    const unsigned count = std::min(NotedLists.Next, TNotedLists::Slots);
    for (unsigned i = 0; i < count; ++i) {
        // The address is only a hint (the object may be gone, an empty list's array is nil): it
        // is never read, and its lines are reckoned as plain numbers.
        const auto at = reinterpret_cast<std::uintptr_t>(NotedLists.At[i]);
        if (at == 0) continue;
        // The fields of a list or of an object (a list's are 216 bytes), or the first 32 items of
        // an item array.
        for (std::uintptr_t line = 0; line < 4; ++line)
            __builtin_prefetch(reinterpret_cast<const void*>(at + 64 * line));
    }
    NotedLists.Next = 0;
}

namespace {
TBaseObject* BaseOf(TObject* obj) {
    return obj ? obj->AsBaseObject() : nullptr;
}

// An object's answer to a search by ID: its own FindByID for a model object, else IObjectID's.
TObject* FindIn(TObject* obj, std::uint32_t id) {
    if (!obj) return nullptr;
    if (TBaseObject* b = obj->AsBaseObject()) return b->FindByID(id);
    if (auto* withID = dynamic_cast<IObjectID*>(obj)) return withID->FindByID(id);
    return nullptr;
}

// Compares only the object's own ID and does not look inside it. IndexOfID therefore finds direct
// items, while FindByID, built on FindIn, also reaches objects nested in them.
bool HasID(TObject* obj, std::uint32_t id) {
    if (!obj) return false;
    if (TBaseObject* b = obj->AsBaseObject()) return b->ID == id;
    if (auto* withID = dynamic_cast<IObjectID*>(obj)) return withID->GetID() == id;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TBaseList

TBaseList::~TBaseList() {
    // Deleted without FreeObject: still free the owned items.
    if (StartDestruction()) TBaseList::Destroy();
}

// Sets the exact length of both arrays; a negative n counts as 0. Shrinking below Count cuts items
// off without CanFree, BeforeFree or FreeObject, so owned items must be dropped through SetCount
// first, as Clear does.
void TBaseList::SetCapacity(int n) {
    EnsureItems();
    if (n < 0) n = 0;
    if (n == Capacity) return;
    if (n < Count) Count = n;
    Items.resize(static_cast<std::size_t>(n));
    Data.resize(static_cast<std::size_t>(n));
    if (n == 0) {
        // Resizing to 0 keeps the vector's memory, so an emptied list has to ask for its release.
        Items.shrink_to_fit();
        Data.shrink_to_fit();
    }
    Capacity = n;
}

bool TBaseList::CanFree(TObject*) {
    return true;
}
void TBaseList::BeforeFree(TObject*) {}
void TBaseList::ItemMoved(TObject*) {}

// Calls nest: only the outermost one resets ChangePending, so a change noted before an inner
// BeginUpdate is not lost.
void TBaseList::BeginUpdate() {
    if (UpdateLock++ == 0) ChangePending = false;
}

void TBaseList::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored, which keeps UpdateLock from going negative.
    if (UpdateLock <= 0) return;
    if (--UpdateLock == 0 && ChangePending) {
        // Cleared before Changed runs, so a change noted while it runs is not wiped afterwards.
        ChangePending = false;
        Changed();
    }
}

// Swaps pairs from both ends inwards and calls ItemMoved for each item. With 5 items it swaps 0
// with 4 and 1 with 3, then meets at 2.
void TBaseList::Reverse() {
    EnsureItems();
    int i = 0;
    int j = Count - 1;
    while (j > i) {
        Exchange(i, j);
        ItemMoved(Items[i]);
        ItemMoved(Items[j]);
        ++i;
        --j;
    }
    // The middle item of an odd count keeps its place but still gets its ItemMoved call. An empty
    // list has j = -1 and never gets here.
    if (i == j) ItemMoved(Items[i]);
}

TObject* TBaseList::GetItemByID(std::uint32_t id) {
    int index = IndexOfID(id);
    return index >= 0 ? Items[index] : nullptr;
}

int TBaseList::IndexOfID(std::uint32_t id) {
    EnsureItems();
    for (int i = 0; i < Count; ++i)
        if (HasID(Items[i], id)) return i;
    return -1;
}

void TBaseList::Assign(TBaseObject* source) {
    TBaseList* other = source ? source->AsBaseList() : nullptr;
    // Assigning a list to itself must not reach Clear, which would empty the source before it is
    // copied. AddList copies pointers, so both lists then refer to the same objects.
    if (other && other != this) {
        Clear();
        AddList(other);
    }
    TBaseObject::Assign(source);
}

TBaseList* TBaseList::GetIncluded() {
    return Included ? static_cast<TBaseList*>(Included) : this;
}

// Tries the base object's own search first, then asks the items in order, each of which may search
// its own contents. The first match wins.
TObject* TBaseList::FindByID(std::uint32_t id) {
    EnsureItems();
    if (TObject* found = TBaseObject::FindByID(id)) return found;
    for (int i = 0; i < Count; ++i)
        if (TObject* found = FindIn(Items[i], id)) return found;
    return nullptr;
}

void TBaseList::Dump(TTextFile* writer, const std::string& indent) {
    EnsureItems();
    TBaseObject::Dump(writer, indent);
    for (int i = 0; i < Count; ++i) {
        if (TBaseObject* b = BaseOf(Items[i]))
            b->Dump(writer, indent + "  ");
        else
            detail::DumpLine(writer, DescribeObject(Items[i], indent));
    }
}

void TBaseList::Destroy() {
    // Set before Clear, so that code running while the items go can already see the flag.
    if (Tracked) Flags |= cfDestroyed;
    Clear();
    TBaseObject::Destroy();
}

TBaseObject* TBaseList::MaskFlags(std::uint32_t mask) {
    TBaseObject::MaskFlags(mask);
    // The noted changed items belong to the step flags: once the mask leaves none of those set,
    // the notes are dropped and the list counts as knowing its changes again.
    if (!(Flags & cfStepMask)) {
        ChangedItems.clear();
        ChangedItemsUnknown = false;
    }
    return this;
}

// Grows by a fixed step, at least 1, so a Growth of zero or less still makes room for the item
// being added.
void TBaseList::Grow() {
    SetCapacity(Capacity + std::max(Growth, 1));
}

int TBaseList::Add(TObject* item) {
    return AddWithData(item, nullptr);
}

int TBaseList::AddWithData(TObject* item, void* data) {
    EnsureItems();
    JournalChanged(this);
    return AppendItem(item, data);
}

// Appends like Add but without JournalChanged, so the journal is not told of this change.
int TBaseList::AddCachedItem(TObject* item) {
    EnsureItems();
    return AppendItem(item, nullptr);
}

int TBaseList::AppendItem(TObject* item, void* data) {
    if (Count == Capacity) Grow();
    Items[Count] = item;
    Data[Count] = data;
    int index = Count++;
    ItemsChecked = false;
    NotifyChanged();
    return index;
}

// The result is the index of the entry already there or of the new one, so a caller can't tell
// from it whether anything was added.
int TBaseList::AddUnique(TObject* item) {
    int index = IndexOf(item);
    return index >= 0 ? index : Add(item);
}

int TBaseList::AddUniqueWithData(TObject* item, void* data) {
    int index = IndexOfPair(item, data);
    return index >= 0 ? index : AddWithData(item, data);
}

// Appends the other list's items and data in order and returns the index of the first one
// appended, which equals the old Count when nothing is added.
int TBaseList::AddList(TBaseList* other, bool freeOther) {
    EnsureItems();
    if (other) other->EnsureItems();
    int first = Count;
    if (!other) return first;
    ItemsChecked = false;
    // Taken before SetCount because other may be this list. A list of 3 added to itself grows to 6
    // and copies 0..2 to 3..5; reading Count afterwards would give 6.
    int n = other->Count;
    SetCount(first + n);
    for (int i = 0; i < n; ++i) {
        Items[first + i] = other->Items[i];
        Data[first + i] = other->Data[i];
    }
    if (freeOther && other != this) FreeObject(other);
    return first;
}

void TBaseList::Insert(int index, TObject* item) {
    InsertWithData(index, item, nullptr);
}

// The index must lie in 0..Count, and Count itself appends; it is not checked. With Count 4 and
// index 1, items 1..3 move to 2..4 and slot 1 is filled.
void TBaseList::InsertWithData(int index, TObject* item, void* data) {
    EnsureItems();
    JournalChanged(this);
    // The shift below writes to slot Count, so a spare slot must exist before it.
    if (Count == Capacity) Grow();
    std::move_backward(Items.begin() + index, Items.begin() + Count, Items.begin() + Count + 1);
    std::move_backward(Data.begin() + index, Data.begin() + Count, Data.begin() + Count + 1);
    Items[index] = item;
    Data[index] = data;
    ++Count;
    ItemsChecked = false;
    NotifyChanged();
}

// Takes the entry out without freeing the item, closing the gap so that the order of the rest is
// kept. The index must lie in 0..Count-1.
void TBaseList::ExtractAt(int index) {
    EnsureItems();
    JournalChanged(this);
    std::move(Items.begin() + index + 1, Items.begin() + Count, Items.begin() + index);
    std::move(Data.begin() + index + 1, Data.begin() + Count, Data.begin() + index);
    --Count;
    // The last slot still holds a copy of the entry that moved down, so it is set to nil.
    Items[Count] = nullptr;
    Data[Count] = nullptr;
    NotifyChanged();
}

int TBaseList::Extract(TObject* item) {
    int index = IndexOf(item);
    if (index >= 0) ExtractAt(index);
    return index;
}

void TBaseList::Delete(int index) {
    EnsureItems();
    JournalChanged(this);
    TObject* item = Items[index];
    // The hook sees the item in the list; its destructor no longer does, so that nothing walking
    // the list from there (its neighbours, its owner) meets an object half torn down.
    const bool frees = OwnsItems && item && CanFree(item);
    if (frees) BeforeFree(item);
    // The hook may have taken it out of the list itself.
    if (index < Count && Items[index] == item)
        ExtractAt(index);
    else if (int again = IndexOf(item); again >= 0)
        ExtractAt(again);
    if (frees) FreeObject(item);
}

void TBaseList::DeleteLast() {
    if (Count > 0) Delete(Count - 1);
}

// Works on the first occurrence only and returns the index it had, or -1 when the item is not in
// the list.
int TBaseList::Remove(TObject* item) {
    int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

void TBaseList::RemoveList(TBaseList* other, bool freeOther) {
    EnsureItems();
    if (other) other->EnsureItems();
    if (!other) return;
    // A copy, because other may be this very list, or may change while items are removed and
    // freed.
    std::vector<TObject*> items(other->Items.begin(), other->Items.begin() + other->Count);
    for (TObject* item : items)
        Remove(item);
    if (freeOther && other != this) FreeObject(other);
}

void TBaseList::Clear() {
    // Entries not yet built are thrown away first; otherwise EnsureItems in SetCount would build
    // them only for them to be dropped.
    if (ItemsDeferred) DiscardDeferredItems();
    JournalChanged(this);
    // Must come before SetCapacity, which cuts items off without freeing them.
    SetCount(0);
    SetCapacity(0);
    NotifyChanged();
}

// Swaps items together with their data. It journals the change but does not call NotifyChanged, so
// Sort and Reverse, which work through it, don't raise Changed either.
void TBaseList::Exchange(int i, int j) {
    EnsureItems();
    JournalChanged(this);
    std::swap(Items[i], Items[j]);
    std::swap(Data[i], Data[j]);
}

// Lengthens the list with nil entries or drops the entries from n on, freeing those it owns and
// may free. It does not call NotifyChanged; callers that need it do so themselves, as Clear does.
void TBaseList::SetCount(int n) {
    EnsureItems();
    if (n < 0) n = 0;
    if (Capacity < n) SetCapacity(n);
    if (n > Count) {
        std::fill(Items.begin() + Count, Items.begin() + n, nullptr);
        std::fill(Data.begin() + Count, Data.begin() + n, nullptr);
    } else if (n < Count) {
        // The dropped items leave the list before any of them is freed: a destructor that walks
        // the list (its neighbours, its owner) meets only items that are alive. The hook still
        // sees each of them in the list.
        // The items to free are noted on the stack while they are few (a ring's vertices), so that
        // freeing a small list asks the heap for nothing; more go to one array of their number.
        TObject* few[32];
        std::vector<TObject*> many;
        std::size_t noted = 0;
        if (OwnsItems)
            for (int i = n; i < Count; ++i) {
                // The items of a long list lie apart in memory: the next but one is fetched while
                // this one is handled.
                if (i + 2 < Count && Items[i + 2]) __builtin_prefetch(Items[i + 2]);
                if (TObject* item = Items[i]; item && CanFree(item)) {
                    BeforeFree(item);
                    if (noted < std::size(few)) {
                        few[noted] = item;
                    } else {
                        // Reached by the 33rd item to free: the 32 on the stack are copied over
                        // first, so many then holds all of them in order. Dropping 40 such items
                        // reserves 40 places and ends with 40 in many.
                        if (many.empty()) {
                            many.reserve(static_cast<std::size_t>(Count - n));
                            many.assign(std::begin(few), std::end(few));
                        }
                        many.push_back(item);
                    }
                    ++noted;
                }
            }
        std::fill(Items.begin() + n, Items.begin() + Count, nullptr);
        std::fill(Data.begin() + n, Data.begin() + Count, nullptr);
        Count = n;
        TObject* const* dropped = many.empty() ? few : many.data();
        for (std::size_t k = 0; k < noted; ++k)
            FreeObject(dropped[k]);
        // Count was set before the freeing began. Setting it again below would overwrite any
        // change a destructor made to this list.
        return;
    }
    Count = n;
}

void TBaseList::NotifyChanged() {
    if (UpdateLock > 0)
        ChangePending = true;
    else
        Changed();
}

int TBaseList::IndexOf(TObject* item) const {
    EnsureItems();
    for (int i = 0; i < Count; ++i)
        if (Items[i] == item) return i;
    return -1;
}

// Searches from the end, so of several equal pairs the last is found, while IndexOf finds the
// first.
int TBaseList::IndexOfPair(TObject* item, void* data) const {
    EnsureItems();
    for (int i = Count - 1; i >= 0; --i)
        if (Items[i] == item && Data[i] == data) return i;
    return -1;
}

bool TBaseList::ContainsAnyOf(TBaseList* other) const {
    EnsureItems();
    if (other) other->EnsureItems();
    if (!other) return false;
    for (int i = 0; i < other->Count; ++i)
        if (IndexOf(other->Items[i]) >= 0) return true;
    return false;
}

TObject* TBaseList::FirstOfClass(const std::type_info& cls) const {
    EnsureItems();
    for (int i = 0; i < Count; ++i)
        if (IsInstanceOf(Items[i], cls)) return Items[i];
    return nullptr;
}

// Considers only model objects, unlike IndexOfID, which also asks items that offer IObjectID. On
// failure obj is set to nil.
bool TBaseList::FindObjectByID(std::uint32_t id, TBaseObject*& obj) const {
    EnsureItems();
    for (int i = 0; i < Count; ++i) {
        TBaseObject* b = BaseOf(Items[i]);
        if (b && b->ID == id) {
            obj = b;
            return true;
        }
    }
    obj = nullptr;
    return false;
}

// Collects the matching items in list order into a new list created with the given owner. The
// result holds the same pointers, not copies.
TBaseList* TBaseList::SelectByClass(const std::type_info& cls, TObject* owner,
                                    const TBaseClass* listClass) const {
    EnsureItems();
    TBaseList* list = nullptr;
    if (listClass) {
        TBaseObject* made = listClass->Create(owner);
        list = made->AsBaseList();
        if (!list) {
            // The created object is of no use if it isn't a list, so it is freed before the throw.
            FreeObject(made);
            throw Exception("Class " + listClass->ClassName() + " is not a list");
        }
    } else {
        list = New<TBaseList>(owner);
    }
    for (int i = 0; i < Count; ++i)
        if (IsInstanceOf(Items[i], cls)) list->Add(Items[i]);
    return list;
}

void TBaseList::Sort(const TCompare& compare) {
    EnsureItems();
    if (Count < 2) return;
    QuickSort(0, Count - 1, compare);
}

// Recurses into the left part and loops on the right one. Equal items may change their order. For
// keys 3, 1, 2 the pivot is index 1: 3 and 1 are swapped, the pivot's index becomes 0, and the
// next round sorts 3, 2 at indices 1..2.
void TBaseList::QuickSort(int l, int r, const TCompare& compare) {
    // The comparison takes indices, so the pivot is followed as an index through the exchanges.
    int i;
    do {
        i = l;
        int j = r;
        int p = (l + r) / 2;
        do {
            // The bound on i, like that on j below, keeps the scan inside l..r even if the
            // comparison gives inconsistent answers.
            while (i < r && compare(this, i, p) < 0)
                ++i;
            while (j > l && compare(this, j, p) > 0)
                --j;
            if (i <= j) {
                Exchange(i, j);
                // The exchange may have moved the pivot itself, so p follows it to its new index;
                // otherwise later comparisons would use another item.
                if (i == p)
                    p = j;
                else if (j == p)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) QuickSort(l, j, compare);
        l = i;
    } while (i < r);
}

TObject* TBaseList::Pop(bool freeList) {
    EnsureItems();
    TObject* item = nullptr;
    if (Count > 0) {
        item = Items[Count - 1];
        Delete(Count - 1);
    }
    if (freeList) FreeObject(this);
    return item;
}

// Moves the last n items into vars in list order. A shorter list fills the end and leaves nil in
// front: A, B with n = 3 gives nil, A, B, while A, B, C, D with n = 2 gives C, D and keeps A, B.
void TBaseList::PopIntoArray(TObject** vars, int n, bool freeList) {
    EnsureItems();
    if (Count < n) {
        int lead = n - Count;
        for (int k = 0; k < lead; ++k)
            vars[k] = nullptr;
        for (int k = 0; k < Count; ++k)
            vars[lead + k] = Items[k];
        SetCount(0);
    } else {
        for (int k = 0; k < n; ++k)
            vars[k] = Items[Count - n + k];
        SetCount(Count - n);
    }
    if (freeList) FreeObject(this);
}

// ---------------------------------------------------------------------------------------------
// TBaseOwnList

void TBaseOwnList::Assign(TBaseObject* source) {
    auto* other = dynamic_cast<TBaseOwnList*>(source);
    if (other) other->EnsureItems();
    // Pointers are copied by the plain Assign if this list doesn't own its items or the source is
    // not an owning list; otherwise each item is cloned.
    if (!OwnsItems || !other) {
        TBaseList::Assign(source);
        return;
    }
    if (other == this) return;
    // Holds Changed back until the copy is finished. The outer catch calls EndUpdate too, since a
    // throw would otherwise leave the list locked.
    BeginUpdate();
    try {
        Clear();
        for (int i = 0; i < other->Count; ++i) {
            TObject* item = other->Items[i];
            if (!item) {
                // A nil entry is kept, so that indices match those of the source.
                AddWithData(nullptr, other->Data[i]);
                continue;
            }
            TBaseObject* b = item->AsBaseObject();
            const TBaseClass* cls = b ? ClassOfObject(b) : nullptr;
            if (!cls || !cls->CanCreate())
                throw Exception("Class " + item->ClassName() + " can't be created by its class reference");
            TBaseObject* clone = cls->Create(this);
            try {
                CopyItem(b, clone);
            } catch (...) {
                // The clone is not in the list yet, so nothing else would free it here. Clones
                // already added stay in the list.
                FreeObject(clone);
                throw;
            }
            // The clone is new, but the data pointer is the same one the source holds.
            AddWithData(clone, other->Data[i]);
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// An item with a different Owner is left for that owner to free. Items without an owner, and those
// that are not model objects, are freed by the list.
bool TBaseOwnList::CanFree(TObject* item) {
    TBaseObject* b = BaseOf(item);
    return !(b && b->Owner && b->Owner != this);
}

void TBaseOwnList::CopyItem(TBaseObject* source, TBaseObject* clone) {
    clone->Assign(source);
}

void TSimpleOwnList::InitTracking(TObject* owner) {
    TBaseOwnList::InitTracking(owner);
    // Set after the base call, so it holds whatever that call decided. An untracked list does not
    // get cfDestroyed in Destroy.
    Tracked = false;
}

// ---------------------------------------------------------------------------------------------
// TObjectsList

void TObjectsList::InitTracking(TObject* owner) {
    TBaseList::InitTracking(owner);
    Tracked = false;
}

// Binary search by address, valid only while the items are kept in ascending order. On a miss,
// index is where obj belongs: among addresses 10, 20 and 30, a search for 25 gives 2. std::less is
// used because a plain < on unrelated pointers has no guaranteed order.
bool TObjectsList::Search(TObject* obj, int& index) const {
    auto begin = Items.begin();
    auto it = std::lower_bound(begin, begin + Count, obj, std::less<TObject*>());
    index = static_cast<int>(it - begin);
    return index < Count && Items[index] == obj;
}

// Inserts at the place Search reports, which keeps the order. An object already present only gets
// its data replaced, so it is held once.
int TObjectsList::AddOrSet(TObject* obj, void* data) {
    int index;
    if (Search(obj, index))
        Data[index] = data;
    else
        InsertWithData(index, obj, data);
    return index;
}

int TObjectsList::IndexOfSorted(TObject* obj) const {
    int index;
    return Search(obj, index) ? index : -1;
}

// When the object is missing, data is left as the caller passed it.
bool TObjectsList::FindWithData(TObject* obj, void*& data) const {
    int index;
    if (!Search(obj, index)) return false;
    data = Data[index];
    return true;
}

// ---------------------------------------------------------------------------------------------
// TIncludedObjectsList

void TIncludedObjectsList::InitTracking(TObject* owner) {
    TBaseList::InitTracking(owner);
    Tracked = false;
}

// The shared tables: a tree whose root holds no field and each of whose nodes adds one field to its
// parent's. A node with many more children than any class makes (fields that lie outside their
// owner, at other places for every object) takes no more: such lists keep entries of their own.
struct TIncludedObjectsList::TFieldTable {
    struct TEntry {
        std::ptrdiff_t Place;
        TFieldReader Reader;
    };
    std::vector<TEntry> Entries;
    std::vector<std::unique_ptr<TFieldTable>> Children;

    static constexpr std::size_t MaxChildren = 64;

    static const TFieldTable* Root() {
        // Created once and never deleted, so lists can hold plain pointers to tables for as long
        // as they live.
        static auto* root = new TFieldTable;
        return root;
    }
    // The table of these fields and one more; nil when it cannot be shared.
    const TFieldTable* With(std::ptrdiff_t place, TFieldReader reader) const {
        // One mutex serves all tables. A table's Entries are complete before it is added to
        // Children and don't change afterwards, so lists read them without the lock.
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        auto* self = const_cast<TFieldTable*>(this);
        for (const auto& child : self->Children) {
            // Only the last entry needs comparing, as the earlier ones are the parent's. Adding
            // places 16 and then 40 leads from the root to {16} and on to {16, 40}, and the next
            // object adding the same fields in that order arrives at the same tables.
            const TEntry& last = child->Entries.back();
            if (last.Place == place && last.Reader == reader) return child.get();
        }
        if (self->Children.size() >= MaxChildren) return nullptr;
        auto child = std::make_unique<TFieldTable>();
        child->Entries = Entries;
        child->Entries.push_back({place, reader});
        self->Children.push_back(std::move(child));
        return self->Children.back().get();
    }
};

// Sharing can begin only while the list is empty and has no arrays. Places are counted from Owner,
// which is what lets objects at different addresses use one table.
bool TIncludedObjectsList::StartShared() {
    if (Shared()) return true;
    if (ItemsDeferred || Count != 0 || !Items.empty()) return false;
    table_ = TFieldTable::Root();
    base_ = reinterpret_cast<char*>(Owner);
    ItemsDeferred = true;
    return true;
}

void TIncludedObjectsList::SetCapacity(int n) {
    // Exactly n entries: an object includes its few fields once, and every object of a class keeps
    // such a list.
    if (n >= Count && StartShared()) {
        // A shared list has no arrays, so its capacity is only a number until they are built.
        Capacity = n;
        return;
    }
    EnsureItems();
    if (n > Capacity) {
        Items.reserve(static_cast<std::size_t>(n));
        Data.reserve(static_cast<std::size_t>(n));
        readers_.reserve(static_cast<std::size_t>(n));
    }
    TBaseList::SetCapacity(n);
    // Uses Capacity rather than n, because the base method has turned a negative n into 0. It
    // keeps readers_ as long as Items.
    readers_.resize(static_cast<std::size_t>(Capacity));
}

// Turns the shared form into real arrays. Each data pointer is base_ plus the entry's place, so
// base 1000 and place 16 give 1016. Items stay nil, because the objects are read through the
// readers.
void TIncludedObjectsList::MakeDeferredItems() {
    const TFieldTable* table = table_;
    table_ = nullptr;
    ItemsDeferred = false;
    const int n = std::max(Capacity, Count);
    Items.assign(static_cast<std::size_t>(n), nullptr);
    Data.assign(static_cast<std::size_t>(n), nullptr);
    readers_.assign(static_cast<std::size_t>(n), nullptr);
    Capacity = n;
    if (!table) return;
    for (int i = 0; i < Count; ++i) {
        const TFieldTable::TEntry& e = table->Entries[static_cast<std::size_t>(i)];
        Data[i] = base_ + e.Place;
        readers_[static_cast<std::size_t>(i)] = e.Reader;
    }
}

void TIncludedObjectsList::DiscardDeferredItems() {
    table_ = nullptr;
    DropDeferredItems();
}

// Records where a field lies and how to read it, not the object it holds now. If the shared table
// takes no more children, the list switches to arrays of its own.
void TIncludedObjectsList::AddField(void* address, TFieldReader reader) {
    if (StartShared()) {
        if (const TFieldTable* next = table_->With(static_cast<char*>(address) - base_, reader)) {
            // As the plain list appends an entry.
            JournalChanged(this);
            if (Count == Capacity) Capacity += std::max(Growth, 1);
            table_ = next;
            ++Count;
            ItemsChecked = false;
            NotifyChanged();
            return;
        }
        EnsureItems();
    }
    int index = AddWithData(nullptr, address);
    // Relies on SetCapacity keeping readers_ as long as Items, so the index just returned has a
    // slot here.
    readers_[static_cast<std::size_t>(index)] = reader;
}

void* TIncludedObjectsList::FieldAddress(int index) const {
    if (Shared()) return base_ + table_->Entries[static_cast<std::size_t>(index)].Place;
    return Data[index];
}

// Reads the field at the moment of the call, so the result follows later assignments to it. In the
// list's own arrays, an entry without a reader gives its plain item instead.
TObject* TIncludedObjectsList::ObjectAt(int index) {
    if (Shared()) {
        const TFieldTable::TEntry& e = table_->Entries[static_cast<std::size_t>(index)];
        return e.Reader ? e.Reader(base_ + e.Place) : nullptr;
    }
    auto reader = readers_[static_cast<std::size_t>(index)];
    return reader && Data[index] ? reader(Data[index]) : Items[index];
}

TObject* TIncludedObjectsList::FindByID(std::uint32_t id) {
    if (id == ID) return this;
    for (int i = 0; i < Count; ++i)
        if (TObject* found = FindIn(ObjectAt(i), id)) return found;
    return nullptr;
}

// Goes through ObjectAt, since Items holds nil for fields. It doesn't need EnsureItems, so
// searching leaves a shared list shared.
int TIncludedObjectsList::IndexOfID(std::uint32_t id) {
    for (int i = 0; i < Count; ++i)
        if (HasID(ObjectAt(i), id)) return i;
    return -1;
}

TObject* TIncludedObjectsList::GetItemByID(std::uint32_t id) {
    int index = IndexOfID(id);
    if (index >= 0) return ObjectAt(index);
    // If no field matches and the owner is itself a list, the search goes on among the owner's
    // items.
    if (TBaseList* ownerList = Owner ? Owner->AsBaseList() : nullptr) return ownerList->GetItemByID(id);
    return nullptr;
}

// Writes nothing for the list itself and passes the indent on unchanged, so the included objects
// appear at the level given. Nil fields are skipped.
void TIncludedObjectsList::Dump(TTextFile* writer, const std::string& indent) {
    for (int i = 0; i < Count; ++i) {
        TObject* obj = ObjectAt(i);
        if (!obj) continue;
        if (TBaseObject* b = obj->AsBaseObject())
            b->Dump(writer, indent);
        else
            detail::DumpLine(writer, DescribeObject(obj, indent));
    }
}

// ---------------------------------------------------------------------------------------------
// TNotificationList

void TNotificationList::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

int TNotificationList::Add(TNotifyEvent handler) {
    if (Count == Capacity) SetCapacity(Capacity + 10);
    Handlers[static_cast<std::size_t>(Count)] = handler;
    return Count++;
}

int TNotificationList::AddUnique(TNotifyEvent handler) {
    int index = IndexOfMethod(handler);
    return index >= 0 ? index : Add(handler);
}

// Only Routine is compared, whatever else a handler carries, and the last match is taken.
// AddUnique and Remove follow this rule.
int TNotificationList::IndexOfMethod(TNotifyEvent handler) const {
    for (int i = Count - 1; i >= 0; --i)
        if (Handlers[static_cast<std::size_t>(i)].Routine == handler.Routine) return i;
    return -1;
}

void TNotificationList::Delete(int index) {
    Handlers.erase(Handlers.begin() + index);
    // Erasing shortened the vector by one, so this restores the rule that its length equals
    // Capacity, on which Add relies.
    Handlers.resize(static_cast<std::size_t>(Capacity));
    --Count;
}

int TNotificationList::Remove(TNotifyEvent handler) {
    int index = IndexOfMethod(handler);
    if (index >= 0) Delete(index);
    return index;
}

void TNotificationList::SetCapacity(int n) {
    if (n < 0) n = 0;
    if (n < Count) Count = n;
    Handlers.resize(static_cast<std::size_t>(n));
    Capacity = n;
}

// Calls the handlers in the order they were added and skips empty ones. Because of the copy, a
// handler removed during the run is still called, and one added then waits for the next run.
void TNotificationList::NotifyAll(TNotificationList* list, TBaseObject* obj) {
    if (!list) return;
    // A copy: a handler may change the list while it runs.
    std::vector<TNotifyEvent> handlers(list->Handlers.begin(), list->Handlers.begin() + list->Count);
    for (const TNotifyEvent& h : handlers)
        if (h) h(obj);
}

} // namespace foundation
