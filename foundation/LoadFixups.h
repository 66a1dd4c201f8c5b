#pragma once
// The deferred work of one load. While the cluster reader recreates a tree, objects refer to
// objects that may not have been read yet, or need a call once the whole tree exists. Readers record
// that work with the three objects of this unit, which live for one load:
//   TIdentor  the load's map from stored object IDs (decimal text) to the objects read;
//   TAssigner reference assignments by ID and calls to run after the tree is complete, with one
//             report of everything that failed;
//   TUpdater  the progress reporter of a load or save, throttled to one report per 100 ms.
//
// Order during a load: reading (entries into the ID map, tasks into the assigner), `Execute` (the
// reference tasks and deferred calls, newest first), `RunTaskLists` (post-load calls, then final
// calls, each in the order added), then the failure report (one message box).
#include "foundation/BaseLists.h"
#include "foundation/ClusterFormat.h"
#include "foundation/StrUtils.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace foundation {

class TAssigner;
class TIdentor;

// --- bound routines (compared by routine alone, whatever object they are bound to)

// A method without arguments.
struct TExecEvent {
    void (*Routine)(void* self) = nullptr;
    void* Self = nullptr;
    void operator()() const { Routine(Self); }
};
// A method taking the load's ID map.
struct TIdentorEvent {
    void (*Routine)(void* self, TIdentor& ids) = nullptr;
    void* Self = nullptr;
    void operator()(TIdentor& ids) const { Routine(Self, ids); }
};
// A method taking a variable that holds an object (TBaseObject::SetOwnerFromRef, for example).
struct TSetObjectEvent {
    void (*Routine)(void* self, TObject*& obj) = nullptr;
    void* Self = nullptr;
    void operator()(TObject*& obj) const { Routine(Self, obj); }
};

namespace detail {
// The class that declares a method.
template <class M>
struct FixupMethodClass;
template <class R, class C, class... A>
struct FixupMethodClass<R (C::*)(A...)> {
    using type = C;
};
template <class R, class C, class... A>
struct FixupMethodClass<R (C::*)(A...) noexcept> {
    using type = C;
};
template <auto Method>
using FixupMethodOwner = typename FixupMethodClass<decltype(Method)>::type;

// One routine per method: the thunks depend on the method alone, never on the static type of the
// pointer an event was made from (else one method gave two routines, and AddFinalTaskOnce kept
// two tasks for it).
template <auto Method>
void ExecThunk(void* self) {
    (static_cast<FixupMethodOwner<Method>*>(self)->*Method)();
}
template <auto Method>
void IdentorThunk(void* self, TIdentor& ids) {
    (static_cast<FixupMethodOwner<Method>*>(self)->*Method)(ids);
}
template <auto Method>
void SetObjectThunk(void* self, TObject*& obj) {
    (static_cast<FixupMethodOwner<Method>*>(self)->*Method)(obj);
}
// The object as the class that declares the method (its address may differ from self's).
template <auto Method, class C>
void* MethodSelf(C* self) {
    using M = FixupMethodOwner<Method>;
    static_assert(std::is_base_of_v<M, C>, "the event's object has the event's method");
    return static_cast<void*>(static_cast<M*>(self));
}
} // namespace detail

// MakeExecEvent<&TList::EndUpdate>(list), and so on. Every event made from the same method has
// the same routine, whatever object it is bound to and whatever pointer type that came through.
template <auto Method, class C>
TExecEvent MakeExecEvent(C* self) {
    return TExecEvent{&detail::ExecThunk<Method>, detail::MethodSelf<Method>(self)};
}
template <auto Method, class C>
TIdentorEvent MakeIdentorEvent(C* self) {
    return TIdentorEvent{&detail::IdentorThunk<Method>, detail::MethodSelf<Method>(self)};
}
template <auto Method, class C>
TSetObjectEvent MakeSetObjectEvent(C* self) {
    return TSetObjectEvent{&detail::SetObjectThunk<Method>, detail::MethodSelf<Method>(self)};
}

// --- TIdentor

