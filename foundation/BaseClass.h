#pragma once
// The object model: the root of every object (TObject), the interface base without reference counts
// (TSimpleInterfaceObject), the four interfaces of a model object and the model object itself
// (TBaseObject) with its ID, owner, change flags, links, destroy notifications, included sub-objects
// and weak-reference holder.
//
// Life cycle of a model object (read this before deriving a class):
//   * Make objects only through TBaseObject::New<T>(owner, ctor args...) or
//     TBaseObject::CreateWithID<T>(owner, id). The C++ constructor of a class only initialises its
//     own fields; the real construction is the virtual `Create(Owner)`, which runs InitTracking,
//     stores the owner, runs AfterCreate and allocates the ID and creation flags. Because it runs
//     after the C++ constructor, all its virtual calls reach the most derived class.
//   * Free objects only through FreeObject(obj) / FreeAndNil(ptr) (or TOwned<T>). They call the
//     virtual `Destroy()` (the destructor body that may still call virtual operations; overrides do
//     their own work and then call the inherited Destroy) and then `delete`.
//   * Overrides of Create, Destroy, Assign, Unlink call the inherited operation (Create and Unlink
//     first / last as documented at each).
//   * Objects never free the objects they merely reference. A model object is owned by its owner or
//     by the owning list that holds it.
//
// Everything here runs on the UI thread, except the weak references (foundation/WeakRefs.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace foundation {

class TObject;
class TBaseObject;
class TBaseList;
class TObjectsList;
class TIncludedObjectsList;
class TNotificationList;
class TWeakRefList;
class IWeakRefsHolder;
class TBaseClass;
// The dump writer (the diagnostic dump file of the text file writer).
class TTextFile;
class TIdentor;
namespace detail {
// Tells the load ID maps that an object they hold is being destroyed (foundation/LoadFixups.cpp).
void ObjectLeavesIDMaps(TBaseObject* obj);
} // namespace detail
// The parameters of a command (the command codes and their parameter records).
class TCommandParamsBase;

// ---------------------------------------------------------------------------------------------
// Class references

// The name of a class as the files store it: the C++ class name without its namespace
// ("foundation::TBaseList" -> "TBaseList").
std::string ClassNameOf(const std::type_info& type);

// Whether `derived` is `base` or descends from it (public, non-virtual or virtual inheritance).
bool TypeInheritsFrom(const std::type_info& derived, const std::type_info& base);

// Whether obj (not nil) is an instance of cls or of a descendant.
bool IsInstanceOf(const TObject* obj, const std::type_info& cls);

// A class reference ("class of TBaseObject"): name, type, and the virtual constructor. One
// instance per class, made on first use by ClassOf<T>(); compared by address.
class TBaseClass {
public:
    using TFactory = TBaseObject* (*)(TObject* owner, bool withID, std::uint32_t id);

    TBaseClass(const std::type_info& type, TFactory factory);

    const std::string& ClassName() const { return name_; }
    const std::type_info& Type() const { return *type_; }
    // Whether this class is `base` or descends from it.
    bool InheritsFrom(const TBaseClass& base) const { return TypeInheritsFrom(*type_, *base.type_); }
    bool InheritsFrom(const std::type_info& base) const { return TypeInheritsFrom(*type_, base); }
    // Whether the class can be made through its virtual constructor (not abstract, and default
    // constructible in C++).
    bool CanCreate() const { return factory_ != nullptr; }
    // The virtual constructor: a new instance of this class under `owner` (TBaseObject::New).
    // Raises Exception for a class that cannot be made this way.
    TBaseObject* Create(TObject* owner) const;
    // TBaseObject::CreateWithID through the class.
    TBaseObject* CreateWithID(TObject* owner, std::uint32_t id) const;

private:
    const std::type_info* type_;
    std::string name_;
    TFactory factory_;
};

