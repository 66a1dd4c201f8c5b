// The calculation of materials through its window: TComputeForm::Compute empties the viewer's
// list, sends the calculation command to the project scene, whose laid cells each intersect their
// tile rectangle with the surface's visible outline (our booleans, one session per surface) and
// add the piece to the row of their tile, then regroups the rows, appends the total, lays the grid
// out and sizes the window. Beside it, Clipper 1 intersects the same cell rectangles with the same
// outline and sums the areas. Two floors: 5.5 x 5.5 m of 100 x 100 mm tiles (about 2,900 cells)
// and 6 x 6 m of 20 x 20 mm mosaic (about 74,500 cells), 2 mm joints, laid from the centre so that
// every border tile is cut. Rounds are interleaved; the summary prints our ratio to Clipper.
#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "foundation/Commands.h"
#include "geometry/Contours.h"
#include "scene/SceneServices.h"

#include "bench/BenchSupport.h"
#include "bench/CellPeers.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;

namespace {

using TRect = benchsupport::TCellRect;

// A laid floor as the scene sees it: its cells answer the calculation command.
struct TFloor final : scene::IScene {
    struct TRoot : TBaseObject {
        TFloor* Floor = nullptr;
        void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
            if (code == cmCompute) Floor->LayPieces(static_cast<catalogue::TComputeParams*>(params));
        }
    };

    const char* Name;
    double Side;
    std::vector<TRect> Cells;
    TOwned<geometry::TContours> Outline;
    TOwned<geometry::TContours> Unit;
    TOwned<catalogue::TTileInfo> Tile;
    TOwned<TRoot> Root;
    double Area = 0;

    TFloor(const char* name, double side, double tileSide, double joint) : Name(name), Side(side) {
        const double pitch = (tileSide + joint) / 1000.0, t = tileSide / 1000.0;
        const int half = static_cast<int>(std::ceil((side / 2 + t / 2) / pitch));
        for (int i = -half; i <= half; ++i)
            for (int j = -half; j <= half; ++j) {
                TRect r{side / 2 + i * pitch - t / 2, side / 2 + j * pitch - t / 2, 0, 0};
                r.x1 = r.x0 + t;
                r.y1 = r.y0 + t;
                if (r.x1 <= 0 || r.y1 <= 0 || r.x0 >= side || r.y0 >= side) continue;
                Cells.push_back(r);
            }
        Outline.reset(geometry::TContours::CreateRectangleFromBox(
            nullptr, TBox3d{TVec3d{0, 0, 0}, TVec3d{side, side, 0}}));
        Unit.reset(
            geometry::TContours::CreateRectangleFromBox(nullptr, TBox3d{TVec3d{0, 0, 0}, TVec3d{1, 1, 0}}));
        Tile.reset(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        Tile->Code = "B" + std::to_string(static_cast<int>(tileSide));
        Tile->TileName = "Bench tile";
        Tile->Width = Tile->Height = tileSide;
        Root.reset(TBaseObject::New<TRoot>(nullptr));
        Root->Floor = this;
    }

    void InvalidateShadow() override {}
    TBaseObject* SceneObject() override { return Root.get(); }

    void LayPieces(catalogue::TComputeParams* params) {
        geometry::TBooleanSession session(*Outline, true);
        Area = 0;
        for (const TRect& r : Cells) {
            params->Handled = true;
            TMat4d m = IdentityMat4d;
            m[0][0] = r.x1 - r.x0;
            m[1][1] = r.y1 - r.y0;
            m[3][0] = r.x0;
            m[3][1] = r.y0;
            TOwned<geometry::TContours> piece(
                session.Apply(*Unit, geometry::TBooleanOperation::AND, 0, nullptr, &m));
            if (piece->Count == 0) continue;
            catalogue::TComputeInfo* row = catalogue::ComputeInfoForTile(params->List, Tile.get());
            catalogue::AddVisiblePiece(row, piece.get());
            Area += piece->ContoursTotalArea();
        }
    }
};

std::vector<std::unique_ptr<TFloor>>& Floors() {
    static std::vector<std::unique_ptr<TFloor>> floors;
    return floors;
}

std::map<std::string, double>& Areas() {
    static std::map<std::string, double> areas;
    return areas;
}

void RunOurs(benchmark::State& state, TFloor* floor) {
    scene::SetProjectScene(floor);
    catalogue::TComputeForm form;
    for (auto _ : state) {
        if (!form.Compute()) state.SkipWithError("no laid cells");
        benchmark::DoNotOptimize(form.Viewer()->ItemCount());
    }
    Areas()[std::string(floor->Name) + "/ours"] = floor->Area;
    state.counters["cells"] = static_cast<double>(floor->Cells.size());
    state.counters["rows"] = form.Viewer()->ItemCount();
    scene::SetProjectScene(nullptr);
}

void RunClipper(benchmark::State& state, TFloor* floor) {
    double area = 0;
    for (auto _ : state) {
        area = benchsupport::ClipperCellsArea(floor->Cells, floor->Side);
        benchmark::DoNotOptimize(area);
    }
    Areas()[std::string(floor->Name) + "/clipper"] = area;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    catalogue::RegisterCatalogueClasses();
    // A price list with a record, so that the window has its price columns and the total row.
    TOwned<catalogue::TPrice> price(TBaseObject::New<catalogue::TPrice>(nullptr));
    TVirtualFile* file = nullptr;
    price->AddFile("currency", ClassOf<catalogue::TDBField>(), file);
    price->AddRecord("B100")->SetField("price", "3");
    catalogue::SetPriceList(price.get());
    Floors().push_back(std::make_unique<TFloor>("floor_5.5m_100mm", 5.5, 100, 2));
    Floors().push_back(std::make_unique<TFloor>("floor_6m_mosaic20mm", 6.0, 20, 2));

    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=5";
    args.insert(args.begin() + 1, {interleave, repetitions});
    int n = static_cast<int>(args.size());
    for (auto& floor : Floors()) {
        const std::string name = floor->Name;
        benchmark::RegisterBenchmark((name + "/ours").c_str(), RunOurs, floor.get())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/clipper").c_str(), RunClipper, floor.get())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&n, args.data());
    benchsupport::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %7s %9s %11s %13s %12s\n", "floor", "cells", "ours ms", "Clipper ms", "ours/Clipper",
                "area check");
    for (auto& floor : Floors()) {
        const std::string name = floor->Name;
        const double ours = reporter.times[name + "/ours"];
        const double clipper = reporter.times[name + "/clipper"];
        const double a = Areas()[name + "/ours"], b = Areas()[name + "/clipper"];
        std::printf("%-22s %7zu %9.3f %11.3f %13.2f %12s\n", floor->Name, floor->Cells.size(), ours, clipper,
                    clipper > 0 ? ours / clipper : 0.0, std::abs(a - b) < 1e-6 ? "same" : "DIFFERS");
    }
    std::printf("goal: ours/Clipper at most 1.5\n");
    benchmark::Shutdown();
    catalogue::SetPriceList(nullptr);
    Floors().clear();
    return 0;
}