// A map from ID texts (decimal) to objects, with lookups and insertions in constant time (a load
// enters every object it reads). A text present once keeps its first object.
//
// An object of the map that is freed leaves it, so the map never hands out a freed object: a
// damaged file can make a load free objects it has already entered (a delete record, a list read
// twice, a child replaced). The maps alive at one time share one table of the objects they hold;
// each object knows its slot there, and its destruction clears that slot, so following an object
// costs no registration with it. When the last map goes, the table starts a new generation, which
// leaves every slot of the old one unused. UI thread only, as loads are.
class TIdentor {
public:
    TIdentor();
    ~TIdentor();
    TIdentor(const TIdentor&) = delete;
    TIdentor& operator=(const TIdentor&) = delete;

    // 1 when entered, 0 for a text that holds another object already (noted in Duplicates), -1 for
    // "0" (no ID). A text whose object was freed takes the new one.
    int AddObject(const std::string& idText, TObject* obj);
    // AddObject with the ID's decimal text.
    int AddID(std::uint32_t id, TObject* obj);
    bool TryGetObject(std::uint32_t id, TObject*& obj) const;
    bool TryGetText(const std::string& idText, TObject*& obj) const;
    // The entries whose objects are alive (counted one by one).
    int Count() const;
    // The entries whose objects are alive, in textual order.
    std::vector<std::pair<std::string, TObject*>> Entries() const;
    const std::vector<std::string>& Duplicates() const { return duplicates_; }

private:
    friend class TAssignerItem;
    struct TEntry {
        TObject* Object = nullptr;
        std::uint32_t Slot = 0; // the object's slot in the table (0: not a model object, not followed)
    };
    // An entry under a text that is an ID written the usual way (decimal, no sign, no leading zero),
    // as nearly every text of a load is. Kept by value: in a window indexed by ID, where the IDs of a
    // load mostly follow one another, the others in an open-addressed table. The ID lies in the
    // entry's padding (16 bytes a place: a load enters every object it reads).
    struct TNumbered : TEntry {
        std::uint32_t ID = 0; // 0: an empty place
    };
    static_assert(sizeof(TNumbered) == sizeof(TEntry));
    static std::uint32_t SlotOf(TObject* obj);
    static bool Alive(const TEntry& entry);
    const TEntry* Find(const std::string& idText) const;
    const TEntry* FindID(std::uint32_t id) const;
    const TEntry* FindHashed(std::uint32_t id) const;
    // The entry of id, made empty when it is new.
    TEntry& Place(std::uint32_t id, bool& added);
    TEntry& PlaceHashed(std::uint32_t id, bool& added);
    int Enter(TEntry& entry, bool added, TObject* obj, const std::string* idText, std::uint32_t id);
    void Grow();

    std::vector<TNumbered> window_; // window_[id - windowBase_]
    std::uint32_t windowBase_ = 0;  // the first ID entered
    std::size_t windowCount_ = 0;
    std::vector<TNumbered> numbered_; // a power of two places, at most half of them used
    std::size_t numberedCount_ = 0;
    std::map<std::string, TEntry> others_; // the other texts
    std::vector<std::string> duplicates_;
};

// The ID an item answers to in TBaseList::IndexOfID (a model object's own, else IObjectID's);
// false for nil and for an item that has none.
bool ListItemID(TObject* item, std::uint32_t& id);

// --- TLoadLookups

// The searches by ID of one load, kept fast where the plain searches would cost a walk per record:
// the items of a long list by ID, and (for loads that give objects their stored IDs, the journal's
// replays) the objects of the whole tree by ID. Each answer is the one of the plain search it
// stands for. Made on first use by the functions of foundation/ClusteredIO.h and freed with the
// load's read context; the objects it holds are followed as the ID maps follow theirs, so a freed
// one is never handed out.
class TLoadLookups {
public:
    // Below this many items a list is searched item by item.
    static constexpr int MinIndexedItems = 32;

    // What list->IndexOfID(id) answers now (TBaseList's search: the first item with the ID).
    int IndexOfID(TBaseList* list, std::uint32_t id);
    // What top->FindByID(id) answers now. One tree per load is indexed (the first one searched
    // twice); another top is searched as it stands.
    TObject* FindByID(TBaseObject* top, std::uint32_t id);
    // An object the load made or gave an ID (previousID: its ID before).
    void Noted(TBaseObject* obj, std::uint32_t previousID);

private:
    // The first index of every ID among a list's items, right for its first Count items while the
    // item at Count - 1 is still Last (items appended since are added on the next search).
    struct TListIndex {
        std::uint32_t Key = 0; // the list's entry in alive_
        int Count = 0;
        TObject* Last = nullptr;
        std::unordered_map<std::uint32_t, int> First;
    };
    // A part of the tree that searches itself (an IObjectID that is no model object), as the walk
    // met it: the holder's entry in alive_ and the place in the holder.
    struct TOpaquePart {
        std::uint32_t HolderKey = 0;
        int Index = 0;
        TObject* Part = nullptr;
    };
    std::uint32_t Keep(TBaseObject* obj);
    bool StillAlive(std::uint32_t key, TBaseObject* obj) const;
    void IndexItems(TBaseList* list, TListIndex& index, int from);
    void IndexTree(TBaseObject* top);
    void EnterTreeObject(TBaseObject* obj);

