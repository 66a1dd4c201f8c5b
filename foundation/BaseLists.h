#pragma once
// The object lists: TBaseList (a model object holding object references, nil allowed, with one
// data pointer per item), the owning lists, the address-ordered list, the list of included fields
// and the list of destroy handlers.
//
// Structural changes journal the list first (JournalChanged) and fire the change event `Changed`
// afterwards, or, inside BeginUpdate/EndUpdate, once at the outermost EndUpdate. Index arguments
// are not checked: callers pass indices below Count. UI thread only.
#include "foundation/BaseClass.h"

#include <functional>
#include <vector>

namespace foundation {

// Where the lists lie that noted a changed child since the last commit, their item arrays and the
// children they noted: the journal's commit reads them all as it writes the step's changed tree, one
// level below the other, and fetches them into the cache together first (PrefetchNotedLists)
// instead of waiting for each in turn. Addresses only, never read through: an object may have died
// or a list grown since, and fetching a stale address is harmless. A small ring; the newest entries
// win.
struct TNotedLists {
    static constexpr unsigned Slots = 128; // a power of two
    const void* At[Slots] = {};
    unsigned Next = 0;
    void Note(const void* address) { At[Next++ & (Slots - 1)] = address; }
};
inline TNotedLists NotedLists;
// Asks the processor to fetch the noted addresses and forgets them.
void PrefetchNotedLists();

class TBaseList : public TBaseObject {
public:
    // Fields. Items and Data have Capacity entries; the first Count are in use.
    bool ChangePending = false; // a change happened while updates were locked
    bool OwnsItems = false;     // the list frees the items it deletes
    std::vector<TObject*> Items;
    std::vector<void*> Data;
    int Count = 0;
    int Capacity = 0;
    int Growth = 16;
    int UpdateLock = 0;
    // The record of changed children: the list's own children (Owner is the list) that gained a
    // flag of the step (1 to 16) since the list's own step flags were last cleared. An image of
    // changes then visits these items only, not every item. The entries are addresses (one may
    // have died since): they are compared, never dereferenced.
    std::vector<TObject*> ChangedItems;
    // The record holds too many entries to be worth it: every item is visited.
    bool ChangedItemsUnknown = false;
    // Every item was seen to be a model object owned by the list (by an image of changes that
    // looked at each item in turn): the changes of an item that is not never reach the record.
    // Whatever joins the list clears it (items are not looked at when they join: a list may hold
    // what is not an object yet).
    bool ItemsChecked = false;
    static constexpr std::size_t MaxChangedItems = 16;
    // The items are not made yet: Count tells how many there are, Items and Data are empty, and
    // the list makes them (MakeDeferredItems) before any operation reaches them. A list of plain
    // values that stands for its items sets it (a contour's vertices); it is clear otherwise.
    bool ItemsDeferred = false;

    ~TBaseList() override;
    TBaseList* AsBaseList() override { return this; }

    // --- virtual operations added by lists

    // Reallocates both arrays to n entries; n below Count drops the items beyond (not freed).
    virtual void SetCapacity(int n);
    // Whether an owning list may free the item.
    virtual bool CanFree(TObject* item);
    // Runs before an owning list frees an item (the item is still in the list).
    virtual void BeforeFree(TObject* item);
    // The change event.
    virtual void Changed() {}
    // Called by Reverse for every item.
    virtual void ItemMoved(TObject* item);
    virtual void BeginUpdate();
    virtual void EndUpdate();
    virtual void Reverse();
    // The item at IndexOfID(id); nil.
    virtual TObject* GetItemByID(std::uint32_t id);
    // Index of the first item that is a model object with that ID or offers IObjectID with it; -1.
    virtual int IndexOfID(std::uint32_t id);
    // The object that entry `index` stands for: the item itself; for the included list, what the
    // field holds now. The journal walks include paths through it.
    virtual TObject* ObjectAt(int index) {
        EnsureItems();
        return Items[index];
    }
    // Makes the deferred items (the list clears ItemsDeferred); DiscardDeferredItems drops them
    // unmade (Count 0), as freeing the items would. A list whose class no longer knows them (its
    // destruction has passed the class that defers) drops them either way.
    virtual void MakeDeferredItems() { DropDeferredItems(); }
    virtual void DiscardDeferredItems() { DropDeferredItems(); }
    // Makes the items of a list that defers them; every operation below calls it first.
    void EnsureItems() const {
        if (ItemsDeferred) const_cast<TBaseList*>(this)->MakeDeferredItems();
    }

