// A panel in the real program on the OpenGL back end under Xvfb (llvmpipe): a piece of the panel
// fixture (tests/tiling/data/panel.qc3) dragged onto the front wall through the design module's
// DragTileOverSurface builds the whole panel as one inset at the wall's top-left corner less half a
// joint, its five pieces read back in their colours and its empty cell in the wall's own; the
// calculation counts each piece in its tile's row, and one undo empties the wall.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "catalogue/Compute.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "scene/Cameras.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceInsets.h"
#include "tiling/TileAreas.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <map>

namespace {

constexpr double Gap = 0.002, Cell = 0.2 + Gap;

// The colours of the fixture's pieces by variant.
const std::map<std::string, QRgb>& PieceColours() {
    static const std::map<std::string, QRgb> colours = {{"A", qRgb(0xC0, 0x30, 0x30)},
                                                        {"B", qRgb(0x30, 0xA0, 0x40)},
                                                        {"C", qRgb(0x30, 0x50, 0xC0)},
                                                        {"D", qRgb(0xD0, 0xB0, 0x20)}};
    return colours;
}

// Whether a pixel shows a colour (lit somewhat brighter or darker): the same order of channels
// and the same strongest channel.
bool Shows(QRgb pixel, QRgb colour) {
    auto top = [](QRgb c) {
        const int r = qRed(c), g = qGreen(c), b = qBlue(c);
        return r >= g && r >= b ? 0 : (g >= b ? 1 : 2);
    };
    auto spread = [](QRgb c) {
        return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
    };
    return top(pixel) == top(colour) && spread(pixel) > 40;
}

int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

class PanelDropGL : public appgltest::RoomFormGLTest {
protected:
    app::TModDesign* design = nullptr;
    std::map<std::string, catalogue::TTilePattern*> pieces;

    foundation::TChangeMonitor* Journal() { return project->Controller()->Journal; }