    TIdentor alive_; // a key of our own for every list and holder we keep, to see that it lives
    std::uint32_t nextKey_ = 0;
    std::unordered_map<TBaseList*, TListIndex> lists_;
    TBaseObject* top_ = nullptr;
    std::uint32_t topKey_ = 0;
    int treeSearches_ = 0;
    bool treeIndexed_ = false;
    TIdentor tree_; // current ID -> the first object with it in the order of FindByID
    std::vector<TOpaquePart> opaque_;
};

// --- TUpdater

// Progress of a load or save: Step counts, and the callback hears of it at most once per Interval
// milliseconds (100 by default), measured with the program clock.
class TUpdater {
public:
    explicit TUpdater(TProgressEvent callback);

    void SetTotal(std::int32_t n); // Done := 0; Total := n, or 1 for 0
    void SetInterval(double ms);
    void ResetTimer(); // Now := the clock's milliseconds
    // When a callback was given: counts a step and reports Done / Total (not clamped) when at least
    // Interval passed since the last report.
    void Step(const void* sender, std::uint8_t event) {
        if (Enabled) CountStep(sender, event);
    }

    // Fields, in their documented order.
    TProgressEvent Callback;
    std::uint64_t Now = 0;
    std::uint64_t LastReport = 0;
    std::int64_t IntervalMs = 100;
    bool Enabled = false;
    double Interval = 100;
    std::int32_t Done = 0;
    std::int32_t Total = 1;

private:
    void CountStep(const void* sender, std::uint8_t event);
};

// --- tasks

// One piece of deferred work, bound to the object it serves: the task disappears with its target,
// so no task ever runs on a destroyed target. A model object's death is watched through its slot in
// the table of the load ID maps (a load makes a task for thousands of objects: a link on both sides
// would make two link lists each time); an object that has no slot there (one whose destruction
// has begun) is linked to the task instead.
class TAssignerItem : public TSimpleObject {
public:
    std::uint32_t TargetID = 0;      // the target's ID (0 when it offers none)
    TObject* TargetObject = nullptr; // the target

    // The target's class name (a load makes a task for thousands of objects of a few classes: the
    // names are kept once, see SharedText).
    const std::string& TargetClass() const { return *targetClass_; }

    void SetTarget(TObject* target);
    virtual void Execute(TAssigner& assigner) = 0;
    // A deferred free (AddFreeTask).
    bool IsFreeTask() const;

    void Unlink(TBaseObject* other) override;
    void Destroy() override;

private:
    friend class TAssigner;
    friend void detail::ObjectLeavesIDMaps(TBaseObject* obj);
    // The target dies: the task goes (after its run, when it is running).
    void TargetDied();
    void Unwatch();
    const std::string* targetClass_ = &EmptySharedText();
    std::uint64_t serial_ = 0; // tells a task from a later one at the same address
    bool running_ = false;     // Execute is on the stack: removal waits until it returns
    bool dropped_ = false;     // removed while running
    // The watch on the target's slot (0: none), and the other tasks watching the same slot.
    std::uint32_t watchSlot_ = 0;
    std::uint32_t watchGeneration_ = 0;
    TAssignerItem* previousWatcher_ = nullptr;
    TAssignerItem* nextWatcher_ = nullptr;
};

class TSetObjectByNameTask : public TAssignerItem {
public:
    TSetObjectEvent Setter;
    // The ID text: an ID written the usual way (decimal, no sign, no leading zero) as its number,
    // any other text as itself.
    std::string IDText() const;
    void SetIDText(const std::string& text);
    void SetID(std::uint32_t id);
    void Execute(TAssigner& assigner) override;

private:
    std::uint32_t plainID_ = 0;
    std::unique_ptr<std::string> otherText_;
};

