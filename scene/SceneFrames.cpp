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

} // namespace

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