    // --- object model overrides
    void Assign(TBaseObject* source) override;
    TBaseList* GetIncluded() override;
    TObject* FindByID(std::uint32_t id) override;
    void Dump(TTextFile* writer, const std::string& indent) override;
    void Destroy() override;
    // Clearing the list's own step flags empties the record of changed children.
    TBaseObject* MaskFlags(std::uint32_t mask) override;

    // --- record of changed children
    // Notes a child that gained a flag of the step (TBaseObject::Change calls it on the owner).
    void NoteChangedItem(TObject* item) {
        if (ChangedItemsUnknown || (!ChangedItems.empty() && ChangedItems.back() == item)) return;
        if (ChangedItems.size() >= MaxChangedItems) {
            ChangedItemsUnknown = true;
            ChangedItems.clear();
            return;
        }
        ChangedItems.push_back(item);
        NotedLists.Note(this);
        NotedLists.Note(Items.data());
        NotedLists.Note(item);
    }
    // Whether the record can tell which items hold a flag of the step.
    bool KnowsChangedItems() const { return ItemsChecked && !ChangedItemsUnknown; }
    // With KnowsChangedItems: false when the item holds no flag of the step for sure.
    bool MayHoldStepFlags(TObject* item) const {
        for (TObject* changed : ChangedItems)
            if (changed == item) return true;
        return false;
    }

    // --- operations
    int Add(TObject* item);
    int AddWithData(TObject* item, void* data);
    // Adds an item of derived data the list keeps as a cache (a picture made when first drawn):
    // the journal records nothing and no change flag is set, so the project stays as it was.
    int AddCachedItem(TObject* item);
    int AddUnique(TObject* item);
    int AddUniqueWithData(TObject* item, void* data);
    // Appends every item and data pointer of `other` (nil: nothing) without journal or event;
    // frees `other` when asked. Returns the first new index.
    int AddList(TBaseList* other, bool freeOther = false);
    void Insert(int index, TObject* item);
    void InsertWithData(int index, TObject* item, void* data);
    void ExtractAt(int index);
    int Extract(TObject* item);
    void Delete(int index);
    void DeleteLast();
    int Remove(TObject* item);
    void RemoveList(TBaseList* other, bool freeOther = false);
    void Clear();
    // Clear that accepts a nil list.
    static void Clear(TBaseList* list) {
        if (list) list->Clear();
    }
    void Exchange(int i, int j);
    void SetCount(int n);
    void NotifyChanged();

    TObject* GetItem(int index) const {
        EnsureItems();
        return Items[index];
    }
    TObject* First() const {
        EnsureItems();
        return Items[0];
    }
    TObject* Last() const {
        EnsureItems();
        return Items[Count - 1];
    }
    void* GetData(int index) const {
        EnsureItems();
        return Data[index];
    }
    void SetData(int index, void* data) {
        EnsureItems();
        Data[index] = data;
    }

    int IndexOf(TObject* item) const;
    int IndexOfPair(TObject* item, void* data) const;
    bool ContainsAnyOf(TBaseList* other) const;
    TObject* FirstOfClass(const std::type_info& cls) const;
    TObject* FirstOfClass(const TBaseClass& cls) const { return FirstOfClass(cls.Type()); }
    template <class T>
    T* FirstOfClass() const {
        EnsureItems();
        for (int i = 0; i < Count; ++i)
            if (auto* t = dynamic_cast<T*>(Items[i])) return t;
        return nullptr;
    }
    // Only items that are model objects are considered.
    bool FindObjectByID(std::uint32_t id, TBaseObject*& obj) const;
    // A new list (of class listClass, a plain TBaseList when nil) under owner holding the items
    // that are instances of cls. The caller owns it.
    TBaseList* SelectByClass(const std::type_info& cls, TObject* owner,
                             const TBaseClass* listClass = nullptr) const;

    // Compare(list, indexA, indexB): negative, zero, positive. Not stable.
    using TCompare = std::function<int(TBaseList*, int, int)>;
    void Sort(const TCompare& compare);

