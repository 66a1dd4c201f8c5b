#pragma once
// The placement block of a scene object and the validity of its caches.
//
// Every scene object keeps its local and absolute matrices in a TSceneFrame taken from a pool of
// blocks that lie next to each other in the order the objects were made: a walk over a branch
// that asks every object for its absolute matrix reads the blocks one after the other instead of
// touching every object's own (much larger) memory.
//
// Invalidation by generation. A reset of an object's branch does not walk the branch: it draws a
// new number from one counter and stores it in the object's block as the branch's reset stamp.
// An object's cache bits and light flag count as stale when a reset stamp on its chain of parents
// is newer than the last time they were checked. The check runs when the bits are read and no
// reset happened anywhere since the last check answers at once; otherwise the chain is checked
// once (each block keeps the newest stamp of its chain for its children). Clearing bits is always
// right and needs no check.
#include "foundation/VectorTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace scene {

class TBaseSceneObject;

struct alignas(64) TSceneFrame {
    TBaseSceneObject* Owner = nullptr;
    // The generation the bits and the light flag were last checked at.
    std::uint64_t SeenGeneration = 0;
    // The newest stamps that reach this object's children (its own branch stamps and those of its
    // parents), as of SeenGeneration: a reset of the caches, and one of the caches or the light
    // positions.
    std::uint64_t ChainCaches = 0;
    std::uint64_t ChainLight = 0;
    // Stamps that reach this object's descendants (never the object itself).
    std::uint64_t BranchCaches = 0;
    std::uint64_t BranchLight = 0;
    std::uint16_t Bits = 0;
    std::uint8_t Light = 0;
    foundation::TMat4d Local = foundation::IdentityMat4d;
    foundation::TMat4d Absolute = foundation::IdentityMat4d;
};

// The counter of branch resets, shared by every scene (a reset in one scene only makes the
// objects of the others check their chains once).
extern std::atomic<std::uint64_t> SceneResetGeneration;

inline std::uint64_t CurrentResetGeneration() {
    return SceneResetGeneration.load(std::memory_order_relaxed);
}
inline std::uint64_t NextResetGeneration() {
    return SceneResetGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
}

// A block for a new object (identity matrices, nothing valid) and its return.
TSceneFrame* AllocateSceneFrame();
void ReleaseSceneFrame(TSceneFrame* frame);

// Memory of scene objects: objects of one size class lie next to each other in the order they are
// made (in builds with the address sanitizer, the plain heap, so that its checks see every object).
void* AllocateSceneObject(std::size_t size);
void ReleaseSceneObject(void* p, std::size_t size);
// The pool itself: a block of at least `size` bytes (16-byte aligned) and its return with the same
// size. Memory given back is the next handed out for its size class.
void* TakePooledObjectMemory(std::size_t size);
void GivePooledObjectMemory(void* p, std::size_t size);

// Brings an object's bits and light flag up to date with the resets of its chain.
void RefreshSceneFrame(TBaseSceneObject* obj);

// The cache validity set of a scene object: reads as a plain bit set.
class TCacheValidity {
public:
    explicit TCacheValidity(TSceneFrame* frame) : frame_(frame) {}
    TCacheValidity(const TCacheValidity&) = delete;
    TCacheValidity& operator=(const TCacheValidity&) = delete;

    operator std::uint16_t() const { return Fresh().Bits; }
    bool Has(int bit) const { return (Fresh().Bits >> bit) & 1u; }
    TCacheValidity& operator=(std::uint16_t bits) {
        if (bits) Fresh();
        Raw().Bits = bits;
        return *this;
    }
    TCacheValidity& operator&=(std::uint16_t mask) {
        Raw().Bits &= mask;
        return *this;
    }
    TCacheValidity& operator|=(std::uint16_t mask) {
        Fresh().Bits |= mask;
        return *this;
    }

private:
    TSceneFrame& Raw() const { return *frame_; }
    TSceneFrame& Fresh() const {
        if (frame_->SeenGeneration != CurrentResetGeneration()) RefreshSceneFrame(frame_->Owner);
        return *frame_;
    }
    TSceneFrame* frame_;
};

// Whether the light position of a scene object is valid: reads as a flag.
class TLightValidity {
public:
    explicit TLightValidity(TSceneFrame* frame) : frame_(frame) {}
    TLightValidity(const TLightValidity&) = delete;
    TLightValidity& operator=(const TLightValidity&) = delete;

    operator std::uint8_t() const {
        if (frame_->SeenGeneration != CurrentResetGeneration()) RefreshSceneFrame(frame_->Owner);
        return frame_->Light;
    }
    TLightValidity& operator=(std::uint8_t value) {
        if (value && frame_->SeenGeneration != CurrentResetGeneration()) RefreshSceneFrame(frame_->Owner);
        frame_->Light = value ? 1 : 0;
        return *this;
    }

private:
    TSceneFrame* frame_;
};

} // namespace scene
