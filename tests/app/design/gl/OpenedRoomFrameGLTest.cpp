// A frame of an opened, tiled room in the design module, where every tile is drawn by itself: the
// tiles that share a material keep its program and textures bound from one tile to the next, and
// the picture is the same as when everything is let go after each tile. In the program's main
// window on the OpenGL back end under Xvfb (llvmpipe).
#include "AppGLSupport.h"
#include "LaidRows.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/view/ModView.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/Resources.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLVertexBuffer.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/TileRows.h"
#include "tiling/TilingServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class OpenedRoomFrameGL : public appgltest::RoomFormGLTest {
protected:
    // The room's walls and floor filled with 150 x 150 mm tiles ("Add row" with Shift held on the
    // surfaces selected), saved and opened again; the cells laid.
    int LayRoomSaveAndOpen(bool inView = false) {
        app::TModDesign* design = DesignFacingFront();
        EXPECT_NE(design, nullptr);
        if (!design) return 0;
        catalogue::TTilePattern* tile =
            appgltest::AddSolidTile(project, "Beige", "B-15", qRgb(200, 190, 170), 150, 150);
        EXPECT_NE(tile, nullptr);
        tiling::TRoom* room = FirstRoomOf();
        EXPECT_NE(room, nullptr);
        if (!tile || !room) return 0;
        for (int i = 0; i < room->ProxyCaps->Count; ++i) {
            tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i);
            cap->Selected = cap->Kind == tiling::pkWall || cap->Kind == tiling::pkFloor ? 1 : 0;
        }
        foundation::TCurrentTileParams current;
        current.Tile = tile;
        design->ExecuteCommand(foundation::cmSetCurrentTile, &current);
        keys.Down = {app::vkShift};
        design->ExecuteCommand(foundation::cmAddRow, nullptr);
        keys.Down.clear();
        for (int i = 0; i < room->ProxyCaps->Count; ++i)
            tiling::proxycaps::Item(room->ProxyCaps, i)->Selected = 0;
        appgltest::Settle();
        if (inView) {
            EXPECT_NE(SwitchTo<app::TModView>(), nullptr);
        }
        const std::string file = (temp.path / "room.qdp").string();
        EXPECT_TRUE(project->SaveToFile(file));
        EXPECT_TRUE(project->OpenProjectFile(file));
        appgltest::Settle();
        int cells = 0;
        for (tiling::TTileRow* row : RoomRows())
            cells += row->CellCount();
        return cells;
    }
    // A frame drawn merged, then tile by tile: far fewer draws merged, the same picture. Merged
    // first, so that what the rows kept from the frames before would show.
    appgltest::TTileFrames MergedAsByItself(render::gl::TGLContext* c, const char* when) {
        const appgltest::TTileFrames f = appgltest::MergedThenByItself(c, [&] { return Frame(); });
        EXPECT_LT(f.MergedDraws * 3, f.ByItselfDraws)
            << when << ": " << f.MergedDraws << " draws merged, " << f.ByItselfDraws << " tile by tile";
        EXPECT_FALSE(f.Merged.isNull());
        EXPECT_EQ(f.Merged.size(), f.ByItself.size());
        if (f.Merged.size() == f.ByItself.size()) {
            EXPECT_EQ(appgltest::PixelsApart(f.Merged, f.ByItself), 0) << when << ": the same picture";
        }
        return f;
    }
    // The rows of the room's walls and floor.
    std::vector<tiling::TTileRow*> RoomRows() {
        std::vector<tiling::TTileRow*> rows;
        tiling::TRoom* room = FirstRoomOf();
        for (int i = 0; room && i < room->ProxyCaps->Count; ++i)
            apptest::ForEachRow(tiling::proxycaps::Item(room->ProxyCaps, i),
                                [&](tiling::TTileRow* row) { rows.push_back(row); });
        return rows;
    }
    // The room laid, saved and opened in the design module: its render context, nil when that failed.
    render::gl::TGLContext* OpenInDesign(int& cells) {
        cells = LayRoomSaveAndOpen();
        EXPECT_GT(cells, 500) << "the walls and the floor are tiled";
        const bool design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule) != nullptr;
        EXPECT_TRUE(design);
        auto* c = dynamic_cast<render::gl::TGLContext*>(project->Controller()->Context);
        return cells > 500 && design ? c : nullptr;
    }
    tiling::TRoom* FirstRoomOf() {
        for (int i = 0; project->RoomLayout() && i < project->RoomLayout()->Children()->Count; ++i)
            if (auto* room = dynamic_cast<tiling::TRoom*>(project->RoomLayout()->Children()->SceneItem(i)))
                return room;
        return nullptr;
    }
};

