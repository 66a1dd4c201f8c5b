// Costs of the object model's hot paths: making tracked objects, change propagation up an owner
// chain, appending to lists, and the address-ordered map the cluster reader keeps.
#include "foundation/BaseClass.h"
#include "foundation/BaseLists.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace foundation;

namespace {

// Small object graphs are made with a bare subclass of the base object, so the figures show the
// cost of the base class and its lists alone. Set-up that should not count stays before the loops,
// while lists and maps are made, filled and freed within each iteration.
class TItem : public TBaseObject {};

void BM_CreateTrackedChildren(benchmark::State& state) {
    TOwned<TItem> root(TBaseObject::CreateWithID<TItem>(nullptr, 5000));
    for (auto _ : state) {
        // The list is freed at the end of each iteration, so the time covers making and freeing
        // it.
        TOwned<TBaseOwnList> list(TBaseObject::New<TBaseOwnList>(root.get()));
        for (int i = 0; i < state.range(0); ++i)
            list->Add(TBaseObject::New<TItem>(list.get()));
        benchmark::DoNotOptimize(list->Count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateTrackedChildren)->Arg(1000)->Arg(100000);

void BM_ChangeDeepChain(benchmark::State& state) {
    std::vector<TItem*> chain;
    chain.push_back(TBaseObject::CreateWithID<TItem>(nullptr, 5000));
    for (int i = 1; i < state.range(0); ++i)
        chain.push_back(TBaseObject::New<TItem>(chain.back()));
    for (auto _ : state) {
        // Only the deepest item is masked before each change; the items above keep the flags
        // earlier iterations left.
        chain.back()->MaskFlags(0);
        chain.back()->Change(cfChanged);
    }
    // Freed from the deepest item up, so that no item is reached after its owner is gone.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        FreeObject(*it);
}
BENCHMARK(BM_ChangeDeepChain)->Arg(4)->Arg(16);

void BM_ObjectsListAddOrSet(benchmark::State& state) {
    // The vector never grows, so the pointers taken below stay valid.
    std::vector<TItem> objects(static_cast<std::size_t>(state.range(0)));
    std::vector<TObject*> order;
    for (auto& o : objects)
        order.push_back(&o);
    // Shuffled, since the objects lie in rising address order; the fixed seed repeats the same
    // order in every run.
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    for (auto _ : state) {
        TOwned<TObjectsList> map(TBaseObject::New<TObjectsList>(nullptr));
        for (TObject* o : order)
            map->AddOrSet(o, nullptr);
        for (TObject* o : order)
            benchmark::DoNotOptimize(map->IndexOfSorted(o));
    }
    // One item stands for an insertion and a lookup together.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ObjectsListAddOrSet)->Arg(1000)->Arg(20000);

} // namespace

BENCHMARK_MAIN();
