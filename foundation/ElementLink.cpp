/*
 * Holds, copies and orders a link that is empty, a key or a weakly watched object. The stored kind
 * is not updated when the object dies; rank() asks the weak reference anew each time, and
 * emptiness and comparison build on it. A link can thus turn empty, and change its place in an
 * order, without being written to.
 */
#include "foundation/ElementLink.h"

#include "foundation/WeakRefs.h"

#include <functional>

namespace foundation {

// Defined here because destroying the unique_ptr needs the complete TThreadSafeWeakRef, which the
// header just declares.
TElementLink::TElementLink() = default;
TElementLink::~TElementLink() = default;

TElementLink::TElementLink(const TElementLink& other) {
    *this = other;
}

TElementLink& TElementLink::operator=(const TElementLink& other) {
    if (this == &other) return *this;
    // The weak reference has a single owner, so a copy makes a new one for the same object. A link
    // to a dead object copies as empty.
    if (other.kind_ == lkObject && other.Target()) {
        *this = Object(other.Target());
    } else if (other.kind_ == lkKey) {
        ref_.reset();
        kind_ = lkKey;
        key_ = other.key_;
    } else {
        Clear();
    }
    return *this;
}

TElementLink::TElementLink(TElementLink&& other) noexcept
    : kind_(other.kind_), key_(other.key_), ref_(std::move(other.ref_)) {
    other.kind_ = lkEmpty;
    other.key_ = 0;
}

TElementLink& TElementLink::operator=(TElementLink&& other) noexcept {
    // Without this check a self-move would end by emptying the link.
    if (this == &other) return *this;
    kind_ = other.kind_;
    key_ = other.key_;
    ref_ = std::move(other.ref_);
    other.kind_ = lkEmpty;
    other.key_ = 0;
    return *this;
}

TElementLink TElementLink::Key(std::int32_t key) {
    TElementLink link;
    link.kind_ = lkKey;
    link.key_ = key;
    return link;
}

TElementLink TElementLink::Object(TObject* obj) {
    TElementLink link;
    if (!obj || !obj->QueryWeakRefsHolder()) return link;
    link.ref_ = std::make_unique<TThreadSafeWeakRef>(obj);
    link.kind_ = lkObject;
    return link;
}

bool TElementLink::IsEmpty() const {
    return rank() == 0;
}

TObject* TElementLink::Target() const {
    return kind_ == lkObject && ref_ ? ref_->Get() : nullptr;
}

std::uint32_t TElementLink::TargetID() const {
    // dynamic_cast of a null pointer gives null, so a dead object also ends in 0.
    auto* id = dynamic_cast<IObjectID*>(Target());
    return id ? id->GetID() : 0;
}

void TElementLink::Clear() {
    ref_.reset();
    kind_ = lkEmpty;
    key_ = 0;
}

int TElementLink::rank() const {
    switch (kind_) {
    case lkKey: return 1;
    case lkObject: return Target() ? 2 : 0;
    default: return 0;
    }
}

bool TElementLink::operator==(const TElementLink& other) const {
    return (*this <=> other) == std::strong_ordering::equal;
}

std::strong_ordering TElementLink::operator<=>(const TElementLink& other) const {
    const int a = rank(), b = other.rank();
    if (a != b) return a <=> b;
    if (a == 1) return key_ <=> other.key_;
    if (a == 2) {
        if (auto c = TargetID() <=> other.TargetID(); c != 0) return c;
        TObject* x = Target();
        TObject* y = other.Target();
        if (x == y) return std::strong_ordering::equal;
        // std::less orders unrelated pointers consistently, which the built-in < does not promise.
        return std::less<TObject*>()(x, y) ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return std::strong_ordering::equal;
}

} // namespace foundation
