#pragma once
// How persistent objects write themselves into cluster files and read themselves back.
//
// Every persistent class implements `IClusteredIO` (besides its model-object base):
//
//   class TWall : public TBaseObject, public IClusteredIO {
//       void Write(TClusterWriteContext& c) override {
//           if (WritesOwnRecords(c, this)) {
//               WriteObjectIDRecord(c, this);              // tag 0x101201
//               c.Writer->WriteDouble(0x102301, Height);
//           }
//           if (WritesChildren(c, this))
//               c.Writer->WriteObject(c, Door, 0x102310);  // role tag of the child
//           EndObjectWrite(c, this);                       // clears flags 1..16 unless KeepFlags
//       }
//       int ReadRecord(TClusterReadContext& c) override {
//           if (ReadObjectIDRecord(c, this)) return rrHandled;
//           switch (c.Reader->Tag()) {
//           case 0x102301: Height = c.Reader->GetDouble(); return rrHandled;
//           }
//           return rrNotMine;                              // or the inherited ReadRecord
//       }
//       TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls,
//                                const std::string& name, std::uint32_t id) override {
//           if (role == 0x102310) {
//               Door = static_cast<TDoor*>(
//                   CreateChildOfClass(c, this, cls, id, &ClassOf<TDoor>(), &ClassOf<TDoor>()));
//               return Door;
//           }
//           return nullptr;                                // ignore the group's records
//       }
//   };
//
// Neither interface counts references: the writer and reader never free what they meet.
#include "foundation/BaseClass.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {

class TClusterWriter;
class TClusterReader;
class TAssigner;
class TBaseList;
class TIdentor;
class TLoadLookups;
class TUpdater;

// What `Write` receives.
struct TClusterWriteContext {
    TClusterWriter* Writer = nullptr; // where the records go
    TUpdater* Updater = nullptr;      // progress steps (may be nil)
    // A journal before-image: the object writes its own records only, does not descend into its
    // children, and keeps its change flags.
    bool KeepFlags = false;
    // Every object writes all its records and all its children, whatever its change flags (saves).
    bool WriteAll = false;
    // Leave out bulky content (previews, textures, mesh geometry, pattern tiles).
    bool OmitBulk = false;
    // Set by the writer while a list writes itself in an image of changes: the list, whose record
    // of changed children rules out its other items, and the index of the item expected next (a
    // list writes its items in order; an object that is not the expected item is looked at). A
    // list whose items are not checked yet has every item looked at (ItemsChecking), which
    // checks them.
    TBaseList* ItemFilter = nullptr;
    int ItemCursor = 0;
    bool ItemsChecking = false;
    bool ItemsOwned = false;
};

// What `ReadRecord` and `CreateChild` receive.
struct TClusterReadContext {
    std::int32_t FileVersion = 0;     // the part's Version
    TClusterReader* Reader = nullptr; // the current record and the typed reads
    TAssigner* Assigner = nullptr;    // deferred assignments, post-load calls, deferred frees
    TIdentor* Identor = nullptr;      // stored ID (decimal text) -> loaded object
    TUpdater* Updater = nullptr;      // progress steps
    // File loads: objects keep the IDs they got when made and enter their stored IDs in Identor.
    // Journal replays (false): objects take their stored IDs.
    bool UseIDMap = false;
    // The load's fast searches by ID (LoadIndexOfID, LoadFindByID below), made on first use.
    std::shared_ptr<TLoadLookups> Lookups;
};

// Answers of `ReadRecord`.
inline constexpr int rrHandled = 0; // the record was handled
inline constexpr int rrNotMine = 1; // not this class's tag (treated like 0; chains pass it on)
inline constexpr int rrSkip = 2;    // pass over the record's data
inline constexpr int rrAbort = -1;  // stop the load (the result stays 0 and the fix-ups still run)

// The answer of `CreateChild`: the object that receives the group's records, nil to pass over the
// group's records, `Skip()` to jump over the whole group at once, or `Abort()` to stop the load.
class TChildAnswer {
public:
    TChildAnswer(TObject* object) : object_(object), kind_(object ? Kind::Object : Kind::Ignore) {}
    TChildAnswer(std::nullptr_t) {}
    static TChildAnswer Skip() { return TChildAnswer(Kind::Skip); }
    static TChildAnswer Abort() { return TChildAnswer(Kind::Abort); }

    TObject* Object() const { return object_; }
    bool IsObject() const { return kind_ == Kind::Object; }
    bool IsIgnore() const { return kind_ == Kind::Ignore; }
    bool IsSkip() const { return kind_ == Kind::Skip; }
    bool IsAbort() const { return kind_ == Kind::Abort; }

private:
    enum class Kind { Ignore, Object, Skip, Abort };
    explicit TChildAnswer(Kind kind) : kind_(kind) {}
    TObject* object_ = nullptr;
    Kind kind_ = Kind::Ignore;
};

class IClusteredIO {
public:
    // Writes the object's records through context.Writer.
    virtual void Write(TClusterWriteContext& context) = 0;
    // Handles the reader's current record (context.Reader->Tag()): one of rr* above.
    virtual int ReadRecord(TClusterReadContext& context) = 0;
    // Answers a child group: role is the role tag of the group; className, objectName and id come
    // from the records before it (empty / 0 when absent).
    virtual TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role,
                                     const std::string& className, const std::string& objectName,
                                     std::uint32_t id) = 0;

