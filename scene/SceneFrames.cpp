#include "scene/SceneFrames.h"

#include "scene/SceneObject.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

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

// Chunks of the pools. A pool takes small chunks first; once it holds a few megabytes, chunks of
// whole huge pages that the system is asked to back by huge pages: a walk over a big scene then
// misses the page tables far less often. Chunks live until the program ends.
constexpr std::size_t HugePage = std::size_t{2} << 20;

char* NewChunk(std::size_t want, std::size_t taken, std::size_t& bytes) {
    if (taken < 2 * HugePage) {
        bytes = want;
        return static_cast<char*>(::operator new[](bytes, std::align_val_t{64}));
    }
    bytes = (want + HugePage - 1) / HugePage * HugePage;
    char* p = static_cast<char*>(::operator new[](bytes, std::align_val_t{HugePage}));
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

// Blocks are handed out from chunks in order; a returned block goes on a free list and is the
// next one handed out.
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

    void Grow() {
        std::size_t bytes = 0;
        char* chunk = NewChunk(ChunkFrames * sizeof(TSceneFrame), taken_, bytes);
        taken_ += bytes;
        next_ = reinterpret_cast<TSceneFrame*>(chunk);
        end_ = next_ + bytes / sizeof(TSceneFrame);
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
    std::size_t taken_ = 0;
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

// Pools of scene objects by size class (multiples of 16 bytes up to 2 KB); larger objects come
// from the heap. A fine grain: every laid tile holds a cell and its five vectors, and the slack
// of a coarser class is paid once per object.
constexpr std::size_t ObjectGrain = 16;
constexpr std::size_t ObjectClasses = 128;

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
        if (static_cast<std::size_t>(k.End - k.Next) < bytes) {
            std::size_t got = 0;
            k.Next = NewChunk(std::max<std::size_t>(bytes * 256, 64 * 1024), k.Taken, got);
            k.Taken += got;
            k.End = k.Next + got;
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
        std::size_t Taken = 0;
    };
    std::mutex mutex_;
    TClass classes_[ObjectClasses];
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
