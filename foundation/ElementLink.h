#pragma once
// The link from a print item to the model element it shows: nothing, a 32-bit key (the floor 0,
// the ceiling 1, slope k: k + 2, a snapshot's number), or a model object watched through a weak
// reference, so that a link outliving its object reads empty instead of pointing at freed memory.
// A key is never taken for an object, and key 0 is a key like any other (not empty).
//
// Links order as empty first, then keys by value, then objects by ID (objects of the same ID, or
// without one, by address, so that the order stays strict).
#include "foundation/BaseClass.h"

#include <compare>
#include <cstdint>
#include <memory>

namespace foundation {

class TThreadSafeWeakRef;

class TElementLink {
public:
    TElementLink();
    ~TElementLink();
    TElementLink(const TElementLink& other);
    TElementLink& operator=(const TElementLink& other);
    TElementLink(TElementLink&& other) noexcept;
    TElementLink& operator=(TElementLink&& other) noexcept;

    static TElementLink Key(std::int32_t key);
    // The object through a weak reference; nil, or an object that cannot be watched, gives the
    // empty link.
    static TElementLink Object(TObject* obj);

    // Empty also once a linked object has died.
    bool IsEmpty() const;
    bool IsKey() const { return kind_ == lkKey; }
    bool IsObject() const { return kind_ == lkObject && Target() != nullptr; }
    // The key (0 when the link holds none).
    std::int32_t KeyValue() const { return kind_ == lkKey ? key_ : 0; }
    // The linked object while it lives, else nil.
    TObject* Target() const;
    // The linked object's ID, 0 when it has none or the link holds no live object.
    std::uint32_t TargetID() const;
    void Clear();

    // Equal: both empty, the same key, or the same live object.
    bool operator==(const TElementLink& other) const;
    std::strong_ordering operator<=>(const TElementLink& other) const;

private:
    enum TKind : std::uint8_t { lkEmpty, lkKey, lkObject };
    TKind kind_ = lkEmpty;
    std::int32_t key_ = 0;
    std::unique_ptr<TThreadSafeWeakRef> ref_;
    // 0 empty, 1 key, 2 object (a dead object counts as empty).
    int rank() const;
};

} // namespace foundation