class TExecTask : public TAssignerItem {
public:
    TExecEvent Routine;
    void Execute(TAssigner& assigner) override;
};

class TExecTask2 : public TAssignerItem {
public:
    TIdentorEvent Routine;
    void Execute(TAssigner& assigner) override;
};

// A move of a journal replay that had to wait (see ReplayMoveTo in foundation/ClusteredIO.h): the
// target goes under NewOwner once that closes no cycle of owners. It goes with either object.
class TMoveTask : public TAssignerItem {
public:
    TObject* NewOwner = nullptr;
    void Execute(TAssigner& assigner) override;
    void Unlink(TBaseObject* other) override;
};

// --- TAssigner

// An owning list of the reference tasks, with the post-load and final lists beside it.
class TAssigner : public TSimpleOwnList {
public:
    IObjectID* RootIDs = nullptr;                       // the root of the loaded tree while Execute runs
    TIdentor* LoadIDs = nullptr;                        // the load's ID map (not owned)
    TIdentor* Resolved = nullptr;                       // ID texts resolved by Execute (made and freed by it)
    TSimpleOwnList* PostLoad = nullptr;                 // calls after the reference tasks (owned)
    TSimpleOwnList* Final = nullptr;                    // calls run last, one per routine (owned)
    TSimpleOwnList* Moves = nullptr;                    // moves waiting for their owners (owned)
    std::unique_ptr<std::vector<std::string>> Failures; // failure lines of both runs

    void Create(TObject* owner) override;
    void Destroy() override;

    // A reference by ID: nothing when idText is empty; otherwise appends to list (the load's
    // assigner) a task that hands the object with that stored ID to setter.
    static void AddSetObjectByNameTask(TAssigner* list, TObject* target, const std::string& idText,
                                       TSetObjectEvent setter);
    // The same for a stored ID read as a number (nothing for 0): no text made and parsed again.
    static void AddSetObjectByIDTask(TAssigner* list, TObject* target, std::uint32_t id,
                                     TSetObjectEvent setter);
    // A call among the reference tasks.
    static void AddExecTask(TAssigner* list, TObject* target, TExecEvent routine);
    // A call after the reference tasks.
    void AddPostTask(TObject* target, TExecEvent routine);
    // A call after the reference tasks that receives the load's ID map.
    void AddIdentorTask(TObject* target, TIdentorEvent routine);
    // A call run last, unless one with the same routine is there already.
    void AddFinalTaskOnce(TObject* target, TExecEvent routine);
    // Frees obj after the reference tasks ran (its other pending tasks are dropped). An object
    // held by a list is freed through that list.
    void AddFreeTask(TBaseObject* obj);
    // Whether a deferred free of obj waits in PostLoad.
    bool WillFree(TObject* obj) const;
    // Removes and frees every task of obj in the own list, PostLoad and Moves (Final is not
    // touched).
    void RemoveTasksOf(TObject* obj);
    // A move that would close a cycle of owners now: obj goes under newOwner when the others are
    // back (RunMoves). Replaces a move of obj that was waiting.
    void AddMove(TBaseObject* obj, TObject* newOwner);
    // Drops the waiting move of obj, if any.
    void RemoveMoveOf(TBaseObject* obj);
    // Makes the waiting moves, each one as soon as it closes no cycle, until none is left; a move
    // that can never be made (a damaged journal asks for a cycle) is left undone and reported.
    void RunMoves();

    // Runs the reference tasks, newest first, stepping progress with event 2 before each.
    void Execute(TIdentor* loadIDs, TObject* root, TUpdater* progress);
    // Runs the waiting moves, then PostLoad, then Final, each in order; then shows the failures in
    // one message box.
    void RunTaskLists(TIdentor* loadIDs);

    // Used by the tasks.
    void AddFailure(std::string line);
    static std::string Hex4(std::uint32_t value); // at least four upper-case hexadecimal digits

private:
    friend class TAssignerItem;
    friend class TMoveTask;
    static void Append(TBaseList* list, TAssignerItem* task, TObject* target);
    static void Drop(TBaseList* list, TAssignerItem* task);
    void RunGuarded(TAssignerItem* task);
    void RunList(TSimpleOwnList* list);
    // Keeps the table of the load ID maps, where the tasks watch their targets, while the assigner
    // lives (the table starts afresh when no map is left).
    TIdentor keepTable_;
};

} // namespace foundation