TEST_F(OpenedRoomFrameGL, TilesSharingAMaterialKeepItBoundAndTheFrameStaysTheSame) {
    if (Stopped()) return;
    int cells = 0;
    render::gl::TGLContext* c = OpenInDesign(cells);
    ASSERT_NE(c, nullptr);

    // Every tile drawn by itself.
    appgltest::TTileByTile byItself;
    // Every program and texture let go at once after each tile, as the reference picture.
    c->KeepReleasedBindings = false;
    Frame();
    std::uint64_t switches = c->ProgramSwitches, unbinds = c->StageUnbinds;
    const QImage unkept = Frame();
    const std::uint64_t unkeptSwitches = c->ProgramSwitches - switches;
    const std::uint64_t unkeptUnbinds = c->StageUnbinds - unbinds;
    EXPECT_GE(unkeptSwitches, static_cast<std::uint64_t>(cells)) << "a program switch and back per tile";

    c->KeepReleasedBindings = true;
    Frame();
    switches = c->ProgramSwitches;
    unbinds = c->StageUnbinds;
    const QImage kept = Frame();
    const std::uint64_t keptSwitches = c->ProgramSwitches - switches;
    const std::uint64_t keptUnbinds = c->StageUnbinds - unbinds;
    EXPECT_LT(keptSwitches * 20, static_cast<std::uint64_t>(cells))
        << keptSwitches << " program switches for " << cells << " tiles";
    EXPECT_LT(keptUnbinds * 10, unkeptUnbinds)
        << keptUnbinds << " stage unbinds, " << unkeptUnbinds << " before";

    ASSERT_FALSE(kept.isNull());
    ASSERT_EQ(kept.size(), unkept.size());
    int differing = 0;
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x)
            if (kept.pixel(x, y) != unkept.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << "the same picture";
}

// The rows draw their plain tiles merged, a few draws a row, and the frame is the one of every
// tile drawn by itself, within 1 in a channel: with selected cells (highlighted, with their row
// arrows) among them, and again at once after the cells change (a selection moved, a cell taken
// out of its row, a cell moved).
TEST_F(OpenedRoomFrameGL, RowsDrawTheirPlainTilesMergedAndTheFrameStaysTheSame) {
    if (Stopped()) return;
    int cells = 0;
    render::gl::TGLContext* c = OpenInDesign(cells);
    ASSERT_NE(c, nullptr);
    const std::vector<tiling::TTileRow*> rows = RoomRows();
    ASSERT_GT(rows.size(), 10u);
    // Some cells selected: in every third row, its second and its fifth.
    for (std::size_t r = 0; r < rows.size(); r += 3)
        for (int i : {1, 4})
            if (i < rows[r]->CellCount()) rows[r]->Cell(i)->Selected = 1;

    auto frames = [&](const char* when) {
        const appgltest::TTileFrames f = MergedAsByItself(c, when);
        EXPECT_GE(f.ByItselfDraws, static_cast<std::uint64_t>(cells) / 2)
            << when << ": a draw per tile in view";
    };
    Frame();
    frames("with selected cells");

    // On rows all over the room: the selection moves, a cell leaves its row, another cell moves.
    for (std::size_t r = 0; r + 2 < rows.size(); r += rows.size() / 5) {
        ASSERT_GT(rows[r]->CellCount(), 4);
        rows[r]->Cell(1)->Selected = 0;
        rows[r + 1]->Cell(2)->Selected = 1;
        rows[r + 1]->Cells->Delete(3);
        rows[r + 2]->Cell(2)->MoveBy({0.02, 0.03, 0});
    }
    frames("after the cells changed");

    // The device copies of every mesh let go (as when the device is made again): drawn again from
    // what the rows keep.
    render::BufferResources->ReleaseDeviceObjects();
    frames("after the buffers were let go");
}

