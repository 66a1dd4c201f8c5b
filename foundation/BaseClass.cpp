#include "foundation/BaseClass.h"

#include "foundation/BaseLists.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/TextFile.h"
#include "foundation/WeakRefs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

namespace foundation {

// ---------------------------------------------------------------------------------------------
// Class names and class references

namespace {

std::mutex& ClassMutex() {
    static std::mutex m;
    return m;
}

std::unordered_map<std::type_index, std::string>& NameCache() {
    static std::unordered_map<std::type_index, std::string> cache;
    return cache;
}

std::unordered_map<std::type_index, const TBaseClass*>& ClassTable() {
    static std::unordered_map<std::type_index, const TBaseClass*> table;
    return table;
}

std::string Demangle(const std::type_info& type) {
    int status = 0;
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string full = (status == 0 && raw) ? raw : type.name();
    std::free(raw);
    // Strip the namespaces of the class itself (not those inside template arguments).
    std::size_t end = full.find('<');
    std::size_t cut = full.rfind("::", end == std::string::npos ? std::string::npos : end);
    if (cut != std::string::npos && (end == std::string::npos || cut < end)) full.erase(0, cut + 2);
    return full;
}

std::string ClassNameOfLocked(const std::type_info& type) {
    std::lock_guard<std::mutex> lock(ClassMutex());
    auto& cache = NameCache();
    auto it = cache.find(type);
    if (it != cache.end()) return it->second;
    return cache.emplace(type, Demangle(type)).first->second;
}

} // namespace

std::string ClassNameOf(const std::type_info& type) {
    // Writers and loads ask for the names of the same few classes over and over: the names asked
    // last are kept per thread, without the lock.
    struct TName {
        const std::type_info* Type = nullptr;
        std::string Name;
    };
    constexpr std::size_t cacheSlots = 16;
    thread_local TName recent[cacheSlots];
    TName& slot = recent[(reinterpret_cast<std::uintptr_t>(&type) >> 4) % cacheSlots];
    if (slot.Type == &type) return slot.Name;
    slot.Name = ClassNameOfLocked(type);
    slot.Type = &type;
    return slot.Name;
}

namespace {
bool WalkInheritsFrom(const std::type_info& derived, const std::type_info& base);
}

bool TypeInheritsFrom(const std::type_info& derived, const std::type_info& base) {
    if (&derived == &base) return true;
    // Readers ask about the same few pairs of classes for every object they make, and walking the
    // type descriptions is slow: the answers for the pairs asked last are kept per thread (a type
    // description stays where it is for the whole run).
    struct TAnswer {
        const std::type_info* Derived = nullptr;
        const std::type_info* Base = nullptr;
        bool Inherits = false;
    };
    constexpr std::size_t cacheSlots = 64;
    thread_local TAnswer answers[cacheSlots];
    const auto key =
        reinterpret_cast<std::uintptr_t>(&derived) ^ (reinterpret_cast<std::uintptr_t>(&base) >> 4);
    TAnswer& slot = answers[(key >> 4) % cacheSlots];
    if (slot.Derived == &derived && slot.Base == &base) return slot.Inherits;
    const bool inherits = WalkInheritsFrom(derived, base);
    slot = TAnswer{&derived, &base, inherits};
    return inherits;
}

namespace {
bool WalkInheritsFrom(const std::type_info& derived, const std::type_info& base) {
    if (derived == base) return true;
    if (auto* si = dynamic_cast<const abi::__si_class_type_info*>(&derived))
        return WalkInheritsFrom(*si->__base_type, base);
    if (auto* vmi = dynamic_cast<const abi::__vmi_class_type_info*>(&derived)) {
        for (unsigned i = 0; i < vmi->__base_count; ++i) {
            const auto& info = vmi->__base_info[i];
            if ((info.__offset_flags & abi::__base_class_type_info::__public_mask) &&
                WalkInheritsFrom(*info.__base_type, base))
                return true;
        }
    }
    return false;
}
} // namespace

bool IsInstanceOf(const TObject* obj, const std::type_info& cls) {
    return obj && TypeInheritsFrom(typeid(*obj), cls);
}

TBaseClass::TBaseClass(const std::type_info& type, TFactory factory)
    : type_(&type), name_(ClassNameOf(type)), factory_(factory) {}

TBaseObject* TBaseClass::Create(TObject* owner) const {
    if (!factory_) throw Exception("Class " + name_ + " can't be created by its class reference");
    return factory_(owner, false, 0);
}

TBaseObject* TBaseClass::CreateWithID(TObject* owner, std::uint32_t id) const {
    if (!factory_) throw Exception("Class " + name_ + " can't be created by its class reference");
    return factory_(owner, true, id);
}

void detail::NoteClass(const TBaseClass& cls) {
    std::lock_guard<std::mutex> lock(ClassMutex());
    ClassTable().emplace(cls.Type(), &cls);
}

const TBaseClass* ClassOfObject(const TObject* obj) {
    if (!obj) return nullptr;
    std::lock_guard<std::mutex> lock(ClassMutex());
    auto& table = ClassTable();
    auto it = table.find(typeid(*obj));
    return it == table.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// TObject

IWeakRefsHolder* TObject::QueryWeakRefsHolder() {
    return dynamic_cast<IWeakRefsHolder*>(this);
}

namespace {

// Destruction of deep trees without deep recursion: an object freed this many frees deep inside
// another destruction waits, and the outermost FreeObject destroys the waiting objects one after
// another (each again at most this deep). Until that call returns, no object it destroyed is
// deleted once one waited (a waiting object may still look at its owner), so to every caller a
// free is complete when FreeObject returns, whatever the depth of the tree.
constexpr int MaxFreeNesting = 64;
thread_local int freeNesting = 0;
thread_local std::vector<TObject*>* waitingDestroy = nullptr;
thread_local std::vector<TObject*>* waitingDelete = nullptr;
// While a TRetiredMemory frees: where the deletes go.
thread_local std::vector<TObject*>* keptMemory = nullptr;

void DeleteFreed(TObject* obj) {
    if (keptMemory)
        keptMemory->push_back(obj);
    else
        delete obj;
}

} // namespace

void FreeObject(TObject* obj) {
    if (!obj) return;
    if (TBaseObject* b = obj->AsBaseObject()) {
        if (!b->StartDestruction()) return; // freed again from inside its own destruction
    }
    if (freeNesting >= MaxFreeNesting && waitingDestroy) {
        waitingDestroy->push_back(obj);
        return;
    }
    if (freeNesting > 0) {
        ++freeNesting;
        obj->Destroy();
        --freeNesting;
        if (!waitingDestroy->empty() || !waitingDelete->empty())
            waitingDelete->push_back(obj);
        else
            DeleteFreed(obj);
        return;
    }
    // The outermost free.
    std::vector<TObject*> destroyLater;
    std::vector<TObject*> deleteLater;
    waitingDestroy = &destroyLater;
    waitingDelete = &deleteLater;
    freeNesting = 1;
    struct TEnd {
        // Also when a destructor raises: the next free starts afresh.
        ~TEnd() {
            freeNesting = 0;
            waitingDestroy = nullptr;
            waitingDelete = nullptr;
        }
    };
    {
        TEnd end;
        obj->Destroy();
        while (!destroyLater.empty()) {
            TObject* next = destroyLater.back();
            destroyLater.pop_back();
            next->Destroy();
            deleteLater.push_back(next);
        }
    }
    // Whatever a destructor frees now is an outermost free of its own.
    for (TObject* o : deleteLater)
        DeleteFreed(o);
    DeleteFreed(obj);
}

void TRetiredMemory::FreeKeepingMemory(TObject* obj) {
    if (!obj) return;
    std::vector<TObject*>* outer = keptMemory;
    keptMemory = &objects_;
    struct TEnd {
        std::vector<TObject*>* Outer;
        ~TEnd() { keptMemory = Outer; }
    } end{outer};
    FreeObject(obj);
}

void TRetiredMemory::Release() {
    // The destructors free nothing of the model (the objects were destroyed): a delete that
    // frees memory only.
    std::vector<TObject*> objects;
    objects.swap(objects_);
    for (TObject* o : objects)
        delete o;
}

// ---------------------------------------------------------------------------------------------
// Object IDs

namespace {
std::uint32_t objectIDCounter = FirstAutomaticID;
}

std::uint32_t AllocateObjectID() {
    return ++objectIDCounter;
}
std::uint32_t CurrentObjectID() {
    return objectIDCounter;
}
void SetCurrentObjectID(std::uint32_t value) {
    objectIDCounter = value;
}
void RaiseObjectID(std::uint32_t value) {
    // A counter read from a damaged file can claim nearly every ID; taking it would make the
    // following automatic IDs run past the signed range the files store and wrap onto IDs in use.
    if (value > MaxRaisedObjectID) return;
    if (value > objectIDCounter) objectIDCounter = value;
}

// ---------------------------------------------------------------------------------------------
// TBaseObject

bool TBaseObject::StartDestruction() {
    if (destroyed_) return false;
    destroyed_ = true;
    if (idMapGeneration_ != 0) detail::ObjectLeavesIDMaps(this);
    // Weak references go nil before anything of the object is torn down; a thread holding a
    // reference's lock finishes with the object first.
    if (WeakRefs) WeakRefs->ClearAll();
    return true;
}

TBaseObject::~TBaseObject() {
    // Deleted without FreeObject: still break the links and call the handlers.
    if (StartDestruction()) TBaseObject::Destroy();
    if (WeakRefs) {
        TWeakRefList* holder = WeakRefs;
        WeakRefs = nullptr;
        holder->Release();
    }
}

void TBaseObject::Construct(TBaseObject* obj, TObject* owner) {
    try {
        obj->Create(owner);
    } catch (...) {
        FreeObject(obj);
        throw;
    }
}

void TBaseObject::InitTracking(TObject*) {
    Tracked = true;
}

void TBaseObject::Unlink(TBaseObject* other) {
    if (other) BreakLink(this, other);
}

void TBaseObject::Create(TObject* owner) {
    InitTracking(owner);
    TBaseObject* baseOwner = owner ? owner->AsBaseObject() : nullptr;
    if (NoID || (ID == 0 && baseOwner && !baseOwner->Tracked)) Tracked = false;
    Owner = owner;
    AfterCreate();
    if (!Tracked) return;
    if (ID == 0) {
        // A derived ID stays a fixed ID: where it would reach 1000 (the first automatic ID
        // follows it), the child draws an automatic ID instead.
        std::uint32_t derived = 0;
        if (!GlobalIDs && baseOwner && baseOwner->FixedID && !owner->AsBaseList())
            derived = NextFixedID(baseOwner) + 1;
        if (derived != 0 && derived < FirstAutomaticID)
            ID = derived;
        else if (baseOwner || Supports<IIncludedObjects>(owner))
            ID = AllocateObjectID();
        else {
            Tracked = false;
            return;
        }
    }
    Change(cfChanged | cfChildChanged | cfCreated);
}

std::uint32_t TBaseObject::NextFixedID(TBaseObject* obj) {
    std::uint32_t best = 0;
    if (TIncludedObjectsList* inc = obj->Included) {
        for (int i = 0; i < inc->Count; ++i) {
            TObject* x = inc->ObjectAt(i);
            TBaseObject* bx = x ? x->AsBaseObject() : nullptr;
            if (!bx) continue;
            // An automatic ID never enters the derivation: taking it as the largest would hide
            // the fixed IDs beside it, and the new child would repeat one of them.
            std::uint32_t m = NextFixedID(bx);
            if (m <= FirstAutomaticID && m > best) best = m;
        }
    }
    return best >= obj->ID ? best : obj->ID;
}

void TBaseObject::Assign(TBaseObject*) {
    JournalChanged(this);
    Change(cfChanged);
}

void TBaseObject::ExecuteCommand(std::uint8_t, TCommandParamsBase*) {}

TBaseList* TBaseObject::GetIncluded() {
    return Included;
}

TObject* TBaseObject::FindByID(std::uint32_t id) {
    if (id == ID) return this;
    return Included ? Included->FindByID(id) : nullptr;
}

void detail::DumpLine(TTextFile* writer, const std::string& text) {
    WriteDumpLine(writer, text);
}

void TBaseObject::Dump(TTextFile* writer, const std::string& indent) {
    detail::DumpLine(writer, DescribeObject(this, indent));
    if (Included) Included->Dump(writer, indent + "  ");
}

void TBaseObject::Destroy() {
    if (Tracked) Flags |= cfDestroyed;
    while (Links && Links->Count > 0) {
        TObject* last = Links->Last();
        int before = Links->Count;
        TBaseObject* other = last ? last->AsBaseObject() : nullptr;
        if (other) other->Unlink(this);
        // An Unlink override that forgot the base operation must not hang the destruction.
        if (Links && Links->Count == before && Links->Last() == last) {
            if (other)
                BreakLink(this, other);
            else
                Links->ExtractAt(Links->Count - 1);
        }
    }
    FreeAndNil(Links);
    // Handlers may add or remove handlers of the dying object: the list is taken out first.
    TNotificationList* handlers = Notifications;
    Notifications = nullptr;
    TNotificationList::NotifyAll(handlers, this);
    FreeObject(handlers);
    FreeAndNil(Notifications);
    FreeAndNil(Included);
    Owner = nullptr;
}

IWeakRefsHolder* TBaseObject::QueryWeakRefsHolder() {
    return GetWeakRefsHolder();
}

IWeakRefsHolder* TBaseObject::GetWeakRefsHolder() {
    if (!WeakRefs) {
        WeakRefs = new TWeakRefList();
        WeakRefs->AddRef();
    }
    return WeakRefs;
}

int TBaseObject::Link(TBaseObject* a, TBaseObject* b) {
    if (!a->Links) a->Links = CreateWithID<TObjectsList>(a, 0);
    int index = a->Links->IndexOf(b);
    if (index >= 0) return index;
    index = a->Links->Add(b);
    Link(b, a);
    return index;
}

void TBaseObject::BreakLink(TBaseObject* a, TBaseObject* b) {
    RemoveLinkTo(a, b);
    RemoveLinkTo(b, a);
}

void TBaseObject::RemoveLinkTo(TBaseObject* a, TBaseObject* b) {
    if (!a->Links) return;
    a->Links->Remove(b);
    if (a->Links->Count == 0) FreeAndNil(a->Links);
}

void TBaseObject::AddNotification(TNotifyEvent handler) {
    if (!Notifications) Notifications = CreateWithID<TNotificationList>(this, 0);
    Notifications->AddUnique(handler);
}

void TBaseObject::RemoveNotification(TNotifyEvent handler) {
    if (!Notifications) return;
    int index = Notifications->IndexOfMethod(handler);
    if (index >= 0) Notifications->Delete(index);
    if (Notifications->Count == 0) FreeAndNil(Notifications);
}

void TBaseObject::IncludeField(void* address, TObject* (*reader)(void*)) {
    if (!Included) Included = New<TIncludedObjectsList>(this);
    Included->AddField(address, reader);
}

void TBaseObject::ReserveIncluded(int n) {
    if (!Included) Included = New<TIncludedObjectsList>(this);
    if (Included->Capacity < Included->Count + n) Included->SetCapacity(Included->Count + n);
}

bool TBaseObject::IsIncludedByOwner() const {
    TBaseObject* owner = BaseOwner();
    if (!owner || !owner->Included) return false;
    for (int i = 0; i < owner->Included->Count; ++i)
        if (owner->Included->ObjectAt(i) == this) return true;
    return false;
}

bool TBaseObject::SetOwner(TObject* newOwner) {
    if (newOwner == Owner) return false;
    JournalChanged(this);
    TObject* oldOwner = Owner;
    Owner = newOwner;
    if (TBaseList* oldList = oldOwner ? oldOwner->AsBaseList() : nullptr) oldList->Extract(this);
    if (TBaseList* newList = newOwner ? newOwner->AsBaseList() : nullptr) {
        newList->Add(this);
        newList->Change(cfChanged | cfChildChanged);
    }
    OwnerChanged();
    return true;
}

void TBaseObject::Change(std::uint32_t bits) {
    // Each object hands its owner "child changed" when it gained a bit, and the marks when it
    // holds a bit other than the marks. Walked upwards without recursion, and only as far as an
    // owner gains something: above an owner that already held all it was handed, every owner holds
    // it too (deep trees make objects under long chains of owners).
    TBaseObject* obj = this;
    std::uint32_t incoming = bits;
    while (obj && incoming) {
        const std::uint32_t before = obj->Flags;
        std::uint32_t up = 0;
        // An owner is handed "child changed" before the marks: the marks then never count as new.
        const std::uint32_t asked = obj != this && (incoming & cfChildChanged) ? cfChildChanged : incoming;
        if ((before & asked) != asked) up |= cfChildChanged;
        obj->Flags |= incoming;
        // A flag of the step the object gains enters it in its owning list's record of changed children.
        if ((obj->Flags & ~before & cfStepMask) && obj->Owner)
            if (TBaseList* list = obj->Owner->AsBaseList()) list->NoteChangedItem(obj);
        if (obj->Flags & ~cfMarks) {
            obj->Flags |= cfMarks;
            up |= cfMarks;
        }
        TBaseObject* owner = obj->BaseOwner();
        if (obj != this && obj->Flags == before) break;
        obj = owner;
        incoming = up;
    }
}

void TBaseObject::CloneIntoBase(TBaseObject* source, TBaseObject*& target, TObject* owner) {
    if (!source) {
        FreeAndNil(target);
        return;
    }
    if (!target) {
        const TBaseClass* cls = ClassOfObject(source);
        if (!cls || !cls->CanCreate())
            throw Exception("Class " + source->ClassName() + " can't be created by its class reference");
        target = cls->Create(owner);
    }
    target->Assign(source);
}

void TSimpleObject::InitTracking(TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

// ---------------------------------------------------------------------------------------------
// Free functions

std::string DescribeObject(TObject* obj, const std::string& prefix) {
    if (!obj) return prefix + "NULL";
    std::string text = prefix + obj->ClassName();
    if (auto* withID = dynamic_cast<IObjectID*>(obj)) {
        std::uint32_t id = withID->GetID();
        if (id != 0) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " (ID=0x%.4Xh)", static_cast<unsigned>(id));
            text += buf;
        }
    }
    if (auto* named = dynamic_cast<INamedObject*>(obj)) {
        text += ' ';
        text += named->GetName();
    }
    return text;
}

unsigned SetFullFpuPrecision() {
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t cw;
    _FPU_GETCW(cw);
    unsigned previous = (cw & 0x300u) >> 8;
    cw = static_cast<fpu_control_t>((cw & ~0x300u) | _FPU_EXTENDED);
    _FPU_SETCW(cw);
    return previous;
#else
    return 3;
#endif
}

} // namespace foundation
