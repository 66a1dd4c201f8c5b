// The pattern combo's pictures beside plain Qt on the same input, alternating round by round:
//  - one paint of the open list of the library's 12 patterns and 20 user grids from their cached
//    previews, beside a QListWidget showing the same 32 pictures as item icons of the same size;
//  - the first preview of x36 (its cache empty) at the pop-up's size, beside QPainter drawing its
//    36 tile pictures under the same transforms. Both sides find the tiles' pictures decoded: the
//    peer is handed them, ours finds them as the list's items left them.
// Run under a display (xvfb-run) or with the offscreen platform.
#include "app/design/TilePatternCombo.h"
#include "app/shell/Processor.h"
#include "catalogue/TileLib.h"
#include "tiling/GridPatterns.h"
#include "tiling/PatternCells.h"

#include "BenchSupport.h"
#include "tiling/PatternsTestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int UserGrids = 20;
constexpr int ListWidth = 200;

struct TInput {
    tilingtest::TProjectScene Project;
    foundation::TOwned<tiling::TProjectPatternLibrary> Library;
    std::vector<catalogue::TTilePattern*> Tiles;
    std::unique_ptr<app::TTilePatternCombo> Combo;
    std::unique_ptr<QListView> List; // the combo's list, open
    std::unique_ptr<QListWidget> Peer;
    QImage ListCanvas;
    tiling::TDynamicCell* X36 = nullptr;
    QRect PreviewRect;
    QImage PreviewCanvas;
    std::vector<QImage> Pictures; // the tiles' decoded pictures, for the peer
};

TInput& Input() {
    static TInput* input = [] {
        auto* in = new TInput;
        in->Library.reset(foundation::TBaseObject::New<tiling::TProjectPatternLibrary>(nullptr));
        app::ProjectPatternLibrary = in->Library.get();
        const QRgb colours[] = {qRgb(200, 40, 40), qRgb(40, 160, 60), qRgb(40, 70, 200), qRgb(220, 190, 40)};
        for (int i = 0; i < 4; ++i)
            in->Tiles.push_back(
                tilingtest::SetTile(in->Project, 200, 400, "T" + std::to_string(i), colours[i]));
        for (int i = 0; i < UserGrids; ++i)
            in->Library->AddChild(
                tiling::TXUserGridPattern::CreateSized(in->Library.get(), 1 + i % 4, 2 + i % 3));
        // Every slot of every pattern holds a tile.
        for (int p = 0; p < in->Library->Count; ++p) {
            tiling::TDynamicCell* cell = in->Library->Pattern(p);
            for (int s = 0; s < cell->SubTileCount(); ++s)
                cell->SetSlotTile(cell->SlotOfSubTile(s), in->Tiles[static_cast<std::size_t>(s % 4)]);
            if (cell->GetCode() == "x36") in->X36 = cell;
        }
        in->Combo = std::make_unique<app::TTilePatternCombo>();
        in->Combo->resize(ListWidth, in->Combo->height());
        // The open list: the combo's items through its delegate, every item in sight.
        in->List = std::make_unique<QListView>();
        QListView* list = in->List.get();
        list->setModel(in->Combo->model());
        list->setItemDelegate(in->Combo->itemDelegate());
        list->setUniformItemSizes(true);
        list->setFrameShape(QFrame::NoFrame);
        list->resize(ListWidth, in->Library->Count * app::PatternComboItemHeight);
        in->ListCanvas = QImage(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        // The peer: the same pictures, as icons of the item's pattern rectangle.
        in->Peer = std::make_unique<QListWidget>();
        const QSize icon(ListWidth - 4, app::PatternComboItemHeight - 4);
        in->Peer->setIconSize(icon);
        in->Peer->setUniformItemSizes(true);
        in->Peer->setFrameShape(QFrame::NoFrame);
        in->Peer->resize(list->size());
        for (int p = 0; p < in->Library->Count; ++p) {
            QImage picture(icon, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&picture);
            in->Library->Pattern(p)->DrawPatternPreview(painter, QRectF(picture.rect()), false, {});
            in->Peer->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(picture)), QString()));
        }
        in->PreviewRect = QRect(0, 0, app::PatternPreviewSize - 4, app::PatternPreviewSize - 4);
        in->PreviewCanvas = QImage(in->PreviewRect.size(), QImage::Format_ARGB32_Premultiplied);
        for (catalogue::TTilePattern* tile : in->Tiles)
            in->Pictures.push_back(catalogue::LoadTilePicture(tile->Tile->Images->Item(0)));
        list->show();
        in->Peer->show();
        QApplication::processEvents();
        // Warm: the list's previews cached, the pictures decoded.
        list->viewport()->render(&in->ListCanvas);
        in->Peer->viewport()->render(&in->ListCanvas);
        return in;
    }();
    return *input;
}