// The merged tiles show their relief (every tile's material has one, its bevelled edges) as each
// tile drawn by itself shows it: in rows whose tiles all lie turned alike, where the merged mesh
// keeps one normal, tangent and binormal for all its vertices, and in rows of tiles turned every
// other way; again after the material's relief map is taken away, and after it is given back to
// the material once the merged meshes were made.
TEST_F(OpenedRoomFrameGL, MergedTilesShowTheReliefOfTheirMaterialAsEachTileByItself) {
    if (Stopped()) return;
    int cells = 0;
    render::gl::TGLContext* c = OpenInDesign(cells);
    ASSERT_NE(c, nullptr);
    const std::vector<tiling::TTileRow*> rows = RoomRows();
    ASSERT_GT(rows.size(), 10u);
    // In every third row, every other tile turned a quarter.
    for (std::size_t r = 0; r < rows.size(); r += 3)
        for (int i = 0; i < rows[r]->CellCount(); i += 2)
            if (auto* cell = dynamic_cast<tiling::TPatternRowCell*>(rows[r]->Cell(i)))
                cell->SetOrientation(2);
    auto* first = dynamic_cast<tiling::TPatternRowCell*>(rows[1]->Cell(0));
    ASSERT_TRUE(first && first->Tile);
    render::TMaterial* material = first->Tile->Materials->GetMaterial(first->ImageIndex);
    ASSERT_NE(material, nullptr);
    render::TTexture* relief = material->Textures->GetTexture("bumpMap");
    ASSERT_NE(relief, nullptr) << "the tile's material has its relief";

    auto frames = [&](const char* when) { return MergedAsByItself(c, when).Merged; };
    Frame();
    const QImage withRelief = frames("with the relief");
    // The merged meshes on the device: those of rows turned alike keep positions and texture
    // coordinates only, those of the turned rows a normal, tangent and binormal a vertex as well.
    std::int64_t sharedVertices = 0, ownVertices = 0;
    for (int i = 0; i < render::BufferResources->Count; ++i) {
        auto* buffer = dynamic_cast<render::gl::TGLVertexBuffer*>(render::BufferResources->GetResource(i));
        if (!buffer || !buffer->Created || buffer->VertexCount <= 6) continue; // a tile's own mesh
        const bool flat = !buffer->Declares(render::gl::locNormal) &&
                          !buffer->Declares(render::gl::locTangent) &&
                          !buffer->Declares(render::gl::locBinormal);
        (flat ? sharedVertices : ownVertices) += buffer->VertexCount;
    }
    EXPECT_GT(ownVertices, 0) << "rows of turned tiles";
    EXPECT_GT(sharedVertices, ownVertices) << "rows of tiles turned alike";

    material->Textures->SetTexture("bumpMap", nullptr);
    material->UpdateShader();
    const QImage flat = frames("without the relief");
    ASSERT_EQ(flat.size(), withRelief.size());
    EXPECT_GT(appgltest::PixelsApart(flat, withRelief), 1000) << "the relief shows";

    // Given back after the merged meshes were made without it.
    material->Textures->SetTexture("bumpMap", relief);
    material->UpdateShader();
    EXPECT_EQ(appgltest::PixelsApart(frames("with the relief given back"), withRelief), 0);
}

// Each surface clears the stencil marks its last clip window leaves together with its own: the
// frame of the opened room is the one of every window taking its marks back itself, with fewer
// draws; with selected cells (their highlight and row arrow drawn in the windows) too.
TEST_F(OpenedRoomFrameGL, SurfacesClearTheirLastWindowsStencilMarksAndTheFrameStaysTheSame) {
    if (Stopped()) return;
    int cells = 0;
    render::gl::TGLContext* c = OpenInDesign(cells);
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(tiling::ReflectionsSupported()) << "no mirror passes on this device";
    const std::vector<tiling::TTileRow*> rows = RoomRows();
    ASSERT_GT(rows.size(), 10u);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "with selected cells" : "no cell selected");
        for (std::size_t r = 0; selected && r < rows.size(); r += 4)
            if (rows[r]->CellCount() > 2) rows[r]->Cell(2)->Selected = 1;
        Frame();
        const appgltest::TFramePair f =
            appgltest::FrameThenSwitched<appgltest::TEachWindowClearsItsOwnMarks>(c, [&] { return Frame(); });
        ASSERT_FALSE(f.AsItStands.isNull());
        ASSERT_EQ(f.AsItStands.size(), f.Switched.size());
        EXPECT_EQ(appgltest::PixelsDiffering(f.AsItStands, f.Switched), 0) << "the same picture";
        EXPECT_LT(f.AsItStandsDraws, f.SwitchedDraws) << "fewer draws";
    }
}

// The view module draws the room's static tiles from the scene root's batches: also after a file
// is opened while it is the active module (the opened scene's root had no batches then, and every
// tile was drawn by itself).
TEST_F(OpenedRoomFrameGL, TheViewModuleDrawsTheOpenedRoomFromTheRootsBatches) {
    if (Stopped()) return;
    const int cells = LayRoomSaveAndOpen(true);
    ASSERT_GT(cells, 500) << "the walls and the floor are tiled";
    ASSERT_TRUE(dynamic_cast<app::TModView*>(project->Controller()->ActiveModule));
    auto* c = dynamic_cast<render::gl::TGLContext*>(project->Controller()->Context);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(project->SceneObj, nullptr);
    EXPECT_NE(project->SceneObj->Root->BranchCache, nullptr) << "the opened scene's root has its batches";
    Frame();
    const std::uint64_t before = c->MeshDraws;
    const QImage frame = Frame();
    const std::uint64_t draws = c->MeshDraws - before;
    EXPECT_LT(draws * 10, static_cast<std::uint64_t>(cells)) << draws << " draws for " << cells << " tiles";
    EXPECT_FALSE(frame.isNull());
}

} // namespace
