#pragma once
// Weak references: watch an object without owning it or keeping it alive. When the target dies,
// every weak reference to it reads nil from then on.
//
// A target offers IWeakRefsHolder (every TBaseObject does, through a TWeakRefList made on first
// request). A TThreadSafeWeakRef registers itself with its target's holder; the holder clears every
// registered reference when the target is destroyed. Each reference has a lock: Lock() returns the
// target and keeps it from being cleared until Unlock(). A model object clears its weak references
// first thing when it is freed, so a thread that got the target under Lock() may use it until
// Unlock(): the destruction waits for it. Registering, unregistering and destroying targets happen
// on the UI thread; Lock/Unlock/Expired may be called from any thread.
//
// An object that is not a model object becomes a target by deriving from TObject and overriding
// QueryWeakRefsHolder to return a TWeakRefList it keeps (AddRef once when made; ClearAll and
// Release when it dies), or by implementing IWeakRefsHolder itself.
//
//   TThreadSafeWeakRef ref(obj);
//   { TWeakRefLock lock(ref); if (auto* o = lock.Target()) use(o); }
#include "foundation/BaseClass.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace foundation {

class IWeakRef {
public:
    // The target died: the reference reads nil from now on.
    virtual void ClearTarget() = 0;
    // Enters the lock and returns the target (nil when none or gone). Pair with Unlock.
    virtual TObject* Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~IWeakRef() = default;
};

class IWeakRefsHolder {
public:
    virtual void AddWeakRef(IWeakRef* ref) = 0;
    virtual void RemoveWeakRef(IWeakRef* ref) = 0;

protected:
    ~IWeakRefsHolder() = default;
};

// The holder a target keeps: the references registered to it, with a reference count of its own
// (the target holds the only lasting reference).
class TWeakRefList : public TSimpleInterfaceObject, public IWeakRefsHolder {
public:
    TWeakRefList() = default;
    ~TWeakRefList() override;

    // Appends (no duplicate check).
    void AddWeakRef(IWeakRef* ref) override;
    // Removes the first entry equal to ref.
    void RemoveWeakRef(IWeakRef* ref) override;
    // Clears every registered reference, first to last, and forgets them.
    void ClearAll();
    int Count() const { return static_cast<int>(refs_.size()); }

    int AddRef() { return ++count_; }
    // Destroys the holder when the count reaches 0.
    int Release();

private:
    std::vector<IWeakRef*> refs_;
    std::atomic<int> count_{0};
};

// The weak reference. Not counted: its owner frees it (it may live on the stack or in a member).
class TThreadSafeWeakRef : public TSimpleInterfaceObject, public IWeakRef {
public:
    // Empty reference.
    TThreadSafeWeakRef() = default;
    // Reference to target; raises Exception for nil or a target without IWeakRefsHolder.
    explicit TThreadSafeWeakRef(TObject* target);
    // A copy pointing at other's current target (empty when other is expired).
    static std::unique_ptr<TThreadSafeWeakRef> CreateCopy(TThreadSafeWeakRef& other);
    ~TThreadSafeWeakRef() override;

    // Registers with obj's holder and points at it (leaving a previous target first); raises
    // Exception (reference unchanged) for nil or an object without IWeakRefsHolder.
    void Attach(TObject* obj);
    // Unregisters from the target and empties the reference.
    void Detach();
    // Detach, then Attach(obj), or stay empty for nil.
    void SetTarget(TObject* obj);
    // Points at other's current target (read under other's lock).
    void AssignFrom(TThreadSafeWeakRef& other);

    void ClearTarget() override;
    TObject* Lock() override;
    void Unlock() override;
    bool Expired();

    // The target read under the lock (only safe on the UI thread, which destroys targets).
    TObject* Get();
    template <class T>
    T* Get() {
        return dynamic_cast<T*>(Get());
    }

    TObject* Target = nullptr;

private:
    std::recursive_mutex guard_;
};

// Holds a weak reference's lock for a scope.
class TWeakRefLock {
public:
    explicit TWeakRefLock(IWeakRef& ref) : ref_(ref), target_(ref.Lock()) {}
    ~TWeakRefLock() { ref_.Unlock(); }
    TWeakRefLock(const TWeakRefLock&) = delete;
    TWeakRefLock& operator=(const TWeakRefLock&) = delete;
    TObject* Target() const { return target_; }

private:
    IWeakRef& ref_;
    TObject* target_;
};

// A list of weak references that it owns.
class TListOfWeakRefs {
public:
    // Appends a new reference on obj (raises as TThreadSafeWeakRef does).
    static void AddWeakRef(TListOfWeakRefs& list, TObject* obj);
    void AddWeakRef(TObject* obj) { AddWeakRef(*this, obj); }
    // Frees every expired reference, from the last to the first.
    void Pack();
    TThreadSafeWeakRef* GetRef(int index) const { return refs_[index].get(); }
    int Count() const { return static_cast<int>(refs_.size()); }

private:
    std::vector<std::unique_ptr<TThreadSafeWeakRef>> refs_;
};

// Whether a and b are the same object after replacing each that is a weak reference by its
// current target (both locks held during the comparison, a's first).
bool SameWeakTarget(TObject* a, TObject* b);

} // namespace foundation
