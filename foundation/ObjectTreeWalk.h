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
    auto step = [&](TObject* obj) {
        visit(obj);
        if (TBaseList* list = obj->AsBaseList())
            for (int i = list->Count - 1; i >= 0; --i)
                pending.push_back(list->Items[i]);
        auto* included = Supports<IIncludedObjects>(obj);
        if (TBaseList* inc = included ? included->GetIncluded() : nullptr; inc && inc != obj)
            for (int i = inc->Count - 1; i >= 0; --i)
                pending.push_back(inc->ObjectAt(i));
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
