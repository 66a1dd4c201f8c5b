// The refresh of a printed sheet (command 92): a styled sheet holding the schemes of a room's floor
// and four walls and the room's quantity table; the room fills every element again (one
// calculation of the floor's cells, the trim queries of the laid rows, the plan's dimensions, the
// layouts; the scheme images only marked for their next render). The floors are those of the
// calculation benchmark: 5.5 x 5.5 m of 100 x 100 mm tiles (about 2,900 cells) and 6 x 6 m of
// 20 x 20 mm mosaic (about 74,500 cells), 2 mm joints, laid by one fill command from the centre.
// Beside it Clipper 1 intersects the same cell rectangles with the same floor outline and sums the
// areas; the two run round by round on the same input and the summary prints our ratio.
#include "BenchSupport.h"
#include "bench/CellPeers.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/Registration.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BoundingBox.h"
#include "foundation/Matrices.h"
#include "print/PrnSchemes.h"
#include "print/PrnStyledSheets.h"
#include "print/PrnTables.h"
#include "print/Registration.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/gl/GLResources.h"
#include "render/page/QPainter2DImmediateRender.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/TileAreas.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;

namespace {

struct TRoomSpec {
    const char* Name;
    double Size; // metres, square
    double Tile; // millimetres, square
};
constexpr TRoomSpec Specs[] = {{"floor_100mm", 5.5, 100}, {"mosaic_20mm", 6.0, 20}};
constexpr int RoomCount = static_cast<int>(std::size(Specs));

using TRect = benchsupport::TCellRect;

// A room in a scene of its own with its floor laid, and a sheet with its elements placed.
struct TRoomSheet {
    TOwned<catalogue::TProjectTileLib> Tiles;
    TOwned<scene::TScene> Scene;
    TOwned<print::TPrnSheetManager> Manager;
    tiling::TRoom* Room = nullptr;
    std::vector<TRect> Cells;
    double Size = 0;