template <class F>
void Timed(benchmark::State& state, const std::string& name, std::int64_t items, F&& body) {
    benchsupport::TimedRound(state, name, items, std::forward<F>(body));
}

void BM_ComboList(benchmark::State& state) {
    TInput& in = Input();
    Timed(state, "PatternComboList", in.Library->Count, [&] { in.List->viewport()->render(&in.ListCanvas); });
}

void BM_ListWidget(benchmark::State& state) {
    TInput& in = Input();
    Timed(state, "QListWidget", in.Library->Count, [&] { in.Peer->viewport()->render(&in.ListCanvas); });
}

void BM_FirstPreview(benchmark::State& state) {
    TInput& in = Input();
    const tiling::TPreviewColours colours;
    Timed(state, "FirstX36Preview", 36, [&] {
        in.X36->FreePreviewCache();
        QPainter painter(&in.PreviewCanvas);
        in.X36->DrawCachedPatternPreview(painter, in.PreviewRect, false, colours);
    });
}

// The transforms of the preview: the sub-tile's placement under the preview's transform, the
// picture upright.
QTransform SubTileTransform(tiling::TDynamicCell* cell, int index, const foundation::TMat4d& preview) {
    const foundation::TMat4d m =
        foundation::Mat4dMultiply(foundation::Mat4dMakeScale({1, -1, 1}),
                                  foundation::Mat4dMultiply(cell->Sub(index)->LocalMatrix(), preview));
    return QTransform(m[0].x, m[0].y, m[1].x, m[1].y, m[3].x, m[3].y);
}

void BM_PainterPeer(benchmark::State& state) {
    TInput& in = Input();
    tiling::TDynamicCell* x36 = in.X36;
    const foundation::TMat4d preview = x36->PreviewTransform(QRectF(in.PreviewRect));
    std::vector<QTransform> transforms;
    std::vector<QRectF> boxes;
    std::vector<const QImage*> pictures;
    for (int i = 0; i < x36->SubCells->Count; ++i) {
        transforms.push_back(SubTileTransform(x36, i, preview));
        auto* tile = dynamic_cast<catalogue::TTilePattern*>(x36->Sub(i)->Tile);
        const foundation::TBox3d box = tile->Tile->GetTileBox();
        boxes.emplace_back(box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y);
        for (std::size_t t = 0; t < in.Tiles.size(); ++t)
            if (in.Tiles[t] == tile) pictures.push_back(&in.Pictures[t]);
    }
    Timed(state, "QPainter", 36, [&] {
        QPainter painter(&in.PreviewCanvas);
        painter.fillRect(in.PreviewRect, Qt::white);
        // The pictures filtered as the preview filters them.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            painter.setTransform(transforms[i]);
            painter.drawImage(boxes[i], *pictures[i]);
        }
    });
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Input();
    benchsupport::RegisterRounds("PatternComboList", BM_ComboList, "QListWidget", BM_ListWidget);
    benchsupport::RegisterRounds("FirstX36Preview", BM_FirstPreview, "QPainter", BM_PainterPeer);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nthe open list of %d patterns (12 of the library, %d user grids), %d x %d px\n",
                Input().Library->Count, UserGrids, ListWidth,
                Input().Library->Count * app::PatternComboItemHeight);
    benchsupport::PrintRoundsRatio("PatternComboList", "QListWidget", "goal at most 1.0");
    std::printf("the first x36 preview, %d x %d px\n", Input().PreviewRect.width(),
                Input().PreviewRect.height());
    benchsupport::PrintRoundsRatio("FirstX36Preview", "QPainter", "goal at most 1.3");
    app::ProjectPatternLibrary = nullptr;
    return 0;
}
