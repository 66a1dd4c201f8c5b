// Arranging panel-sized layout trees: a column of property tables and a flow of item cards.
#include "ui/Layouts.h"

#include <benchmark/benchmark.h>

using namespace ui;

namespace {

// The control has a fixed size of 60 x 22 and ignores whatever it is given, so a pass costs the
// layout tree's own work and no real widget is moved.
struct BenchControl : IWindowControl {
    int32_t GetWidth() const override { return 60; }
    int32_t GetHeight() const override { return 22; }
    void SetLeft(int32_t) override {}
    void SetTop(int32_t) override {}
    void SetWidth(int32_t) override {}
    void SetHeight(int32_t) override {}
    void SetVisible(bool) override {}
    void Free() override {}
};

void AddControl(const Ref<TLayout>& parent) {
    TControlLayout::Create(nullptr, parent)->SetControl(std::make_shared<BenchControl>());
}

// A property panel: a vertical row of tables, each a caption over a label, an edit and a units
// label.
Ref<TLayout> PropertyPanel(int properties) {
    auto root = TRowLayout::Create(nullptr, nullptr, rdDown, "panel");
    for (int i = 0; i < properties; ++i) {
        auto table = TTableLayout::Create(nullptr, root, 3, 2, "property");
        // Of the three columns only the middle one, which holds the edit, gets a weight.
        table->GetColumns()->GetColumns().Get(1)->GetDimension()->SetWeight(1);
        table->GetColumns()->GetDividers().SetInnerFixed(4);
        table->GetRows()->GetRows().SetAllFixed(25);
        // The numbers are first column, first row, last column and last row, ends included: 0, 0,
        // 2, 0 covers the three cells of the caption row, and col, 1, col, 1 a single cell below
        // it.
        AddControl(TTableArea::Create(nullptr, table, 0, 0, 2, 0));
        for (int col = 0; col < 3; ++col)
            AddControl(TTableArea::Create(nullptr, table, col, 1, col, 1));
    }
    return root;
}

void BM_ArrangePropertyPanel(benchmark::State& state) {
    auto root = PropertyPanel(static_cast<int>(state.range(0)));
    root->GetHeight()->SetAuto(true);
    int32_t width = 240;
    for (auto _ : state) {
        root->GetWidth()->SetAssigned(width);
        root->Arrange();
        root->MoveTo(0, 0);
        width = width == 240 ? 241 : 240; // a resize every time
        benchmark::DoNotOptimize(root->GetHeight()->GetMeasured());
    }
    // One item is one property, not one control: with 20 properties a pass counts 20, though it
    // arranges 80 controls.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrangePropertyPanel)->Arg(20)->Arg(200);

void BM_ArrangeFlow(benchmark::State& state) {
    auto flow = TFlowLayout::Create(nullptr, nullptr, false, false, false, "cards");
    flow->SetItemSpacing(4);
    flow->SetLineSpacing(4);
    for (int64_t i = 0; i < state.range(0); ++i) {
        auto card = TLayout::Create(nullptr, flow);
        // Card widths run 64, 72, 80 and round again.
        card->GetWidth()->SetFixed(64 + static_cast<int32_t>(i % 3) * 8);
        card->GetHeight()->SetFixed(80);
        // Cards 0, 5, 10 and so on stretch, so the flow holds both kinds.
        card->GetAlignment()->GetHorz()->SetValue(i % 5 == 0 ? laStretch : laStart);
    }
    flow->GetHeight()->SetAuto(true);
    int32_t width = 400;
    for (auto _ : state) {
        flow->GetWidth()->SetAssigned(width);
        flow->Arrange();
        // Changing the width between 400 and 401 keeps a pass from meeting the width the last one
        // was arranged for.
        width = width == 400 ? 401 : 400;
        benchmark::DoNotOptimize(flow->GetHeight()->GetMeasured());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrangeFlow)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