    explicit TRoomSheet(const TRoomSpec& spec) : Size(spec.Size) {
        Tiles.reset(TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        TOwned<catalogue::TTileInfo> info(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        info->TileName = spec.Name;
        info->Code = spec.Name;
        info->Width = info->Height = spec.Tile;
        catalogue::TTilePattern* pattern = nullptr;
        Tiles->AddTile(info.get(), pattern);
        Scene.reset(TBaseObject::CreateWithID<scene::TScene>(nullptr, 900));
        Activate();
        Room = Scene->Root->Children()->AddNew<tiling::TRoom>();
        Room->SetBoxShapeClass(&ClassOf<tiling::TRectBoxShape>());
        tiling::ShapeParameter(Room->Shape, 0)->SetValue(spec.Size);
        tiling::ShapeParameter(Room->Shape, 1)->SetValue(spec.Size);
        Room->InvalidateProxyCaps();
        tiling::RebuildBoxProxyCaps(Room);
        tiling::TSimpleBoxProxyCap* floor = nullptr;
        for (int i = 0; i < Room->ProxyCaps->Count; ++i)
            if (auto* cap = tiling::proxycaps::Item(Room->ProxyCaps, i); cap->Source == Room->FloorCap)
                floor = cap;
        floor->Selected = 1;
        TInsertRowParams p;
        p.SetSource(pattern);
        p.Gap = 0.002;
        p.Alignment = PackAlignment(1, 1);
        p.ShiftDown = 1;
        p.RowCount = 1;
        floor->ExecuteCommand(cmAddRow, &p);
        floor->Selected = 0;
        // The cells in the floor's frame, from the outline's corner.
        TBox3d own;
        floor->GetBoundingBox(own, nullptr);
        const TMat4d toFloor = floor->InverseAbsoluteMatrix();
        for (int a = 0; a < floor->Areas->Count; ++a) {
            tiling::TTileAreas* bands = floor->Areas->Area(a)->TileAreas;
            for (int b = 0; b < bands->Count; ++b)
                for (int r = 0; bands->Band(b)->Rows && r < bands->Band(b)->Rows->Count; ++r) {
                    tiling::TTileRow* row = bands->Band(b)->Rows->Row(r);
                    for (int k = 0; k < row->CellCount(); ++k) {
                        tiling::TRowCell* cell = row->Cell(k);
                        const TBox3d box =
                            tiling::BoxUnderMatrix(cell->Box, Mat4dMultiply(cell->AbsoluteMatrix(), toFloor));
                        Cells.push_back({box.min.x - own.min.x, box.min.y - own.min.y, box.max.x - own.min.x,
                                         box.max.y - own.min.y});
                    }
                }
        }
        // The sheet: the floor's scheme, the four walls' and the quantity table.
        Manager.reset(TBaseObject::New<print::TPrnSheetManager>(nullptr));
        print::TPrnSheet* sheet = Manager->AddDefaultSheet();
        TPrintItemsParams offers;
        Scene->ExecuteCommand(cmGetPrintItems, &offers);
        for (int i = 0; i < offers.ItemCount(); ++i) {
            const std::int32_t kind = offers.ItemKind(i);
            if (kind != print::ekFloorScheme && kind != print::ekTotalCount) continue;
            TModifyPrintObjectParams place;
            place.ElementClass = &print::PrintElementClass(kind);
            place.Element = offers.ItemLink(i);
            place.Description = offers.GetItemName(kind, offers.ItemLink(i));
            sheet->ExecuteCommand(cmModifyPrintObject, &place);
        }
        Deactivate();
    }
    void Activate() {
        scene::SetProjectScene(Scene.get());
        catalogue::SetProjectTileSet(Tiles.get());
        print::SetModuleCommandRoute(
            [this](std::uint8_t code, TCommandParamsBase* params) { Scene->ExecuteCommand(code, params); });
    }
    static void Deactivate() {
        print::SetModuleCommandRoute(nullptr);
        catalogue::SetProjectTileSet(nullptr);
        scene::SetProjectScene(nullptr);
    }
    ~TRoomSheet() {
        Activate();
        Manager.reset();
        Scene.reset();
        Deactivate();
        Tiles.reset();
    }
    // The quantity table's first row after the last refresh.
    catalogue::TComputeInfo* TableRow() {
        auto* sheet = dynamic_cast<print::TPrnStyledSheet*>(Manager->CurrentSheet());
        for (int i = 0; sheet && sheet->Ribbon && i < sheet->Ribbon->Children()->Count; ++i)
            if (auto* total = dynamic_cast<print::TPrnTotalCount*>(sheet->Ribbon->Children()->Items[i]))
                return total->Table()->RowCount() > 0 ? total->Table()->Rows->Item(0) : nullptr;
        return nullptr;
    }
    int Elements() {
        auto* sheet = dynamic_cast<print::TPrnStyledSheet*>(Manager->CurrentSheet());
        return sheet && sheet->Ribbon && sheet->Ribbon->ChildList ? sheet->Ribbon->ChildList->Count : 0;
    }
};

std::vector<std::unique_ptr<TRoomSheet>>& Rooms() {
    static std::vector<std::unique_ptr<TRoomSheet>> rooms = [] {
        catalogue::RegisterCatalogueClasses();
        print::RegisterPrintClasses();
        std::vector<std::unique_ptr<TRoomSheet>> r;
        for (const TRoomSpec& spec : Specs)
            r.push_back(std::make_unique<TRoomSheet>(spec));
        return r;
    }();
    return rooms;
}

void Ours(benchmark::State& state, int i) {
    TRoomSheet* room = Rooms()[i].get();
    room->Activate();
    benchsupport::TimedRound(state, std::string(Specs[i].Name) + "/ours",
                             static_cast<std::int64_t>(room->Cells.size()), [&] {
                                 TCommandParamsBase refresh;
                                 room->Manager->ExecuteCommand(cmRefreshPrintItems, &refresh);
                             });
    room->Deactivate();
    if (catalogue::TComputeInfo* row = room->TableRow()) {
        row->EnsureTexts();
        state.counters["count"] = row->TileCount;
        state.counters["area"] = row->PieceAreaSum;
    }
}

void Clipper(benchmark::State& state, int i) {
    TRoomSheet* room = Rooms()[i].get();
    double area = 0;
    benchsupport::TimedRound(state, std::string(Specs[i].Name) + "/clipper",
                             static_cast<std::int64_t>(room->Cells.size()), [&] {
                                 area = benchsupport::ClipperCellsArea(room->Cells, room->Size);
                                 benchmark::DoNotOptimize(area);
                             });
    state.counters["area"] = area;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    render::ScreenDpiX = 96;
    render::Render2DClass = &render::Make2DRender<render::TQPainter2DImmediateRender>;
    TOwned<render::gl::TGLFontsList> fonts(TBaseObject::CreateWithID<render::gl::TGLFontsList>(nullptr, 0));
    render::FontResources = fonts.get();
    std::vector<char*> args(argv, argv + argc);
    int n = static_cast<int>(args.size());
    std::vector<std::string> cases;
    for (const TRoomSpec& spec : Specs)
        cases.push_back(spec.Name);
    benchsupport::RegisterCaseRounds(cases, {{"ours", Ours}, {"clipper", Clipper}});
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-12s %7s %9s %9s %11s %11s\n", "floor", "cells", "elements", "ours ms", "Clipper ms",
                "ours/Clipper");
    for (int i = 0; i < RoomCount; ++i) {
        const std::string base = Specs[i].Name;
        const double ours = benchsupport::TotalOverRounds(base + "/ours") * 1000 / 3;
        const double clipper = benchsupport::TotalOverRounds(base + "/clipper") * 1000 / 3;
        std::printf("%-12s %7zu %9d %9.3f %11.3f %11.2f (goal <= 1.0)\n", Specs[i].Name,
                    Rooms()[i]->Cells.size(), Rooms()[i]->Elements(), ours, clipper,
                    clipper > 0 ? ours / clipper : 0.0);
    }
    Rooms().clear();
    render::FontResources = nullptr;
    benchmark::Shutdown();
    return 0;
}
