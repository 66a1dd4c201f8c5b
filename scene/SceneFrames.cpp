#include "scene/SceneFrames.h"

#include "scene/SceneObject.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VALTIRO_FRAME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VALTIRO_FRAME_ASAN 1
#endif
#endif
#ifdef VALTIRO_FRAME_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace scene {

std::atomic<std::uint64_t> SceneResetGeneration{1};

namespace {

// Blocks are handed out from chunks in order; a returned block goes on a free list and is the
// next one handed out. Chunks live until the program ends.
class TFramePool {
public:
    TSceneFrame* Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        TSceneFrame* frame;
        if (free_) {
            frame = free_;
            Unpoison(frame);
            free_ = *reinterpret_cast<TSceneFrame**>(frame);
        } else {
            if (next_ == end_) Grow();
            frame = next_++;
        }
        return new (frame) TSceneFrame();
    }

    void Give(TSceneFrame* frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        frame->~TSceneFrame();
        *reinterpret_cast<TSceneFrame**>(frame) = free_;
        free_ = frame;
        Poison(frame);
    }

private:
    static constexpr std::size_t ChunkFrames = 1024;

    struct TChunkDeleter {
        void operator()(TSceneFrame* p) const {
            ::operator delete[](p, std::align_val_t{alignof(TSceneFrame)});
        }
    };

    void Grow() {
        auto* chunk = static_cast<TSceneFrame*>(
            ::operator new[](ChunkFrames * sizeof(TSceneFrame), std::align_val_t{alignof(TSceneFrame)}));
        chunks_.emplace_back(chunk);
        next_ = chunk;
        end_ = chunk + ChunkFrames;
    }

    // A block on the free list keeps its first word (the link); the rest is off limits.
    static void Poison([[maybe_unused]] TSceneFrame* frame) {
#ifdef VALTIRO_FRAME_ASAN
        ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(frame) + sizeof(void*),
                                  sizeof(TSceneFrame) - sizeof(void*));
#endif
    }
    static void Unpoison([[maybe_unused]] TSceneFrame* frame) {
#ifdef VALTIRO_FRAME_ASAN
        ASAN_UNPOISON_MEMORY_REGION(frame, sizeof(TSceneFrame));
#endif
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<TSceneFrame, TChunkDeleter>> chunks_;
    TSceneFrame* next_ = nullptr;
    TSceneFrame* end_ = nullptr;
    TSceneFrame* free_ = nullptr;
};

TFramePool& FramePool() {
    // Never destroyed: objects freed during the program's exit still give their blocks back.
    static TFramePool* pool = new TFramePool;
    return *pool;
}

// Deeper than this the chain of parents is taken for a cycle (which a reparent refuses) and the
// object counts as reset.
constexpr int MaxChainDepth = 4096;

void Refresh(TBaseSceneObject* obj, std::uint64_t now, int depth) {
    TSceneFrame& f = *obj->FrameBlock;
    std::uint64_t chainCaches = 0, chainLight = 0;
    if (TBaseSceneObject* parent = obj->Parent) {
        if (depth >= MaxChainDepth) {
            chainCaches = chainLight = now;
        } else {
            TSceneFrame& p = *parent->FrameBlock;
            if (p.SeenGeneration != now) Refresh(parent, now, depth + 1);
            chainCaches = p.ChainCaches;
            chainLight = p.ChainLight;
        }
        if (chainCaches > f.SeenGeneration) {
            f.Bits = 0;
            f.Light = 0;
        } else if (chainLight > f.SeenGeneration) {
            f.Light = 0;
        }
    }
    f.ChainCaches = std::max(chainCaches, f.BranchCaches);
    f.ChainLight = std::max({chainLight, f.ChainCaches, f.BranchLight});
    f.SeenGeneration = now;
}

// Pools of scene objects by size class (multiples of 64 bytes up to 2 KB); larger objects come
// from the heap.
constexpr std::size_t ObjectGrain = 64;
constexpr std::size_t ObjectClasses = 32;

class TObjectPool {
public:
    void* Take(std::size_t size) {
        const std::size_t c = (size + ObjectGrain - 1) / ObjectGrain;
        if (c >= ObjectClasses) return ::operator new(size);
        std::lock_guard<std::mutex> lock(mutex_);
        TClass& k = classes_[c];
        if (k.Free) {
            void* p = k.Free;
            k.Free = *static_cast<void**>(p);
            return p;
        }
        const std::size_t bytes = c * ObjectGrain;
        if (k.Next + bytes > k.End) {
            const std::size_t chunk = std::max<std::size_t>(bytes * 256, 64 * 1024);
            chunks_.emplace_back(static_cast<char*>(::operator new[](chunk, std::align_val_t{ObjectGrain})));
            k.Next = chunks_.back().get();
            k.End = k.Next + chunk;
        }
        void* p = k.Next;
        k.Next += bytes;
        return p;
    }
    void Give(void* p, std::size_t size) {
        const std::size_t c = (size + ObjectGrain - 1) / ObjectGrain;
        if (c >= ObjectClasses) {
            ::operator delete(p);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        *static_cast<void**>(p) = classes_[c].Free;
        classes_[c].Free = p;
    }

private:
    struct TClass {
        void* Free = nullptr;
        char* Next = nullptr;
        char* End = nullptr;
    };
    std::mutex mutex_;
    TClass classes_[ObjectClasses];
    struct TChunkDeleter {
        void operator()(char* p) const { ::operator delete[](p, std::align_val_t{ObjectGrain}); }
    };
    std::vector<std::unique_ptr<char[], TChunkDeleter>> chunks_;
};

TObjectPool& ObjectPool() {
    static TObjectPool* pool = new TObjectPool;
    return *pool;
}

} // namespace

void* TakePooledObjectMemory(std::size_t size) {
    return ObjectPool().Take(size);
}

void GivePooledObjectMemory(void* p, std::size_t size) {
    if (p) ObjectPool().Give(p, size);
}

void* AllocateSceneObject(std::size_t size) {
#ifdef VALTIRO_FRAME_ASAN
    return ::operator new(size);
#else
    return TakePooledObjectMemory(size);
#endif
}

void ReleaseSceneObject(void* p, std::size_t size) {
    if (!p) return;
#ifdef VALTIRO_FRAME_ASAN
    (void)size;
    ::operator delete(p);
#else
    GivePooledObjectMemory(p, size);
#endif
}

TSceneFrame* AllocateSceneFrame() {
    return FramePool().Take();
}

void ReleaseSceneFrame(TSceneFrame* frame) {
    if (frame) FramePool().Give(frame);
}

void RefreshSceneFrame(TBaseSceneObject* obj) {
    Refresh(obj, CurrentResetGeneration(), 0);
}

} // namespace scene
