// Storage for the contour objects that are made and freed in great numbers (every boolean result
// is a set of rings of line segments): blocks of one size carved in order from large slabs, and the
// freed ones kept per thread for the next objects of that size.
//
// Objects made one after the other lie one after the other in memory (a set, its rings and their
// vertices are each read in order by the next operation), and making or freeing one costs a few
// instructions. A class opts in by routing its own operator new and delete here; a block of
// another size (a derived class with fields of its own) goes to the global heap as before.
// Slabs are never given back: memory of freed objects waits for the next objects of its size.
// Under the address sanitizer every object takes the global heap, so that it watches each one.
#pragma once

#include "foundation/BaseClass.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace geometry {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooledContourObjects = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPooledContourObjects = false;
#else
inline constexpr bool kPooledContourObjects = true;
#endif
#else
inline constexpr bool kPooledContourObjects = true;
#endif

template <std::size_t BlockSize>
class TBlockPool {
    static_assert(BlockSize >= sizeof(void*) && BlockSize % alignof(std::max_align_t) == 0,
                  "blocks keep the alignment of the global heap");

public:
    // A block of BlockSize bytes (never nil: raises std::bad_alloc like the global heap).
    static void* Allocate() {
        State& s = Local();
        if (s.free) {
            FreeBlock* b = s.free;
            s.free = b->next;
            return b;
        }
        if (s.cursor == s.end) NewSlab(s);
        void* p = s.cursor;
        s.cursor += BlockSize;
        return p;
    }
    // Returns a block made by Allocate (on any thread) for the next Allocate of this thread.
    static void Release(void* p) noexcept {
        if (!p) return;
        State& s = Local();
        auto* b = static_cast<FreeBlock*>(p);
        b->next = s.free;
        s.free = b;
    }

private:
    static constexpr std::size_t kBlocksPerSlab = 256;
    struct FreeBlock {
        FreeBlock* next;
    };
    struct State {
        FreeBlock* free = nullptr;
        char* cursor = nullptr;
        char* end = nullptr;
    };
    static State& Local() {
        thread_local State state;
        return state;
    }
    static void NewSlab(State& s) {
        char* slab = static_cast<char*>(::operator new(BlockSize* kBlocksPerSlab));
        {
            // Kept reachable for the life of the program (blocks may outlive the thread that made them).
            static std::mutex lock;
            static std::vector<char*>* slabs = new std::vector<char*>();
            std::lock_guard<std::mutex> guard(lock);
            try {
                slabs->push_back(slab);
            } catch (...) {
                ::operator delete(slab);
                throw;
            }
        }
        s.cursor = slab;
        s.end = slab + BlockSize * kBlocksPerSlab;
    }
};

// The block size a class of `size` bytes takes from its pool.
constexpr std::size_t PooledBlockSize(std::size_t size) {
    return (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
}

// operator new and delete of a pooled class T: objects of exactly T's size take pooled blocks.
template <class T>
void* PooledNew(std::size_t size) {
    if (kPooledContourObjects && size == sizeof(T)) return TBlockPool<PooledBlockSize(sizeof(T))>::Allocate();
    return ::operator new(size);
}
template <class T>
void PooledDelete(void* p, std::size_t size) noexcept {
    if (kPooledContourObjects && p && size == sizeof(T)) {
        TBlockPool<PooledBlockSize(sizeof(T))>::Release(p);
        return;
    }
    ::operator delete(p);
}

// Makes a contour object as TBaseObject::New does, without first clearing its whole block (as
// `new T()` does): every field of the contour classes and of the model classes below them has an
// initializer of its own.
template <class T>
T* NewContourObject(foundation::TObject* owner) {
    (void)foundation::ClassOf<T>();
    T* obj = new T;
    foundation::TBaseObject::Construct(obj, owner);
    return obj;
}

// The store of a thread for what freed objects leave to the next ones (one per Tag): made on first
// use; a thread that ends frees it, and Closed then tells its last users to take the heap.
template <class Tag, class Store>
class TThreadStore {
public:
    static bool& Closed() {
        thread_local bool closed = false; // trivially destructible: readable to the thread's end
        return closed;
    }
    static Store& Local() {
        thread_local Holder holder;
        return holder.store;
    }

private:
    struct Holder {
        Store store;
        ~Holder() { Closed() = true; }
    };
};

// The item arrays (Items and Data) of lists that are made and freed in great numbers: a list
// giving up its arrays (SetCapacity(0)) leaves them to the next list of the thread that takes its
// first capacity, so that neither call reaches the heap. Arrays of more than kMaxEntries entries,
// and more than kMaxKept pairs, go to the heap as before. One store per Tag and thread; a thread
// that ends frees its store (a list freed later takes the heap). The arrays are plain heap
// vectors, watched by the address sanitizer like any other.
template <class Tag>
class TSpareItemArrays {
public:
    static constexpr int kMaxEntries = 64;
    static constexpr std::size_t kMaxKept = 256;

    // Gives the list its first n entries from a kept pair; false: the list is left as it was.
    template <class List>
    static bool Take(List& list, int n) {
        if (n <= 0 || n > kMaxEntries || list.Capacity != 0 || Closed()) return false;
        Store& s = Local();
        if (s.pairs.empty()) return false;
        Pair& p = s.pairs.back();
        list.Items.swap(p.items);
        list.Data.swap(p.data);
        s.pairs.pop_back();
        list.Items.resize(static_cast<std::size_t>(n));
        list.Data.resize(static_cast<std::size_t>(n));
        list.Capacity = n;
        return true;
    }
    // Keeps the list's arrays as the list gives them up; false: the list is left as it was.
    template <class List>
    static bool Keep(List& list) {
        if (list.Capacity <= 0 || list.Capacity > kMaxEntries || Closed()) return false;
        Store& s = Local();
        if (s.pairs.size() >= kMaxKept) return false;
        if (s.pairs.capacity() == 0) s.pairs.reserve(kMaxKept);
        list.Items.clear();
        list.Data.clear();
        s.pairs.push_back({std::move(list.Items), std::move(list.Data)});
        list.Items.clear(); // a moved-from vector is empty; said for the reader
        list.Data.clear();
        list.Count = 0;
        list.Capacity = 0;
        return true;
    }

private:
    struct Pair {
        decltype(std::declval<Tag&>().Items) items;
        decltype(std::declval<Tag&>().Data) data;
    };
    struct Store {
        std::vector<Pair> pairs;
    };
    using Thread = TThreadStore<TSpareItemArrays, Store>;
    static bool Closed() { return Thread::Closed(); }
    static Store& Local() { return Thread::Local(); }
};

} // namespace geometry