    tiling::TSimpleBoxProxyCap* FrontWall(const QImage& frame) {
        // The wall whose pick is the view's centre.
        render::TRenderContext* context = project->Controller()->Context;
        foundation::TOwned<foundation::TBaseList> picked(
            foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
        project->Controller()->PickObjects(frame.width() / 2, frame.height() / 2, 0, picked.get(), 0);
        (void)context;
        for (int i = 0; i < picked->Count; ++i)
            if (auto* cap = dynamic_cast<tiling::TSimpleBoxProxyCap*>(picked->Items[i]);
                cap && cap->Kind == tiling::pkWall)
                return cap;
        return nullptr;
    }

    void AddPieces() {
        foundation::TOwned<catalogue::TTilesList> list(
            foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
        list->LoadCatalogueFile(std::string(VALTIRO_SOURCE_DIR) + "/tests/tiling/data", "panel.qc3");
        ASSERT_EQ(list->Count, 6);
        for (int i = 0; i < list->Count; ++i) {
            catalogue::TTilePattern* pattern = nullptr;
            ASSERT_TRUE(project->TileSetObj->AddTile(list->Tile(i), pattern));
            pieces[pattern->Tile->TileName == "Other" ? "Other" : pattern->Tile->Variant] = pattern;
        }
    }
};

TEST_F(PanelDropGL, APanelPieceDroppedOnAWallBuildsThePanelAsOneInset) {
    design = SwitchTo<app::TModDesign>();
    ASSERT_NE(design, nullptr);
    foundation::TSetViewParams front;
    front.View = 1;
    design->ExecuteCommand(foundation::cmSetView, &front);
    design->Camera->StopFlight(true);
    ASSERT_NO_FATAL_FAILURE(AddPieces());
    const QImage empty = Frame();
    tiling::TSimpleBoxProxyCap* wall = FrontWall(empty);
    ASSERT_NE(wall, nullptr);
    foundation::TBox3d target;
    ASSERT_TRUE(wall->GetBoundingBox(target, nullptr));
    // The drag and the drop of piece C at the view's centre, as the catalogue's drag makes them.
    app::TProcessorWindow* view = View();
    const float cx = static_cast<float>(view->width() / 2), cy = static_cast<float>(view->height() / 2);
    Journal()->CommitStep(1);
    const int before = Journal()->CurrentIndex;
    EXPECT_TRUE(design->DragTileOverSurface(pieces["C"], cx, cy, app::dkTile, false));
    EXPECT_TRUE(design->DragTileOverSurface(pieces["C"], cx, cy, app::dkTile, true));
    design->CloseDragOptions();
    EXPECT_EQ(Journal()->CurrentIndex, before + 1) << "one step 111";
    ASSERT_EQ(wall->Insets->Count, 1);
    EXPECT_EQ(wall->Areas->Count, 0) << "no row laid on the wall itself";
    tiling::TSurfaceInset* inset = wall->Insets->Inset(0);
    foundation::TBox3d own;
    ASSERT_TRUE(inset->GetBoundingBox(own, nullptr));
    const foundation::TVec3d at = inset->Position->GetValue();
    EXPECT_NEAR(at.x + own.min.x, target.min.x - Gap / 2, 1e-9);
    EXPECT_NEAR(at.y + own.max.y, target.max.y + Gap / 2, 1e-9);
    wall->SetSelected(false);

    // The pieces read back in their colours, the empty cell in the wall's own.
    const QImage frame = Frame();
    render::TRenderContext* context = project->Controller()->Context;
    const foundation::TMat4d toWorld = inset->AbsoluteMatrix();
    const double w = 3 * Cell, h = 2 * Cell;
    auto pixelAt = [&](const QImage& shown, int row, int column) {
        const foundation::TVec3d centre{(column + 0.5) * Cell - w / 2, h / 2 - (row + 0.5) * Cell, 0};
        const render::TPoint p =
            context->WorldToScreenPixel(foundation::Vec3dTransformPoint(centre, toWorld));
        EXPECT_TRUE(p.X >= 0 && p.Y >= 0 && p.X < shown.width() && p.Y < shown.height())
            << row << "," << column;
        return std::pair<QRgb, QRgb>(shown.pixel(p.X, p.Y), empty.pixel(p.X, p.Y));
    };
    const char* table[2][3] = {{"A", "B", "C"}, {"D", nullptr, "B"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            const auto [now, was] = pixelAt(frame, r, c);
            if (table[r][c])
                EXPECT_TRUE(Shows(now, PieceColours().at(table[r][c]))) << std::hex << now;
            else
                EXPECT_LT(Distance(now, was), 30)
                    << "the hole shows the wall: " << std::hex << now << " " << was;
        }

    // The calculation: each piece in the row of its own tile (the variants of one tile are the
    // members of its group row).
    foundation::TOwned<catalogue::TComputeList> list(
        foundation::TBaseObject::New<catalogue::TComputeList>(nullptr));
    ASSERT_TRUE(catalogue::Compute(list.get(), false));
    std::map<std::string, double> counted;
    for (int i = 0; i < list->Count; ++i)
        if (auto* group = dynamic_cast<catalogue::TGroupInfo*>(list->Item(i)))
            for (int k = 0; k < group->Members->Count; ++k)
                if (catalogue::TComputeInfo* row = group->Members->Item(k); row && row->TileArea > 0)
                    counted[row->Variant] += row->PieceAreaSum / row->TileArea;
    EXPECT_NEAR(counted["A"], 1, 1e-6);
    EXPECT_NEAR(counted["B"], 2, 1e-6);
    EXPECT_NEAR(counted["C"], 1, 1e-6);
    EXPECT_NEAR(counted["D"], 1, 1e-6);
    EXPECT_EQ(counted.count("E"), 0u);

    // One undo empties the wall.
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_EQ(wall->Insets->Count, 0);
    const auto [now, was] = pixelAt(Frame(), 0, 0);
    EXPECT_LT(Distance(now, was), 30) << std::hex << now << " " << was;
}

} // namespace
