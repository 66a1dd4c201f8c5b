/*
 * Keeps non-owning references to objects and empties them when the target goes away. A reference
 * registers with the holder its target supplies, and the holder calls back ClearTarget on each
 * registered reference when it is cleared. Each reference guards its target pointer with its own
 * recursive mutex, so clearing waits while another thread is between Lock and Unlock.
 */
#include "foundation/WeakRefs.h"

#include "foundation/Exceptions.h"

#include <algorithm>

namespace foundation {

// ---------------------------------------------------------------------------------------------
// TWeakRefList

TWeakRefList::~TWeakRefList() {
    ClearAll();
}

void TWeakRefList::AddWeakRef(IWeakRef* ref) {
    refs_.push_back(ref);
}

void TWeakRefList::RemoveWeakRef(IWeakRef* ref) {
    auto it = std::find(refs_.begin(), refs_.end(), ref);
    if (it != refs_.end()) refs_.erase(it);
}

void TWeakRefList::ClearAll() {
    // The list is emptied before the callbacks run, so a reference that registers or unregisters
    // meanwhile cannot disturb the loop.
    std::vector<IWeakRef*> refs;
    refs.swap(refs_);
    for (IWeakRef* ref : refs)
        ref->ClearTarget();
}

int TWeakRefList::Release() {
    // The count is kept in a local because the member is gone after delete this.
    int left = --count_;
    if (left == 0) delete this;
    return left;
}

// ---------------------------------------------------------------------------------------------
// TThreadSafeWeakRef

TThreadSafeWeakRef::TThreadSafeWeakRef(TObject* target) {
    Attach(target);
}

std::unique_ptr<TThreadSafeWeakRef> TThreadSafeWeakRef::CreateCopy(TThreadSafeWeakRef& other) {
    auto copy = std::make_unique<TThreadSafeWeakRef>();
    copy->AssignFrom(other);
    return copy;
}

TThreadSafeWeakRef::~TThreadSafeWeakRef() {
    Detach();
}

void TThreadSafeWeakRef::Attach(TObject* obj) {
    if (!obj) throw Exception("Can't create weak ref to NIL");
    // Both checks come before any change, so a refused object leaves the old target attached.
    IWeakRefsHolder* holder = obj->QueryWeakRefsHolder();
    if (!holder)
        throw Exception(obj->ClassName() +
                        " doesn't support IWeakRefsHolder interface. Can't create weak ref");
    // Attaching a reference that still points elsewhere first leaves the old target: its holder
    // must not keep this reference registered after the reference moved on or died.
    if (obj == Get()) return;
    Detach();
    holder->AddWeakRef(this);
    std::lock_guard<std::recursive_mutex> lock(guard_);
    Target = obj;
}

void TThreadSafeWeakRef::Detach() {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    if (!Target) return;
    if (IWeakRefsHolder* holder = Target->QueryWeakRefsHolder()) holder->RemoveWeakRef(this);
    Target = nullptr;
}

void TThreadSafeWeakRef::SetTarget(TObject* obj) {
    Detach();
    if (obj)
        Attach(obj);
    else
        ClearTarget();
}

void TThreadSafeWeakRef::AssignFrom(TThreadSafeWeakRef& other) {
    if (&other == this) return;
    // Holding the other reference's lock keeps its target from being cleared until this one has
    // registered with it.
    TWeakRefLock lock(other);
    SetTarget(lock.Target());
}

void TThreadSafeWeakRef::ClearTarget() {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    Target = nullptr;
}

TObject* TThreadSafeWeakRef::Lock() {
    // The mutex stays locked on return, even for nil, so the same thread must call Unlock once per
    // Lock.
    guard_.lock();
    return Target;
}

void TThreadSafeWeakRef::Unlock() {
    guard_.unlock();
}

bool TThreadSafeWeakRef::Expired() {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    return Target == nullptr;
}

TObject* TThreadSafeWeakRef::Get() {
    std::lock_guard<std::recursive_mutex> lock(guard_);
    return Target;
}

// ---------------------------------------------------------------------------------------------
// TListOfWeakRefs

void TListOfWeakRefs::AddWeakRef(TListOfWeakRefs& list, TObject* obj) {
    list.refs_.push_back(std::make_unique<TThreadSafeWeakRef>(obj));
}

void TListOfWeakRefs::Pack() {
    // Going backwards keeps unvisited indexes valid: erasing index 1 of 3 moves only the entry
    // from 2, already checked.
    for (int i = Count() - 1; i >= 0; --i)
        if (refs_[static_cast<std::size_t>(i)]->Expired()) refs_.erase(refs_.begin() + i);
}

// ---------------------------------------------------------------------------------------------

bool SameWeakTarget(TObject* a, TObject* b) {
    IWeakRef* refA = Supports<IWeakRef>(a);
    IWeakRef* refB = Supports<IWeakRef>(b);
    // An expired reference yields nil, so two expired references compare equal.
    TObject* targetA = refA ? refA->Lock() : a;
    TObject* targetB = refB ? refB->Lock() : b;
    bool same = targetA == targetB;
    if (refA) refA->Unlock();
    if (refB) refB->Unlock();
    return same;
}

} // namespace foundation