    // Delete of the last item, returning it (nil for an empty list); frees the list when asked.
    // For lists that do not own their items.
    TObject* Pop(bool freeList = false);
    // Moves the last items into variables: PopInto(false, a, b, c) puts the third-last item in a
    // (nil when missing), the last in c. Frees the list when asked. Items of another class than a
    // variable's are given to it as nil.
    template <class... T>
    void PopInto(bool freeList, T*&... vars) {
        EnsureItems();
        TObject* got[sizeof...(T) > 0 ? sizeof...(T) : 1] = {};
        PopIntoArray(got, static_cast<int>(sizeof...(T)), freeList);
        int k = 0;
        ((vars = dynamic_cast<T*>(got[k++])), ...);
    }
    void PopIntoArray(TObject** vars, int n, bool freeList);

protected:
    void Grow();
    // Puts the item at the end (the journal already told) and notifies; answers its index.
    int AppendItem(TObject* item, void* data);
    void DropDeferredItems() {
        ItemsDeferred = false;
        Count = 0;
    }

private:
    void QuickSort(int l, int r, const TCompare& compare);
};

// A list that owns and frees its items and copies them deeply.
class TBaseOwnList : public TBaseList {
public:
    TBaseOwnList() { OwnsItems = true; }
    void Assign(TBaseObject* source) override;
    // False for a model object owned by another object (the list holds a reference only).
    bool CanFree(TObject* item) override;
    // Copies one item into its new clone: clone->Assign(source).
    virtual void CopyItem(TBaseObject* source, TBaseObject* clone);
};

// An owning list that is never tracked.
class TSimpleOwnList : public TBaseOwnList {
public:
    void InitTracking(TObject* owner) override;
};

// A never-tracked list whose own operations keep ascending address order (the other operations
// do not: the link lists keep the order of linking).
class TObjectsList : public TBaseList {
public:
    void InitTracking(TObject* owner) override;
    // Binary search by address: true and the first equal entry, else false and the insertion point.
    bool Search(TObject* obj, int& index) const;
    // Replaces the data of an entry present (no journal, no event), else inserts at its place.
    int AddOrSet(TObject* obj, void* data);
    int IndexOfSorted(TObject* obj) const;
    bool FindWithData(TObject* obj, void*& data) const;
};

// The index the cluster reader keeps.
class TIndexList : public TObjectsList {};

// The addresses of an object's sub-object fields (filled by TBaseObject::Include). Every use reads
// what the fields hold now; fields holding nil are skipped. It never frees the sub-objects.
//
// Every object of a class includes the same fields at the same places in it: the list keeps them as
// a table of places within its owner that all such lists share (made once for the program's life),
// and holds items of its own (nil items, the fields' addresses as their data) only once an
// operation of the plain list asks for them.
class TIncludedObjectsList : public TBaseList {
public:
    using TFieldReader = TObject* (*)(void*);
    struct TFieldTable;

    void InitTracking(TObject* owner) override;
    void SetCapacity(int n) override;
    TObject* ObjectAt(int index) override;
    TObject* FindByID(std::uint32_t id) override;
    int IndexOfID(std::uint32_t id) override;
    TObject* GetItemByID(std::uint32_t id) override;
    void Dump(TTextFile* writer, const std::string& indent) override;
    void MakeDeferredItems() override;
    void DiscardDeferredItems() override;

    // Appends a field; `reader` reads the object the field holds.
    void AddField(void* address, TFieldReader reader);
    void* FieldAddress(int index) const;

private:
    bool Shared() const { return ItemsDeferred && table_ != nullptr; }
    // A list with no entries of its own yet takes the shared table of no fields.
    bool StartShared();
    std::vector<TFieldReader> readers_;
    const TFieldTable* table_ = nullptr; // while Shared(): the fields, as places from base_
    char* base_ = nullptr;
};

// Destroy handlers: a routine bound to an object, matched by the routine alone.
class TNotificationList : public TBaseObject {
public:
    int Count = 0;
    int Capacity = 0;
    std::vector<TNotifyEvent> Handlers;

    void InitTracking(TObject* owner) override;
    int Add(TNotifyEvent handler);
    int AddUnique(TNotifyEvent handler);
    // The last index whose routine is the handler's routine (the bound object is not compared).
    int IndexOfMethod(TNotifyEvent handler) const;
    void Delete(int index);
    int Remove(TNotifyEvent handler);
    void SetCapacity(int n);
    // Calls every handler, first to last, with obj; a nil list does nothing.
    static void NotifyAll(TNotificationList* list, TBaseObject* obj);
};

} // namespace foundation
