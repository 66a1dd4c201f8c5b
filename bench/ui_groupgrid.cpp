// The grouped catalogue grid over 5,000 items in 20 expanded groups: one Rebuild (the whole tree
// built and arranged) and one paint of the visible area onto a QImage, beside a QListView in icon
// mode over a QStandardItemModel of the same items (the same pictures, names and cell size), laid
// out with doItemsLayout and painted with render onto a QImage of the same size. The two run
// interleaved in every iteration; the counters give each side's time per pass and our ratio to the
// list view.
#include "ui/MultiboxWithGroups.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace ui;

namespace {

constexpr int kGroups = 20;
constexpr int kPerGroup = 250;
constexpr int kCell = 100;
constexpr int kPicture = 64;
constexpr int kWidth = 820;
constexpr int kHeight = 640;
constexpr const char* kFont = "DejaVu Sans";

// The sources keep a reference to this object and hand out the address of its picture, so it has
// to outlive the grid and its tree.
struct Catalogue {
    std::vector<std::string> groupNames;
    std::vector<std::vector<std::string>> names;
    QImage picture{kPicture, kPicture, QImage::Format_ARGB32_Premultiplied};
    Catalogue() {
        picture.fill(QColor(180, 120, 60));
        names.resize(kGroups);
        // Names are numbered through all groups: item 7 of group 3 is "Tile 757 30x60", from 3 *
        // 250 + 7.
        for (int g = 0; g < kGroups; ++g) {
            groupNames.push_back("Collection " + std::to_string(g));
            for (int i = 0; i < kPerGroup; ++i)
                names[static_cast<size_t>(g)].push_back("Tile " + std::to_string(g * kPerGroup + i) +
                                                        " 30x60");
        }
    }
};

// Groups at the top level, items inside; every group is expanded.
class Source : public IMultiboxCascadeIterator {
public:
    // A negative group means the top level, where the position is the index of a group. Otherwise
    // the group is fixed and the position is the index of an item in it.
    Source(const Catalogue& c, int group, int pos) : Cat(c), Group(group), Pos(pos) {}
    bool DrawItem(int32_t, ILayoutCanvas&, const Ref<ILayout>&, int32_t, int32_t, uint8_t) override {
        return false;
    }
    void SetOwner(IMultibox*) override {}
    IMultibox* GetOwner() override { return nullptr; }
    int32_t GetCount() override { return Group < 0 ? kGroups : kPerGroup; }
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(GetCount() - 1); }
    bool Next() override { return MoveTo(Pos + 1); }
    bool Previous() override { return MoveTo(Pos - 1); }
    // The position is stored even when it is out of range, and only the result tells. That lets a
    // source start at -1 and reach 0 with Next. BuildItemLayouts indexes the names with the
    // position unchecked, so it may be called only after a move that answered true.
    bool MoveTo(int32_t index) override {
        Pos = index;
        return index >= 0 && index < GetCount();
    }
    IGridItem* GetItemAt(int32_t) override { return nullptr; }
    IGridItem* GetCurrentItem() override { return nullptr; }
    // Builds a cell of the template's size and ID. An item gets a picture and a name, a group only
    // its name.
    Ref<ILayout> BuildItemLayouts(const Ref<ILayout>& t) override {
        if (!t) return nullptr;
        auto cell = TLayout::Create(nullptr, nullptr);
        cell->SetID(t->GetID());
        cell->SetHitTestMode(htAlways | htMouseButton);
        cell->GetWidth()->SetFixed(t->GetWidth()->GetFixed());
        cell->GetHeight()->SetFixed(t->GetHeight()->GetFixed());
        if (Group >= 0) {
            auto image = TImageLayout::Create(nullptr, cell);
            image->SetTag(1);
            image->GetWidth()->SetFixed(kPicture);
            image->GetHeight()->SetFixed(kPicture);
            image->GetAlignment()->GetHorz()->SetValue(laCenter);
            image->SetImage(&Cat.picture);
            // The picture takes 4 to 68 of the cell's height of 100, which leaves 32 below it for
            // a caption of 16.
            image->SetTop(4);
        }
        auto text = TTextLayout::Create(nullptr, cell);
        text->SetTag(2);
        text->SetFontName(kFont);
        text->SetText(Group >= 0 ? Cat.names[static_cast<size_t>(Group)][static_cast<size_t>(Pos)]
                                 : Cat.groupNames[static_cast<size_t>(Pos)]);
        // In a cell 100 wide the text gets 92, centred.
        text->GetWidth()->SetFixed(t->GetWidth()->GetFixed() - 8);
        text->GetHeight()->SetFixed(16);
        text->GetAlignment()->GetHorz()->SetValue(laCenter);
        text->GetAlignment()->GetVert()->SetValue(laEnd);
        return cell;
    }
    Ref<IMultiboxCascadeIterator> Clone() override { return std::make_shared<Source>(Cat, Group, Pos); }
    bool IsGroup() override { return Group < 0; }
    // Always open, and SetExpanded changes nothing, so the items of all 20 groups stay part of the
    // work in every pass.
    bool IsExpanded() override { return true; }
    void SetExpanded(bool) override {}
    // The position at the top level becomes the group of the new source, which starts before its
    // first item.
    Ref<IMultiboxCascadeIterator> GetGroupItems() override { return std::make_shared<Source>(Cat, Pos, -1); }

private:
    const Catalogue& Cat;
    int Group;
    int Pos;
};

