#include "foundation/LoadFixups.h"

#include "foundation/ClusteredIO.h"
#include "foundation/Exceptions.h"
#include "foundation/UserMessages.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_set>

namespace foundation {
namespace {

std::string ClassNameOrNull(TObject* obj) {
    return obj ? obj->ClassName() : "NULL";
}

// The value of a decimal integer text (optionally signed) as an ID, or nothing.
std::optional<std::uint32_t> DecimalID(const std::string& text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') ++first;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::uint64_t nextSerial = 0;

// The deferred free of an object: an object held by a list leaves it (an owning list frees it).
void FreeTarget(void* self) {
    auto* obj = static_cast<TBaseObject*>(self);
    if (TBaseList* list = obj->Owner ? obj->Owner->AsBaseList() : nullptr) {
        int index = list->IndexOf(obj);
        if (index >= 0) {
            if (list->OwnsItems && list->CanFree(obj)) {
                list->Delete(index);
                return;
            }
            list->ExtractAt(index);
        }
    }
    FreeObject(obj);
}

} // namespace

// --- TIdentor ---

namespace {
// The objects held by the maps alive now, one slot each (slot n at index n - 1; nil once freed).
// Made once and never freed: objects freed by static destructors still look at the generation.
struct TIDMapTable {
    std::vector<TBaseObject*> Objects;
    // The first of the tasks that watch the object of a slot (index n - 1 for slot n; may be
    // shorter than Objects).
    std::vector<TAssignerItem*> Watchers;
    // Never 0, which marks an object that no map holds. Atomic: an object that a finished load held
    // may be freed on another thread, and it only reads the generation to learn that it is old.
    std::atomic<std::uint32_t> Generation{1};
    int Maps = 0;
};
TIDMapTable& IDMapTable() {
    static TIDMapTable* table = new TIDMapTable;
    return *table;
}
} // namespace

void detail::ObjectLeavesIDMaps(TBaseObject* obj) {
    TIDMapTable& table = IDMapTable();
    const std::uint32_t slot = obj->idMapSlot_;
    const bool current = obj->idMapGeneration_ == table.Generation.load(std::memory_order_relaxed) &&
                         slot != 0 && slot <= table.Objects.size();
    if (current) table.Objects[slot - 1] = nullptr;
    obj->idMapSlot_ = 0;
    obj->idMapGeneration_ = 0;
    // The tasks bound to the object go with it.
    if (current)
        while (slot <= table.Watchers.size() && table.Watchers[slot - 1])
            table.Watchers[slot - 1]->TargetDied();
}

TIdentor::TIdentor() {
    ++IDMapTable().Maps;
}

TIdentor::~TIdentor() {
    TIDMapTable& table = IDMapTable();
    if (--table.Maps > 0) return;
    // No map is left: the slots are dropped at once, and the objects that still name one of them
    // name an old generation, which their destruction passes over. Their memory goes with them (a
    // large load's tables are megabytes that nothing needs until the next load).
    std::vector<TBaseObject*>().swap(table.Objects);
    std::vector<TAssignerItem*>().swap(table.Watchers);
    std::uint32_t next = table.Generation.load(std::memory_order_relaxed) + 1;
    table.Generation.store(next == 0 ? 1 : next, std::memory_order_relaxed);
}

std::uint32_t TIdentor::SlotOf(TObject* obj) {
    TBaseObject* base = obj ? obj->AsBaseObject() : nullptr;
    if (!base) return 0;
    TIDMapTable& table = IDMapTable();
    const std::uint32_t generation = table.Generation.load(std::memory_order_relaxed);
    if (base->idMapGeneration_ != generation) {
        // An object whose destruction has begun is entered as freed already.
        table.Objects.push_back(base->destroyed_ ? nullptr : base);
        base->idMapSlot_ = static_cast<std::uint32_t>(table.Objects.size());
        base->idMapGeneration_ = base->destroyed_ ? 0 : generation;
        return base->idMapSlot_;
    }
    return base->idMapSlot_;
}

bool TIdentor::Alive(const TEntry& entry) {
    return entry.Slot == 0 || IDMapTable().Objects[entry.Slot - 1] != nullptr;
}

namespace {
// The ID that a text writes the usual way, or 0 ("0" itself, other spellings, other texts).
std::uint32_t PlainID(const std::string& text) {
    if (text.empty() || text.size() > 10 || text[0] < '1' || text[0] > '9') return 0;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(value) : 0;
}

// Fibonacci hashing: the top bits of the product, which every bit of the ID moves.
std::size_t HomeOf(std::uint32_t id, std::size_t places) {
    const int bits = std::countr_zero(places);
    return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
} // namespace

const TIdentor::TEntry* TIdentor::FindHashed(std::uint32_t id) const {
    if (numbered_.empty()) return nullptr;
    for (std::size_t i = HomeOf(id, numbered_.size());; i = (i + 1) & (numbered_.size() - 1)) {
        if (numbered_[i].ID == id) return &numbered_[i];
        if (numbered_[i].ID == 0) return nullptr;
    }
}

const TIdentor::TEntry* TIdentor::FindID(std::uint32_t id) const {
    const std::uint32_t offset = id - windowBase_; // wraps for IDs below the window
    if (offset < window_.size() && window_[offset].ID != 0) return &window_[offset];
    return FindHashed(id);
}

const TIdentor::TEntry* TIdentor::Find(const std::string& idText) const {
    if (std::uint32_t id = PlainID(idText)) return FindID(id);
    auto at = others_.find(idText);
    return at == others_.end() ? nullptr : &at->second;
}

void TIdentor::Grow() {
    std::vector<TNumbered> old(std::max<std::size_t>(64, numbered_.size() * 2));
    old.swap(numbered_);
    for (const TNumbered& n : old)
        if (n.ID != 0) {
            std::size_t i = HomeOf(n.ID, numbered_.size());
            while (numbered_[i].ID != 0)
                i = (i + 1) & (numbered_.size() - 1);
            numbered_[i] = n;
        }
}

TIdentor::TEntry& TIdentor::PlaceHashed(std::uint32_t id, bool& added) {
    if ((numberedCount_ + 1) * 2 > numbered_.size()) Grow();
    std::size_t i = HomeOf(id, numbered_.size());
    while (numbered_[i].ID != 0 && numbered_[i].ID != id)
        i = (i + 1) & (numbered_.size() - 1);
    added = numbered_[i].ID == 0;
    if (added) {
        numbered_[i].ID = id;
        ++numberedCount_;
    }
    return numbered_[i];
}

TIdentor::TEntry& TIdentor::Place(std::uint32_t id, bool& added) {
    if (window_.empty()) windowBase_ = id;
    const std::uint32_t offset = id - windowBase_;
    if (offset >= window_.size()) {
        // The window grows over an ID past its end while it stays dense (the ID lies within four
        // places for each ID entered, or a first stretch of 1024), so whatever IDs a damaged file
        // brings it never holds more than eight places for each ID and 2048. The IDs the table
        // holds count too: a load that enters a few low fixed IDs first, then its automatic ones
        // far above, has the window reach them once they are dense enough.
        const std::size_t limit = std::max<std::size_t>(1024, 4 * (windowCount_ + numberedCount_ + 1));
        if (offset >= limit) return PlaceHashed(id, added);
        window_.resize(std::max<std::size_t>(offset + 1, window_.size() * 2));
    }
    TNumbered& place = window_[offset];
    if (place.ID == 0) {
        // An ID entered before the window reached it stays where it is.
        if (TEntry* hashed = const_cast<TEntry*>(FindHashed(id))) {
            added = false;
            return *hashed;
        }
        place.ID = id;
        ++windowCount_;
        added = true;
        return place;
    }
    added = false;
    return place;
}

int TIdentor::Enter(TEntry& entry, bool added, TObject* obj, const std::string* idText, std::uint32_t id) {
    if (added || !Alive(entry)) {
        entry = TEntry{obj, SlotOf(obj)};
        return 1;
    }
    duplicates_.push_back("Object " + ClassNameOrNull(entry.Object) + " has same ID = " +
                          (idText ? *idText : std::to_string(id)) + " as " + ClassNameOrNull(obj));
    return 0;
}

int TIdentor::AddObject(const std::string& idText, TObject* obj) {
    if (idText == "0") return -1;
    bool added = false;
    if (std::uint32_t id = PlainID(idText)) {
        TEntry& entry = Place(id, added);
        return Enter(entry, added, obj, &idText, id);
    }
    auto [at, fresh] = others_.try_emplace(idText);
    return Enter(at->second, fresh, obj, &idText, 0);
}

int TIdentor::AddID(std::uint32_t id, TObject* obj) {
    if (id == 0) return -1;
    bool added = false;
    TEntry& entry = Place(id, added);
    return Enter(entry, added, obj, nullptr, id);
}

int TIdentor::Count() const {
    int count = 0;
    for (const auto* table : {&window_, &numbered_})
        for (const TNumbered& n : *table)
            count += n.ID != 0 && Alive(n) ? 1 : 0;
    for (const auto& [text, entry] : others_)
        count += Alive(entry) ? 1 : 0;
    return count;
}

std::vector<std::pair<std::string, TObject*>> TIdentor::Entries() const {
    std::vector<std::pair<std::string, TObject*>> live;
    for (const auto* table : {&window_, &numbered_})
        for (const TNumbered& n : *table)
            if (n.ID != 0 && Alive(n)) live.emplace_back(std::to_string(n.ID), n.Object);
    for (const auto& [text, entry] : others_)
        if (Alive(entry)) live.emplace_back(text, entry.Object);
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return live;
}

bool TIdentor::TryGetText(const std::string& idText, TObject*& obj) const {
    const TEntry* entry = Find(idText);
    if (!entry || !Alive(*entry)) return false;
    obj = entry->Object;
    return true;
}

bool TIdentor::TryGetObject(std::uint32_t id, TObject*& obj) const {
    const TEntry* entry = FindID(id);
    if (!entry || !Alive(*entry)) return false;
    obj = entry->Object;
    return true;
}

// --- TLoadLookups ---

bool ListItemID(TObject* item, std::uint32_t& id) {
    if (!item) return false;
    if (TBaseObject* b = item->AsBaseObject()) {
        id = b->ID;
        return true;
    }
    if (auto* withID = dynamic_cast<IObjectID*>(item)) {
        id = withID->GetID();
        return true;
    }
    return false;
}

namespace {
// Whether top is obj or one of its owners.
bool OwnedWithin(TBaseObject* obj, TBaseObject* top) {
    for (TBaseObject* o = obj; o; o = o->BaseOwner())
        if (o == top) return true;
    return false;
}
} // namespace

std::uint32_t TLoadLookups::Keep(TBaseObject* obj) {
    const std::uint32_t key = ++nextKey_;
    alive_.AddID(key, obj);
    return key;
}

bool TLoadLookups::StillAlive(std::uint32_t key, TBaseObject* obj) const {
    TObject* held = nullptr;
    return key != 0 && alive_.TryGetObject(key, held) && held == obj;
}

void TLoadLookups::IndexItems(TBaseList* list, TListIndex& index, int from) {
    if (from == 0) {
        index.First.clear();
        index.First.reserve(static_cast<std::size_t>(list->Count));
    }
    for (int i = from; i < list->Count; ++i)
        if (std::uint32_t id = 0; ListItemID(list->Items[i], id)) index.First.try_emplace(id, i);
    index.Count = list->Count;
    index.Last = list->Count > 0 ? list->Items[list->Count - 1] : nullptr;
}

int TLoadLookups::IndexOfID(TBaseList* list, std::uint32_t id) {
    if (!list) return -1;
    if (list->Count < MinIndexedItems) return list->IndexOfID(id);
    TListIndex& index = lists_[list];
    if (!StillAlive(index.Key, list)) {
        // New, or another list made where a freed one was.
        index = TListIndex{};
        index.Key = Keep(list);
        IndexItems(list, index, 0);
    } else if (list->Count >= index.Count && index.Count > 0 && list->Items[index.Count - 1] == index.Last) {
        IndexItems(list, index, index.Count); // items appended since
    } else if (list->Count != index.Count || index.Count == 0) {
        IndexItems(list, index, 0);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto at = index.First.find(id);
        if (at == index.First.end()) return -1;
        const int i = at->second;
        std::uint32_t held = 0;
        if (i < list->Count && ListItemID(list->Items[i], held) && held == id) return i;
        // The items moved or changed their IDs since: indexed anew.
        IndexItems(list, index, 0);
    }
    return list->IndexOfID(id);
}

void TLoadLookups::EnterTreeObject(TBaseObject* obj) {
    if (!obj || obj->ID == 0) return;
    TObject* held = nullptr;
    if (!tree_.TryGetObject(obj->ID, held)) tree_.AddID(obj->ID, obj);
}

void TLoadLookups::IndexTree(TBaseObject* top) {
    // The walk of FindByID, in its order: an object, its included fields (the included list first),
    // then a list's items; a part that is no model object answers for itself and is kept aside.
    struct TStep {
        TObject* Object;
        TBaseObject* Holder;
        int Index;
    };
    std::vector<TStep> pending{{top, nullptr, 0}};
    std::unordered_set<TObject*> seenWithoutID; // objects of ID 0 are not in tree_
    while (!pending.empty()) {
        TStep step = pending.back();
        pending.pop_back();
        TObject* obj = step.Object;
        if (!obj) continue;
        TBaseObject* base = obj->AsBaseObject();
        if (!base) {
            if (dynamic_cast<IObjectID*>(obj) && step.Holder)
                opaque_.push_back({Keep(step.Holder), step.Index, obj});
            continue;
        }
        // An object met again (a list of references holds it too) adds nothing new.
        if (base->ID != 0) {
            TObject* held = nullptr;
            if (tree_.TryGetObject(base->ID, held) && held == base) continue;
            EnterTreeObject(base);
        } else if (!seenWithoutID.insert(base).second) {
            continue;
        }
        const std::size_t at = pending.size();
        if (auto* included = dynamic_cast<TIncludedObjectsList*>(base)) {
            for (int i = 0; i < included->Count; ++i)
                pending.push_back({included->ObjectAt(i), included, i});
        } else {
            if (base->Included) pending.push_back({base->Included, base, -1});
            if (TBaseList* list = base->AsBaseList())
                for (int i = 0; i < list->Count; ++i)
                    pending.push_back({list->Items[i], list, i});
        }
        // Taken from the back: reversed, the first child is walked first.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(at), pending.end());
    }
}

TObject* TLoadLookups::FindByID(TBaseObject* top, std::uint32_t id) {
    if (!top) return nullptr;
    if (id == 0) return top->FindByID(id); // the objects without an ID are not indexed
    if (!treeIndexed_) {
        // A load that searches once walks the tree once.
        if (++treeSearches_ < 2) return top->FindByID(id);
        treeIndexed_ = true;
        top_ = top;
        topKey_ = Keep(top);
        IndexTree(top);
    }
    if (top != top_ || !StillAlive(topKey_, top)) return top->FindByID(id);
    TObject* found = nullptr;
    if (tree_.TryGetObject(id, found)) {
        TBaseObject* base = found->AsBaseObject();
        if (base && base->ID == id && OwnedWithin(base, top)) return found;
        // It took another ID or left the tree since: the tree as it stands answers.
        return top->FindByID(id);
    }
    for (const TOpaquePart& part : opaque_) {
        TObject* holder = nullptr;
        if (!alive_.TryGetObject(part.HolderKey, holder)) continue;
        TBaseObject* holderBase = holder->AsBaseObject();
        TObject* now = nullptr;
        if (auto* included = dynamic_cast<TIncludedObjectsList*>(holderBase))
            now = part.Index < included->Count ? included->ObjectAt(part.Index) : nullptr;
        else if (TBaseList* list = holderBase->AsBaseList())
            now = part.Index < list->Count ? list->Items[part.Index] : nullptr;
        if (now != part.Part) continue;
        if (auto* withID = dynamic_cast<IObjectID*>(now))
            if (TObject* inside = withID->FindByID(id)) return inside;
    }
    return nullptr;
}

void TLoadLookups::Noted(TBaseObject* obj, std::uint32_t previousID) {
    if (!obj) return;
    if (treeIndexed_) EnterTreeObject(obj);
    if (previousID == obj->ID) return;
    // An indexed item that takes another ID has its list indexed anew (an object made with an ID
    // of the file's before it joins a list is not indexed yet).
    TBaseList* list = obj->Owner ? obj->Owner->AsBaseList() : nullptr;
    auto at = list ? lists_.find(list) : lists_.end();
    if (at == lists_.end()) return;
    TListIndex& index = at->second;
    auto first = index.First.find(previousID);
    if (first != index.First.end() && first->second < list->Count && list->Items[first->second] == obj)
        index.Count = 0;
}

// --- TUpdater ---

TUpdater::TUpdater(TProgressEvent callback) : Callback(std::move(callback)) {
    SetTotal(0);
    Enabled = static_cast<bool>(Callback);
    SetInterval(100);
    ResetTimer();
    LastReport = Now;
}

void TUpdater::SetTotal(std::int32_t n) {
    Done = 0;
    Total = n == 0 ? 1 : n;
}

void TUpdater::SetInterval(double ms) {
    Interval = ms;
    IntervalMs = static_cast<std::int64_t>(std::llround(ms));
}

void TUpdater::ResetTimer() {
    Now = platform::Clock().TickCount64();
}

void TUpdater::CountStep(const void* sender, std::uint8_t event) {
    ++Done;
    ResetTimer();
    if (static_cast<std::int64_t>(Now - LastReport) >= IntervalMs) {
        Callback(sender, event, static_cast<double>(Done) / static_cast<double>(Total));
        LastReport = Now;
    }
}

// --- tasks ---

void TAssignerItem::SetTarget(TObject* target) {
    TargetObject = target;
    targetClass_ = &SharedText(target ? target->ClassName() : std::string());
    IObjectID* ids = Supports<IObjectID>(target);
    TargetID = ids ? ids->GetID() : 0;
    TBaseObject* base = target ? target->AsBaseObject() : nullptr;
    if (!base) return;
    TIDMapTable& table = IDMapTable();
    const std::uint32_t slot = table.Maps > 0 ? TIdentor::SlotOf(base) : 0;
    if (slot == 0 || !table.Objects[slot - 1]) {
        Link(this, base); // a dying object has no slot to watch
        return;
    }
    if (table.Watchers.size() < slot)
        table.Watchers.resize(std::max<std::size_t>(slot, table.Objects.size()));
    TAssignerItem*& first = table.Watchers[slot - 1];
    nextWatcher_ = first;
    previousWatcher_ = nullptr;
    if (first) first->previousWatcher_ = this;
    first = this;
    watchSlot_ = slot;
    watchGeneration_ = table.Generation.load(std::memory_order_relaxed);
}

void TAssignerItem::Unwatch() {
    if (watchSlot_ == 0) return;
    TIDMapTable& table = IDMapTable();
    if (watchGeneration_ == table.Generation.load(std::memory_order_relaxed) &&
        watchSlot_ <= table.Watchers.size()) {
        if (previousWatcher_)
            previousWatcher_->nextWatcher_ = nextWatcher_;
        else
            table.Watchers[watchSlot_ - 1] = nextWatcher_;
        if (nextWatcher_) nextWatcher_->previousWatcher_ = previousWatcher_;
    }
    previousWatcher_ = nextWatcher_ = nullptr;
    watchSlot_ = 0;
}

void TAssignerItem::TargetDied() {
    Unwatch();
    TargetObject = nullptr;
    // The task goes with its target (it may be freed here: nothing of it is touched afterwards).
    if (TBaseList* list = Owner ? Owner->AsBaseList() : nullptr) TAssigner::Drop(list, this);
}

void TAssignerItem::Destroy() {
    Unwatch();
    TSimpleObject::Destroy();
}

void TAssignerItem::Unlink(TBaseObject* other) {
    bool targetDies = other && static_cast<TObject*>(other) == TargetObject;
    TSimpleObject::Unlink(other);
    if (!targetDies) return;
    TargetObject = nullptr;
    // The task goes with its target (it may be freed here: nothing of it is touched afterwards).
    if (TBaseList* list = Owner ? Owner->AsBaseList() : nullptr) TAssigner::Drop(list, this);
}

std::string TSetObjectByNameTask::IDText() const {
    if (plainID_) return std::to_string(plainID_);
    return otherText_ ? *otherText_ : std::string();
}

void TSetObjectByNameTask::SetIDText(const std::string& text) {
    plainID_ = PlainID(text);
    if (plainID_ || text.empty())
        otherText_.reset();
    else
        otherText_ = std::make_unique<std::string>(text);
}

void TSetObjectByNameTask::SetID(std::uint32_t id) {
    plainID_ = id;
    otherText_.reset();
}

void TSetObjectByNameTask::Execute(TAssigner& assigner) {
    if (!plainID_ && (!otherText_ || otherText_->empty())) return;
    TObject* obj = nullptr;
    // The resolved map first, then the load's map, which answers the same again (it forgets a freed
    // object as the resolved map would), so only what the tree search finds is kept in the
    // resolved map. The maps answer for a plain ID's text as for the ID.
    for (TIdentor* map : {assigner.Resolved, assigner.LoadIDs})
        if (map && (plainID_ ? map->TryGetObject(plainID_, obj) : map->TryGetText(*otherText_, obj))) {
            Setter(obj);
            return;
        }
    std::optional<std::uint32_t> id =
        plainID_ ? std::optional<std::uint32_t>(plainID_) : DecimalID(*otherText_);
    if (!id) throw Exception("'" + *otherText_ + "' is not a valid integer value");
    if (assigner.RootIDs) {
        if (TObject* found = assigner.RootIDs->FindByID(*id)) {
            obj = found;
            Setter(obj);
            if (assigner.Resolved) assigner.Resolved->AddObject(IDText(), found);
            return;
        }
    }
    assigner.AddFailure(TAssigner::Hex4(*id) + " not found. " + TargetClass() + " " +
                        TAssigner::Hex4(TargetID));
}

bool TAssignerItem::IsFreeTask() const {
    const auto* exec = dynamic_cast<const TExecTask*>(this);
    return exec && exec->Routine.Routine == &FreeTarget;
}

void TMoveTask::Execute(TAssigner&) {}

void TMoveTask::Unlink(TBaseObject* other) {
    if (other && static_cast<TObject*>(other) == NewOwner && NewOwner != TargetObject) {
        NewOwner = nullptr;
        TSimpleObject::Unlink(other);
        // Nowhere to go any more: the move is dropped.
        if (TBaseList* list = Owner ? Owner->AsBaseList() : nullptr) TAssigner::Drop(list, this);
        return;
    }
    TAssignerItem::Unlink(other);
}

void TExecTask::Execute(TAssigner&) {
    if (Routine.Routine) Routine();
}

void TExecTask2::Execute(TAssigner& assigner) {
    if (!Routine.Routine) return;
    TIdentor none;
    Routine(assigner.LoadIDs ? *assigner.LoadIDs : none);
}

// --- TAssigner ---

void TAssigner::Create(TObject* owner) {
    TSimpleOwnList::Create(owner);
    PostLoad = New<TSimpleOwnList>(this);
    Final = New<TSimpleOwnList>(this);
    Moves = New<TSimpleOwnList>(this);
}

void TAssigner::Destroy() {
    FreeAndNil(Moves);
    FreeAndNil(PostLoad);
    FreeAndNil(Final);
    Failures.reset();
    TSimpleOwnList::Destroy();
}

std::string TAssigner::Hex4(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.4X", value);
    return text;
}

void TAssigner::AddFailure(std::string line) {
    if (!Failures) Failures = std::make_unique<std::vector<std::string>>();
    Failures->push_back(std::move(line));
}

void TAssigner::Append(TBaseList* list, TAssignerItem* task, TObject* target) {
    task->serial_ = ++nextSerial;
    list->Add(task);
    task->SetTarget(target);
}

namespace {
// Where a task is in its list, looked for first at the index it is expected at (a list holds a
// task once, so any place it is found is its place): a load runs thousands of tasks, each found
// where it was expected unless other tasks left the list meanwhile.
int TaskIndex(const TBaseList* list, const TObject* task, int expected) {
    if (expected >= 0 && expected < list->Count && list->Items[expected] == task) return expected;
    for (int i = list->Count - 1; i >= 0; --i)
        if (list->Items[i] == task) return i;
    return -1;
}
} // namespace

void TAssigner::Drop(TBaseList* list, TAssignerItem* task) {
    if (task->running_) {
        task->dropped_ = true; // removed by its runner once it returns
        return;
    }
    // Tasks die with their targets mostly in the order they were added: the oldest comes first.
    int index = TaskIndex(list, task, 0);
    if (index >= 0) list->Delete(index);
}

void TAssigner::AddSetObjectByNameTask(TAssigner* list, TObject* target, const std::string& idText,
                                       TSetObjectEvent setter) {
    if (idText.empty() || !list) return;
    auto* task = New<TSetObjectByNameTask>(list);
    task->Setter = setter;
    task->SetIDText(idText);
    Append(list, task, target);
}

void TAssigner::AddSetObjectByIDTask(TAssigner* list, TObject* target, std::uint32_t id,
                                     TSetObjectEvent setter) {
    if (id == 0 || !list) return;
    auto* task = New<TSetObjectByNameTask>(list);
    task->Setter = setter;
    task->SetID(id);
    Append(list, task, target);
}

void TAssigner::AddExecTask(TAssigner* list, TObject* target, TExecEvent routine) {
    if (!list) return;
    auto* task = New<TExecTask>(list);
    task->Routine = routine;
    Append(list, task, target);
}

void TAssigner::AddPostTask(TObject* target, TExecEvent routine) {
    auto* task = New<TExecTask>(PostLoad);
    task->Routine = routine;
    Append(PostLoad, task, target);
}

void TAssigner::AddIdentorTask(TObject* target, TIdentorEvent routine) {
    auto* task = New<TExecTask2>(PostLoad);
    task->Routine = routine;
    Append(PostLoad, task, target);
}

void TAssigner::AddFinalTaskOnce(TObject* target, TExecEvent routine) {
    for (int i = 0; i < Final->Count; ++i)
        if (static_cast<TExecTask*>(Final->Items[i])->Routine.Routine == routine.Routine) return;
    auto* task = New<TExecTask>(Final);
    task->Routine = routine;
    Append(Final, task, target);
}

void TAssigner::AddFreeTask(TBaseObject* obj) {
    if (!obj) return;
    RemoveTasksOf(obj);
    AddPostTask(obj, TExecEvent{&FreeTarget, obj});
}

void TAssigner::RemoveTasksOf(TObject* obj) {
    for (TBaseList* list :
         {static_cast<TBaseList*>(this), static_cast<TBaseList*>(PostLoad), static_cast<TBaseList*>(Moves)})
        for (int i = list->Count - 1; i >= 0; --i) {
            if (i >= list->Count) continue; // a freed task took others with it
            auto* task = static_cast<TAssignerItem*>(list->Items[i]);
            if (task->TargetObject == obj) Drop(list, task);
        }
}

bool TAssigner::WillFree(TObject* obj) const {
    if (!obj || !PostLoad) return false;
    for (int i = 0; i < PostLoad->Count; ++i) {
        auto* task = static_cast<TAssignerItem*>(PostLoad->Items[i]);
        if (task->TargetObject == obj && task->IsFreeTask()) return true;
    }
    return false;
}

void TAssigner::AddMove(TBaseObject* obj, TObject* newOwner) {
    if (!obj || !newOwner) return;
    RemoveMoveOf(obj);
    auto* task = New<TMoveTask>(Moves);
    task->NewOwner = newOwner;
    Append(Moves, task, obj);
    if (TBaseObject* owner = newOwner->AsBaseObject()) Link(task, owner);
}

void TAssigner::RemoveMoveOf(TBaseObject* obj) {
    if (!Moves) return;
    for (int i = Moves->Count - 1; i >= 0; --i)
        if (auto* task = static_cast<TAssignerItem*>(Moves->Items[i]); task->TargetObject == obj)
            Drop(Moves, task);
}

void TAssigner::RunMoves() {
    auto waiting = [this](int i) { return static_cast<TMoveTask*>(Moves->Items[i]); };
    // Each move as soon as it can be made; a move made can free the way for another.
    for (bool progress = true; progress && Moves->Count > 0;) {
        progress = false;
        for (int i = 0; i < Moves->Count; ++i) {
            TMoveTask* task = waiting(i);
            auto* obj = task->TargetObject ? task->TargetObject->AsBaseObject() : nullptr;
            if (obj && OwnerChainHolds(task->NewOwner, obj)) continue;
            TObject* newOwner = task->NewOwner;
            Drop(Moves, task);
            if (obj && newOwner) obj->SetOwner(newOwner);
            progress = true;
            break;
        }
    }
    // While the owners a journal names form a tree, some waiting move can always be made (an
    // object whose move closes a cycle has another waiting object below it, and that chain ends),
    // so what is left comes from a damaged journal: those objects stay where they are.
    while (Moves->Count > 0) {
        TMoveTask* task = waiting(Moves->Count - 1);
        if (task->TargetObject && task->NewOwner)
            AddFailure(task->TargetClass() + " " + Hex4(task->TargetID) + " cannot move under " +
                       task->NewOwner->ClassName());
        Drop(Moves, task);
    }
}

void TAssigner::RunGuarded(TAssignerItem* task) {
    task->running_ = true;
    try {
        task->Execute(*this);
    } catch (const EDamagedRecords&) {
        task->running_ = false;
        throw; // the loaded data are damaged: the load fails
    } catch (...) {
        AddFailure(task->TargetClass() + " " + Hex4(task->TargetID) + " raised exception");
    }
    task->running_ = false;
}

void TAssigner::Execute(TIdentor* loadIDs, TObject* root, TUpdater* progress) {
    TIdentor resolved;
    LoadIDs = loadIDs;
    Resolved = &resolved;
    if (!Failures) Failures = std::make_unique<std::vector<std::string>>();
    RootIDs = Supports<IObjectID>(root);
    struct Restore {
        TAssigner* self;
        ~Restore() {
            self->RootIDs = nullptr;
            self->Resolved = nullptr;
        }
    } restore{this};

    if (progress) progress->SetTotal(Count);
    // Newest first; a task added meanwhile runs next, a task whose target died is gone already.
    while (Count > 0) {
        auto* task = static_cast<TAssignerItem*>(Last());
        // A load's tasks lie apart in memory: the next ones are fetched while this one runs.
        if (Count > 2) {
            __builtin_prefetch(Items[Count - 3]);
            __builtin_prefetch(static_cast<TAssignerItem*>(Items[Count - 2])->TargetObject);
        }
        if (progress) progress->Step(this, psAssign);
        RunGuarded(task);
        // Still the last one unless the task added others (or others left).
        int index = TaskIndex(this, task, Count - 1);
        if (index >= 0) Delete(index);
    }
}

void TAssigner::RunList(TSimpleOwnList* list) {
    std::vector<std::pair<TAssignerItem*, std::uint64_t>> present;
    present.reserve(static_cast<std::size_t>(list->Count));
    for (int i = 0; i < list->Count; ++i) {
        auto* task = static_cast<TAssignerItem*>(list->Items[i]);
        present.emplace_back(task, task->serial_);
    }
    // Where the next task is expected: after the previous one, when nothing left the list.
    int expected = 0;
    for (auto [task, serial] : present) {
        // Skipped when it left the list meanwhile (checked before the task is touched).
        const int index = TaskIndex(list, task, expected);
        if (index < 0 || task->serial_ != serial) continue;
        RunGuarded(task);
        if (task->dropped_) {
            Drop(list, task);
            expected = index;
        } else {
            expected = index + 1;
        }
    }
}

void TAssigner::RunTaskLists(TIdentor* loadIDs) {
    LoadIDs = loadIDs;
    try {
        RunMoves();
    } catch (...) {
        AddFailure("moving objects back raised exception");
    }
    RunList(PostLoad);
    RunList(Final);
    if (Failures && !Failures->empty()) {
        std::string text;
        for (const std::string& line : *Failures) {
            if (!text.empty()) text += '\n';
            text += line;
        }
        ShowLoggedMessageBox(text, "", platform::MB_OK);
    }
    Failures.reset();
}

} // namespace foundation