namespace detail {
void NoteClass(const TBaseClass& cls);
template <class T>
TBaseObject* FactoryOf(TObject* owner, bool withID, std::uint32_t id);
} // namespace detail

// The class reference of T (a TBaseObject descendant).
template <class T>
const TBaseClass& ClassOf() {
    static_assert(std::is_base_of_v<TBaseObject, T>, "class references are made for model objects");
    static const TBaseClass cls = [] {
        constexpr bool creatable = std::is_default_constructible_v<T> && !std::is_abstract_v<T>;
        TBaseClass c(typeid(T), creatable ? &detail::FactoryOf<T> : nullptr);
        return c;
    }();
    static const bool noted = (detail::NoteClass(cls), true);
    (void)noted;
    return cls;
}

// The class reference of an object's own class, or nullptr when no object of that class was ever
// made through TBaseObject::New / CreateWithID or ClassOf<T>() (then it cannot be cloned).
const TBaseClass* ClassOfObject(const TObject* obj);

// ---------------------------------------------------------------------------------------------
// The root of every object

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // The destructor body that may still call virtual operations: FreeObject calls it, then
    // deletes. Overrides do their own work first and call the inherited Destroy last.
    virtual void Destroy() {}

    // The class name as files and diagnostics show it ("TBaseList").
    std::string ClassName() const { return ClassNameOf(typeid(*this)); }

    // Fast answers to "is this a base object / a list" (no dynamic_cast in the hot paths).
    virtual TBaseObject* AsBaseObject() { return nullptr; }
    virtual TBaseList* AsBaseList() { return nullptr; }

    // The holder of the weak references to this object: the object itself when it implements
    // IWeakRefsHolder; model objects make their holder on first request.
    virtual IWeakRefsHolder* QueryWeakRefsHolder();
};

// Frees an object (nil is allowed): Destroy(), then delete.
void FreeObject(TObject* obj);

// The memory of objects already destroyed, released later: FreeKeepingMemory frees an object as
// FreeObject does (its Destroy and that of everything it frees run now: links broken, handlers
// told, weak references nil, so nothing reaches them any more) but leaves the deletes (the C++
// destructors, which only release memory, and the memory itself) to Release, on the same thread.
// The destructor releases what is left.
class TRetiredMemory {
public:
    TRetiredMemory() = default;
    ~TRetiredMemory() { Release(); }
    TRetiredMemory(const TRetiredMemory&) = delete;
    TRetiredMemory& operator=(const TRetiredMemory&) = delete;

    void FreeKeepingMemory(TObject* obj);
    // Deletes the objects kept, in the order FreeObject would have deleted them.
    void Release();
    bool Empty() const { return objects_.empty(); }

private:
    std::vector<TObject*> objects_;
};

// Frees the object a variable holds and sets the variable to nil first.
template <class T>
void FreeAndNil(T*& obj) {
    T* o = obj;
    obj = nullptr;
    FreeObject(o);
}

