#pragma once
// A walk over every object reachable from a root through list items and included objects, each
// visited once, parents before children and children in their list order.
#include "foundation/BaseClass.h"
#include "foundation/BaseLists.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace foundation {

// The objects a tree walk has met: open addressing on the pointers, grown at half full. A project
// of tens of thousands of cells holds hundreds of thousands of objects, and a node per object (as a
// std::unordered_set makes) costs more than the visit itself.
class TVisitedObjects {
public:
    // True when obj was not met before (it is met now).
    bool Insert(TObject* obj) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        for (std::size_t i = Slot(obj);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == obj) return false;
            if (!slots_[i]) {
                slots_[i] = obj;
                ++count_;
                return true;
            }
        }
    }

    // Asks the processor for the slot obj will be looked up in (a large tree's table is far
    // larger than the caches: each first look would wait for memory).
    void Prefetch(const TObject* obj) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Slot(obj)]);
    }

private:
    std::size_t Slot(const TObject* obj) const {
        const auto bits = reinterpret_cast<std::uintptr_t>(obj);
        return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull) & (slots_.size() - 1);
    }
    void Grow() {
        std::vector<TObject*> old(std::max<std::size_t>(1024, slots_.size() * 2), nullptr);
        old.swap(slots_);
        count_ = 0;
        for (TObject* obj : old)
            if (obj) Insert(obj);
    }
    std::vector<TObject*> slots_;
    std::size_t count_ = 0;
};

// Calls visit(obj) for every object reachable from root. With SwallowErrors an exception raised
// while one object is visited or its children are listed is swallowed and the walk goes on.
template <bool SwallowErrors = false, class F>
void ForEachInTree(TObject* root, F&& visit) {
    TVisitedObjects seen;
    std::vector<TObject*> pending{root};
    // What is pushed is visited soon: the object and its slot are fetched while the objects
    // pushed after it are visited.
    auto push = [&](TObject* obj) {
        if (obj) {
            __builtin_prefetch(obj);
            seen.Prefetch(obj);
        }
        pending.push_back(obj);
    };
    auto step = [&](TObject* obj) {
        visit(obj);
        if (TBaseList* list = obj->AsBaseList())
            for (int i = list->Count - 1; i >= 0; --i)
                push(list->Items[i]);
        // A model object offers its included objects itself: no search of its class for them.
        TBaseList* inc = nullptr;
        if (TBaseObject* base = obj->AsBaseObject())
            inc = base->GetIncluded();
        else if (auto* included = Supports<IIncludedObjects>(obj))
            inc = included->GetIncluded();
        if (inc && inc != obj)
            for (int i = inc->Count - 1; i >= 0; --i)
                push(inc->ObjectAt(i));
    };
    while (!pending.empty()) {
        TObject* obj = pending.back();
        pending.pop_back();
        if (!obj || !seen.Insert(obj)) continue;
        if constexpr (SwallowErrors) {
            try {
                step(obj);
            } catch (...) {}
        } else {
            step(obj);
        }
    }
}

} // namespace foundation