Ref<ILayout> Template(int w, int h) {
    auto node = TLayout::Create(nullptr, nullptr);
    node->GetWidth()->SetFixed(w);
    node->GetHeight()->SetFixed(h);
    return node;
}

void BM_GroupedGridRebuildAndPaint(benchmark::State& state) {
    // Built once and kept across the library's repeated calls. The grid and the model are local
    // and made anew in each call, outside the timed loop.
    static Catalogue cat;
    TMultiboxWithGroups grid;
    grid.resize(kWidth, kHeight);
    grid.SetItemLayout(Template(kCell, kCell));
    grid.SetGroupLayout(Template(kCell, kCell));
    grid.SetExpanderLayout(Template(kWidth, 22));
    // The source starts at the top level, before the first group.
    grid.SetIterator(std::make_shared<Source>(cat, -1, -1));

    QStandardItemModel model;
    const QIcon icon(QPixmap::fromImage(cat.picture));
    // The peer's model is one flat list of the same 5,000 names in the same order, without group
    // headers. The model takes over each item made with new.
    for (int g = 0; g < kGroups; ++g)
        for (int i = 0; i < kPerGroup; ++i)
            model.appendRow(new QStandardItem(icon, QString::fromStdString(cat.names[size_t(g)][size_t(i)])));
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setResizeMode(QListView::Adjust);
    view.setMovement(QListView::Static);
    view.setGridSize(QSize(kCell, kCell));
    view.setIconSize(QSize(kPicture, kPicture));
    view.setFont(QFont(kFont, 8));
    view.resize(kWidth, kHeight);
    // The model is declared before the view, so the view is destroyed first and never outlives the
    // model it shows.
    view.setModel(&model);

    QImage ours(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QImage peer(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0, peerTotal = 0, rebuildTotal = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Rebuild is timed within our total as well as alone: a rebuild of 8 ms and a paint of 2
        // ms show as rebuild_ms 8 and ours_ms 10.
        grid.Rebuild();
        const auto tr = Clock::now();
        grid.PaintTo(ours);
        const auto t1 = Clock::now();
        rebuildTotal += std::chrono::duration<double, std::milli>(tr - t0).count();
        // Asked for in every pass as the counterpart of Rebuild. Without it the view could paint
        // from the layout of the pass before, and the ratio would set building and painting
        // against painting alone.
        view.doItemsLayout();
        view.render(&peer);
        const auto t2 = Clock::now();
        oursTotal += std::chrono::duration<double, std::milli>(t1 - t0).count();
        peerTotal += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n;
    state.counters["rebuild_ms"] = rebuildTotal / n;
    state.counters["qlistview_ms"] = peerTotal / n;
    state.counters["ours/qlistview"] = peerTotal > 0 ? oursTotal / peerTotal : 0;
    // Worked out from the constants, not counted in the tree: 5,000 when the grid has a root, 0
    // when it has none.
    state.counters["cells"] = static_cast<double>(grid.GetRoot() ? kGroups * kPerGroup : 0);
}
BENCHMARK(BM_GroupedGridRebuildAndPaint)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    // The platform has to be chosen before the application object exists. A value set from outside
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A QApplication is needed here because both the grid and the list view are widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