// unique_ptr for objects this code owns outright (tests, temporary objects).
struct TFreeObject {
    void operator()(TObject* obj) const { FreeObject(obj); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeObject>;

// Asks an object for an interface (nullptr when it does not offer it, or for nil).
// dynamic_cast across the hierarchy is slow, and readers ask every object they make: for one
// class of object (and one place of the object's TObject in it) the interface is always at the
// same place, so the answers for the classes met last are kept per thread and interface.
template <class I>
I* Supports(TObject* obj) {
    if (!obj) return nullptr;
    struct TAnswer {
        const std::type_info* Type = nullptr;
        std::ptrdiff_t Top = 0; // where obj lies in the whole object
        std::ptrdiff_t Offset = 0;
        bool Offered = false;
    };
    constexpr std::size_t answerSlots = 8;
    thread_local TAnswer answers[answerSlots];
    const std::type_info* type = &typeid(*obj);
    auto* base = reinterpret_cast<char*>(obj);
    const std::ptrdiff_t top = base - static_cast<char*>(dynamic_cast<void*>(obj));
    TAnswer& answer = answers[(reinterpret_cast<std::uintptr_t>(type) >> 4) % answerSlots];
    if (answer.Type == type && answer.Top == top)
        return answer.Offered ? reinterpret_cast<I*>(base + answer.Offset) : nullptr;
    I* found = dynamic_cast<I*>(obj);
    answer = TAnswer{type, top, found ? reinterpret_cast<char*>(found) - base : 0, found != nullptr};
    return found;
}

// The base of objects that offer interfaces without counting references: an interface obtained
// from it never keeps it alive and never frees it.
class TSimpleInterfaceObject : public TObject {
public:
    static constexpr long S_OK = 0;
    static constexpr long E_NOINTERFACE = static_cast<long>(0x80004002L);
    // 0 and the interface when the object implements I, otherwise E_NOINTERFACE and nil.
    template <class I>
    long QueryInterface(I*& out) {
        out = dynamic_cast<I*>(static_cast<TObject*>(this));
        return out ? S_OK : E_NOINTERFACE;
    }
    int _AddRef() { return -1; }
    int _Release() { return -1; }
};

// ---------------------------------------------------------------------------------------------
// Interfaces of model objects (none counts references; never delete through them)

class IOwnedObject {
public:
    virtual TObject* GetOwner() = 0;

protected:
    ~IOwnedObject() = default;
};

class IIncludedObjects {
public:
    // The object's included sub-objects as a list (see TBaseObject::GetIncluded).
    virtual TBaseList* GetIncluded() = 0;

protected:
    ~IIncludedObjects() = default;
};

class IObjectID {
public:
    virtual std::uint32_t GetID() = 0;
    // The object with that ID among this object and what it includes or lists; nil when none.
    virtual TObject* FindByID(std::uint32_t id) = 0;

protected:
    ~IObjectID() = default;
};

class IChangeFlags {
public:
    virtual std::uint32_t GetFlags() = 0;
    virtual void Change(std::uint32_t bits) = 0;
    virtual IChangeFlags* MaskFlags(std::uint32_t mask) = 0;

protected:
    ~IChangeFlags() = default;
};

// Scene objects, values, catalogue items, materials and others give their display name.
class INamedObject {
public:
    virtual std::string GetName() = 0;

protected:
    ~INamedObject() = default;
};

// ---------------------------------------------------------------------------------------------
// Change flags

constexpr std::uint32_t cfChanged = 1;      // changed in the current undo step
constexpr std::uint32_t cfChildChanged = 2; // a descendant changed
constexpr std::uint32_t cfCreated = 4;      // created in the current step
constexpr std::uint32_t cfDestroyed = 8;    // destroyed / being destroyed
constexpr std::uint32_t cfMoved = 16;       // moved to another place in the tree
constexpr std::uint32_t cfPropagated = 32;  // propagated mark
constexpr std::uint32_t cfModified = 64;    // modified since the last save
constexpr std::uint32_t cfStepMask = 31;    // bits 1 to 16: the current undo step
constexpr std::uint32_t cfKeepMask = ~31u;  // every bit from 32 up: what survives a write
constexpr std::uint32_t cfMarks = 96;       // 32 and 64

// IDs below this are fixed IDs.
constexpr std::uint32_t FirstAutomaticID = 1000;

// ---------------------------------------------------------------------------------------------
// Destroy notifications: a routine bound to an object, matched by the routine alone.

using TNotifyRoutine = void (*)(void* self, TBaseObject* sender);

struct TNotifyEvent {
    TNotifyRoutine Routine = nullptr;
    void* Self = nullptr;

    void operator()(TBaseObject* sender) const { Routine(Self, sender); }
    explicit operator bool() const { return Routine != nullptr; }
};

namespace detail {
// The class that declares a handler method.
template <class M>
struct MethodClass;
template <class R, class C, class A>
struct MethodClass<R (C::*)(A)> {
    using type = C;
};
template <class R, class C, class A>
struct MethodClass<R (C::*)(A) noexcept> {
    using type = C;
};

// One routine per method: the thunk depends on the method alone, never on the static type of the
// pointer a handler was made from (else one method gave two routines that never matched).
template <auto Method>
void NotifyThunk(void* self, TBaseObject* sender) {
    using C = typename MethodClass<decltype(Method)>::type;
    (static_cast<C*>(self)->*Method)(sender);
}
} // namespace detail

// A handler calling `self->Method(sender)`: MakeNotifyEvent<&TFoo::OnDestroyed>(this). Every
// handler made from the same method has the same routine, whatever object it is bound to.
template <auto Method, class C>
TNotifyEvent MakeNotifyEvent(C* self) {
    using M = typename detail::MethodClass<decltype(Method)>::type;
    static_assert(std::is_base_of_v<M, C>, "the handler's object has the handler's method");
    return TNotifyEvent{&detail::NotifyThunk<Method>, static_cast<void*>(static_cast<M*>(self))};
}

// ---------------------------------------------------------------------------------------------
// The model object

class TBaseObject : public TSimpleInterfaceObject,
                    public IOwnedObject,
                    public IIncludedObjects,
                    public IObjectID,
                    public IChangeFlags {
public:
    // Fields, in their documented order. Code outside the object model reads them freely; write
    // Owner only through SetOwner, and ID through SetID.
    bool NoID = false;                          // made by CreateWithID with ID 0: never tracked
    TObjectsList* Links = nullptr;              // objects linked to this one (owned, may be absent)
    TNotificationList* Notifications = nullptr; // destroy handlers (owned, may be absent)
    TWeakRefList* WeakRefs = nullptr;           // weak-reference holder (made on first request)
    std::uint32_t ID = 0;                       // 0 = none
    TObject* Owner = nullptr;                   // any object, may be nil
    std::uint32_t Flags = 0;                    // change flags (cf* above)
    bool Tracked = false;                       // takes part in IDs, creation flags, the journal
    bool FixedID = false;                       // made by CreateWithID with an ID below 1000
    bool GlobalIDs = false;                     // always draws an automatic ID (set in InitTracking)
    TIncludedObjectsList* Included = nullptr;   // addresses of included sub-object fields

    TBaseObject() = default;
    ~TBaseObject() override;

    // Makes a T under `owner` through the virtual constructor. Extra arguments go to T's C++
    // constructor (which runs first and only sets fields). On an exception from Create the object
    // is freed again and the exception goes on.
    template <class T, class... Args>
    static T* New(TObject* owner, Args&&... args) {
        (void)ClassOf<T>();
        T* obj = new T(std::forward<Args>(args)...);
        Construct(obj, owner);
        return obj;
    }

    // Makes a T with a given ID: ID 0 gives an untracked object; an ID below 1000 is a fixed ID.
    template <class T, class... Args>
    static T* CreateWithID(TObject* owner, std::uint32_t id, Args&&... args) {
        (void)ClassOf<T>();
        T* obj = new T(std::forward<Args>(args)...);
        obj->PrepareID(id);
        Construct(obj, owner);
        return obj;
    }

    // --- virtual operations, in slot order

    // 0. First step of construction: sets Tracked. Never-tracked classes call the base, then clear
    //    Tracked; classes with GlobalIDs set that flag here.
    virtual void InitTracking(TObject* owner);
    // 1. Called on every linked object while `other` is destroyed: breaks the link with it.
    //    Overrides drop their own references to `other` first, then call the base.
    virtual void Unlink(TBaseObject* other);
    // 2. Runs during Create after the owner is stored (classes Include their fields here).
    virtual void AfterCreate() {}
    // 3. Runs after SetOwner moved the object.
    virtual void OwnerChanged() {}
    // 4. The virtual constructor. Overrides call the base first and then make their sub-objects.
    virtual void Create(TObject* owner);
    // 5. Subclasses copy their state, then call the base, which journals the object and sets 1.
    virtual void Assign(TBaseObject* source);
    // 6. A command with its parameters; the base does nothing.
    virtual void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params);
    // 7. The included list (nil when absent); lists answer themselves when they include nothing.
    TBaseList* GetIncluded() override;
    // 8. This object when the ID is its own, else the included objects' answer; nil.
    TObject* FindByID(std::uint32_t id) override;
    // 9. Diagnostic dump: one line DescribeObject(this, indent), then the included objects with two
    //    more blanks.
    virtual void Dump(TTextFile* writer, const std::string& indent);

    void Destroy() override;
    TBaseObject* AsBaseObject() override { return this; }
    IWeakRefsHolder* QueryWeakRefsHolder() override;

    // --- links

    // Makes a mutual link; returns B's index in A's Links.
    static int Link(TBaseObject* a, TBaseObject* b);
    // Removes the link on both sides.
    static void BreakLink(TBaseObject* a, TBaseObject* b);
    // Removes B from A's Links only; frees A's list when it becomes empty.
    static void RemoveLinkTo(TBaseObject* a, TBaseObject* b);

    // --- destroy notifications (called with the dying object, in the order of registration)

    // Adds the handler unless one with the same routine is registered already.
    void AddNotification(TNotifyEvent handler);
    // Removes the most recently added handler with the same routine.
    void RemoveNotification(TNotifyEvent handler);

    // --- included sub-objects

    // Registers the addresses of sub-object fields (pointers to TObject descendants). Each use
    // reads what the field holds then; a field holding nil is skipped. The entries are appended
    // from the last argument to the first.
    template <class... T>
    void Include(T*&... fields) {
        static_assert((std::is_base_of_v<TObject, T> && ...), "included fields hold objects");
        ReserveIncluded(static_cast<int>(sizeof...(T)));
        IncludeInReverse(fields...);
    }

    // --- owner

    // Moves the object under another owner: false when it is the owner already. Leaves an owning
    // list (extracted, not freed) and joins a new owning list (appended).
    bool SetOwner(TObject* newOwner);
    // The same as a setter taking a variable (deferred reference assignment uses it). An object
    // its owner includes stays where it is, whatever a file names: it lives and dies with the
    // owner's field.
    void SetOwnerFromRef(TObject*& obj) {
        if (!IsIncludedByOwner()) SetOwner(obj);
    }
    // Whether the owner (a model object) holds the object in one of its included fields.
    bool IsIncludedByOwner() const;
    TObject* GetOwner() override { return Owner; }
    // The owner when it is a model object, else nil.
    TBaseObject* BaseOwner() const { return Owner ? Owner->AsBaseObject() : nullptr; }

    // --- flags and ID

    std::uint32_t GetFlags() override { return Flags; }
    // 1. When Flags lacks any of bits: adds them, and the model-object owner gets Change(2).
    // 2. Every call: when Flags holds any bit but 32 and 64, adds 96 and the owner gets Change(96).
    // So every ancestor ends with 2, 32, 64. Propagation does not look at Tracked.
    void Change(std::uint32_t bits) override;
    // Flags := Flags and mask; nothing propagates.
    TBaseObject* MaskFlags(std::uint32_t mask) override {
        Flags &= mask;
        return this;
    }
    std::uint32_t GetID() override { return ID; }
    // Stores an ID unchanged (FixedID is not recomputed).
    void SetID(std::uint32_t id) { ID = id; }

    // The object's IWeakRefsHolder, made on first request.
    IWeakRefsHolder* GetWeakRefsHolder();

    // --- copies

    // nil source: frees target and sets it to nil; otherwise creates target through source's class
    // under owner when it is nil, then target->Assign(source).
    template <class T>
    static void CloneInto(TBaseObject* source, T*& target, TObject* owner) {
        TBaseObject* t = target;
        CloneIntoBase(source, t, owner);
        target = static_cast<T*>(t);
    }
    static void CloneIntoBase(TBaseObject* source, TBaseObject*& target, TObject* owner);

    // The largest fixed ID (up to 1000, not below obj's own ID) among obj and what its included
    // fields hold now, recursively; obj's own ID otherwise. A new child of a fixed-ID owner that is
    // not a list gets NextFixedID(owner) + 1.
    static std::uint32_t NextFixedID(TBaseObject* obj);

    // Runs the virtual constructor on a fresh instance; frees it again on an exception.
    static void Construct(TBaseObject* obj, TObject* owner);

private:
    void PrepareID(std::uint32_t id) {
        ID = id;
        FixedID = id < FirstAutomaticID;
        NoID = id == 0;
    }
    void IncludeInReverse() {}
    template <class T, class... Rest>
    void IncludeInReverse(T*& first, Rest*&... rest) {
        IncludeInReverse(rest...);
        IncludeField(static_cast<void*>(&first), &ReadField<T>);
    }
    template <class T>
    static TObject* ReadField(void* address) {
        return *static_cast<T**>(address);
    }
    void IncludeField(void* address, TObject* (*reader)(void*));
    // Room in the included list for n more fields (every object of a class includes the same few).
    void ReserveIncluded(int n);
    bool destroyed_ = false;
    // The object's place in the table of the load ID maps: a slot and the table's generation, 0
    // when no map of a running load holds the object. Its destruction clears the slot, so no map
    // hands it out afterwards, and nothing is registered per object.
    std::uint32_t idMapSlot_ = 0;
    std::uint32_t idMapGeneration_ = 0;
    friend void FreeObject(TObject* obj);
    friend class TIdentor;
    friend void detail::ObjectLeavesIDMaps(TBaseObject* obj);

protected:
    // Marks the start of the destruction and clears the weak references; false when it had
    // started already. C++ destructors use it when an object was deleted without FreeObject.
    bool StartDestruction();
};

// A model object that is never tracked (auxiliary records: compute records, history events and
// the like).
class TSimpleObject : public TBaseObject {
public:
    void InitTracking(TObject* owner) override;
};

// The next automatic ID: the counter starts at 1000, so the first one is 1001.
std::uint32_t AllocateObjectID();
// The counter (the last ID handed out) and its setter, for the cluster files that store it.
std::uint32_t CurrentObjectID();
void SetCurrentObjectID(std::uint32_t value);
// Raises the counter to `value` when that is larger. A value above MaxRaisedObjectID comes only
// from a damaged file and is ignored, so that automatic IDs never wrap onto IDs in use.
constexpr std::uint32_t MaxRaisedObjectID = 0x7F000000u;
void RaiseObjectID(std::uint32_t value);

// Diagnostic text: prefix + "NULL" for nil; else prefix + class name, " (ID=0x%.4Xh)" when the
// object offers IObjectID with an ID other than 0, and a blank and its name when it offers
// INamedObject.
std::string DescribeObject(TObject* obj, const std::string& prefix);

// Sets the x87 precision control to extended (64-bit mantissa); returns the previous precision
// control (0 single, 2 double, 3 extended; the field's value).
unsigned SetFullFpuPrecision();

namespace detail {
// Writes one line of an object dump through the dump writer.
void DumpLine(TTextFile* writer, const std::string& text);

template <class T>
TBaseObject* FactoryOf(TObject* owner, bool withID, std::uint32_t id) {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        return withID ? TBaseObject::CreateWithID<T>(owner, id) : TBaseObject::New<T>(owner);
    } else {
        (void)owner, (void)withID, (void)id;
        return nullptr;
    }
}
} // namespace detail

} // namespace foundation