protected:
    ~IClusteredIO() = default;
};

// --- the conventions every persistent class follows

namespace detail {
// The flags of an object that is no model object (through IChangeFlags; 0 without it).
std::uint32_t InterfaceChangeFlags(TObject* obj);
void MaskInterfaceChangeFlags(TObject* obj, std::uint32_t mask);
} // namespace detail

// The change flags of an object (0 for nil and for an object without flags). Asked at every level
// of every image, so the model object's flags are read here.
inline std::uint32_t ChangeFlagsOf(TObject* obj) {
    if (!obj) return 0;
    if (TBaseObject* base = obj->AsBaseObject()) return base->Flags;
    return detail::InterfaceChangeFlags(obj);
}

// Own records are written when WriteAll is set or the object holds change flag 1.
inline bool WritesOwnRecords(const TClusterWriteContext& context, TObject* obj) {
    return context.WriteAll || (ChangeFlagsOf(obj) & cfChanged) != 0;
}
// Children are written when WriteAll is set, or KeepFlags is clear and the object holds flag 2.
inline bool WritesChildren(const TClusterWriteContext& context, TObject* obj) {
    return context.WriteAll || (!context.KeepFlags && (ChangeFlagsOf(obj) & cfChildChanged) != 0);
}
// Writes the object's ID under tag 0x101201 (4 bytes).
void WriteObjectIDRecord(TClusterWriteContext& context, TBaseObject* obj);
// When the current record is tag 0x101201: with UseIDMap enters the stored ID (decimal text) in the
// Identor for obj, otherwise gives obj the stored ID; answers true. Other tags: false.
bool ReadObjectIDRecord(TClusterReadContext& context, TBaseObject* obj);
// Unless KeepFlags is set, clears change flags 1 to 16 (keeps every bit from 32 up).
inline void EndObjectWrite(const TClusterWriteContext& context, TObject* obj) {
    if (context.KeepFlags || !obj) return;
    if (TBaseObject* base = obj->AsBaseObject())
        base->MaskFlags(cfKeepMask);
    else
        detail::MaskInterfaceChangeFlags(obj, cfKeepMask);
}

// Makes a child named by its registered class under owner through the virtual constructor and
// gives it `id` when that is not 0. An empty class name makes `defaultClass` (nil: nothing is made,
// the answer is nil). An unknown name raises (the reader then passes over the group), as does a
// class that is not `requiredBase` or a descendant of it (when given).
TBaseObject* CreateChildOfClass(TClusterReadContext& context, TObject* owner, const std::string& className,
                                std::uint32_t id, const TBaseClass* defaultClass = nullptr,
                                const TBaseClass* requiredBase = nullptr);

// --- searches by ID while a load reads (foundation/LoadFixups.h, TLoadLookups)

// What list->IndexOfID(id) answers (TBaseList's search), without a walk over a long list for
// every record: the list's items are indexed once per load and kept up as the load appends.
int LoadIndexOfID(TClusterReadContext& context, TBaseList* list, std::uint32_t id);
// What top->FindByID(id) answers, without a walk over the whole tree for every record: the tree
// is indexed once per load (when it is searched a second time) and kept up with the objects the
// load makes and gives IDs (NoteLoadedObject).
TObject* LoadFindByID(TClusterReadContext& context, TBaseObject* top, std::uint32_t id);
// An object the load made or gave an ID (its ID before: previousID). ReadObjectIDRecord calls it;
// a reader that makes objects with IDs of its own calls it for each.
void NoteLoadedObject(TClusterReadContext& context, TBaseObject* obj, std::uint32_t previousID);

// --- journal replays (UseIDMap clear): what owners and owning lists do with the records of undo
// and redo (foundation/ChangeMonitor.h describes the whole pattern)

// Whether obj is start or one of start's owners: putting obj under start would close a cycle.
bool OwnerChainHolds(TObject* start, TObject* obj);

// Moves obj under newOwner during a replay. The records of a step can name an object's new owner
// while that owner still hangs below the object (its own record comes later): such a move waits in
// the load's assigner until the owners it needs are back, and is made before the post-load calls.
// A later move of the same object replaces a waiting one. Answers whether obj moved now.
bool ReplayMoveTo(TClusterReadContext& context, TBaseObject* obj, TObject* newOwner);

// The IDs of an item-order record (4 bytes each).
std::vector<std::uint32_t> ReadItemIDs(TClusterReadContext& context);
// Writes the IDs of a list's items, in order, under tag.
void WriteItemIDs(TClusterWriteContext& context, TBaseList* list, std::uint32_t tag);
// Puts the items an order names first, in its order, and the others after them as they stand. No
// item is ever freed here: objects created in a step are removed by their own records; an item the
// order only leaves out is kept and logged (unless the load's assigner, when given, frees it).
void ApplyItemOrder(TBaseList* list, const std::vector<std::uint32_t>& order, TAssigner* assigner = nullptr);
// The delete records addressed to an owning list: tagDeleteObject deletes the item with the
// record's ID at once (its waiting tasks go with it), tagDeleteObjectLater frees it when the load
// is complete. rrHandled for those tags (also when no item has the ID), rrNotMine for others.
int ReadListDeleteRecord(TClusterReadContext& context, TBaseList* list);

} // namespace foundation
