// Edge offsets and insets in the real program on the OpenGL back end under Xvfb (llvmpipe): a wall
// filled with a green tile by a drop; a live edit of its left offset outlines the offset rectangle
// in red, the final edit keeps the tiles inside the margins and one undo brings back both the
// value and the tiles; a red tile laid as an applique shows its colour over the green wall.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/ValueObjects.h"
#include "services/UserActionsLog.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceInsets.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>

namespace {

bool IsGreen(QRgb p) {
    return qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40;
}

int RedPixels(const QImage& frame) {
    int n = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qRed(frame.pixel(x, y)) > 200 && qGreen(frame.pixel(x, y)) < 60 &&
                qBlue(frame.pixel(x, y)) < 60)
                ++n;
    return n;
}

class DesignInsetsGL : public appgltest::RoomFormGLTest {
protected:
    app::TModDesign* design = nullptr;
    tiling::TTileSurface* wall = nullptr;

    foundation::TChangeMonitor* Journal() { return project->Controller()->Journal; }

    // The design module looking at the front wall, which a green tile dropped at the view's centre
    // with Shift held fills.
    void FillFrontWall() {
        design = SwitchTo<app::TModDesign>();
        ASSERT_NE(design, nullptr);
        foundation::TSetViewParams front;
        front.View = 1;
        design->ExecuteCommand(foundation::cmSetView, &front);
        design->Camera->StopFlight(true);
        catalogue::TTilePattern* green = appgltest::AddSolidTile(project, "Green", "G-36", qRgb(20, 200, 40));
        ASSERT_NE(green, nullptr);
        app::TProcessorWindow* view = View();
        ASSERT_NE(view, nullptr);
        const float cx = static_cast<float>(view->width() / 2), cy = static_cast<float>(view->height() / 2);
        Journal()->CommitStep(1);
        keys.Down = {app::vkShift};
        EXPECT_TRUE(design->DragTileOverSurface(green, cx, cy, app::dkTile, false));
        EXPECT_TRUE(design->DragTileOverSurface(green, cx, cy, app::dkTile, true));
        keys.Down.clear();
        design->CloseDragOptions();
        app::TLayout* layout = project->RoomLayout();
        for (int i = 0; layout && i < layout->Children()->Count; ++i)
            if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i)))
                for (int k = 0; room->ProxyCaps && k < room->ProxyCaps->Count; ++k)
                    if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, k)) {
                        if (cap->Kind == tiling::pkWall && cap->Areas->Count > 0) wall = cap;
                        cap->SetSelected(false);
                    }
        ASSERT_NE(wall, nullptr);
    }
    // A red tile of 300 x 600 mm made the current one.
    void MakeRedTileCurrent() {
        catalogue::TTilePattern* red =
            appgltest::AddSolidTile(project, "Red", "R-36", qRgb(220, 20, 20), 300, 600, "red.jpg");
        ASSERT_NE(red, nullptr);
        foundation::TCurrentTileParams set;
        set.Tile = red;
        design->ExecuteCommand(foundation::cmSetCurrentTile, &set);
    }
    QRgb Centre() {
        const QImage frame = Frame();
        return frame.pixel(frame.width() / 2, frame.height() / 2);
    }
    void EditLeftOffset(double value, std::uint8_t status) {
        foundation::TSetPropertyParams edit;
        edit.NewValue = std::malloc(sizeof value);
        std::memcpy(edit.NewValue, &value, sizeof value);
        edit.Status = status;
        edit.Index = 0;
        design->ExecuteCommand(tiling::cmEditOffset, &edit);
    }
};

TEST_F(DesignInsetsGL, ALiveOffsetEditIsOutlinedTheFinalOneKeepsTheTilesInsideAndOneUndoRestores) {
    ASSERT_NO_FATAL_FAILURE(FillFrontWall());
    ASSERT_TRUE(IsGreen(Centre()));
    foundation::TBox3d box;
    ASSERT_TRUE(wall->GetBoundingBox(box, nullptr));
    const double margin = (box.max.x - box.min.x) * 0.7; // past the wall's middle
    wall->SetSelected(true);
    const int redBefore = RedPixels(Frame());
    EditLeftOffset(margin, 1);
    const int redLive = RedPixels(Frame());
    EXPECT_GT(redLive, redBefore + 100) << "the live edit outlines the offset rectangle";
    EXPECT_TRUE(IsGreen(Centre())) << "a live edit lays nothing anew";
    EditLeftOffset(margin, 2);
    EXPECT_LE(RedPixels(Frame()), redBefore + 10) << "the outline goes with the final edit";
    wall->SetSelected(false);
    EXPECT_FALSE(IsGreen(Centre())) << std::hex << Centre();
    foundation::TVec3d lo, hi;
    const foundation::TMat4d placed = wall->Areas->Area(0)->LocalMatrix();
    wall->Areas->Area(0)->Contour->GetBounds(lo, hi, &placed);
    EXPECT_GE(lo.x, box.min.x + margin - 1e-9);
    // The live edit and its final edit are one step: one undo takes back both the value and the
    // final edit's laying, one redo brings both again.
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_DOUBLE_EQ(wall->Offsets->OffsetLeft->Value, 0.0);
    EXPECT_TRUE(IsGreen(Centre())) << std::hex << Centre();
    ASSERT_TRUE(project->Controller()->Redo());
    EXPECT_DOUBLE_EQ(wall->Offsets->OffsetLeft->Value, margin);
    EXPECT_FALSE(IsGreen(Centre())) << std::hex << Centre();
}

TEST_F(DesignInsetsGL, AnAppliquesTileShowsItsColourOverTheWallsTiles) {
    ASSERT_NO_FATAL_FAILURE(FillFrontWall());
    ASSERT_NO_FATAL_FAILURE(MakeRedTileCurrent());
    wall->SetSelected(true);
    const int before = Journal()->CurrentIndex;
    foundation::TCommandParamsBase press;
    design->ExecuteCommand(foundation::cmAddInset, &press);
    EXPECT_EQ(Journal()->CurrentIndex, before + 1);
    ASSERT_EQ(wall->Insets->Count, 1);
    wall->SetSelected(false);
    const QRgb centre = Centre();
    EXPECT_TRUE(appgltest::IsRed(centre)) << std::hex << centre;
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_TRUE(IsGreen(Centre()));
}

// The wall's tiles are clipped by stencil marks, one for the wall and one for each area and band
// around them; the surface clears the marks its last window leaves together with its own. An
// inset lies over the wall's area: the area's own marks must be gone before the inset's are made,
// or the inset's tiles would not show where the area's lie. The picture is the one of every window
// taking its marks back itself, with fewer draws.
TEST_F(DesignInsetsGL, TheSurfaceClearsTheMarksOfItsLastClipWindowAndThePictureStaysTheSame) {
    ASSERT_NO_FATAL_FAILURE(FillFrontWall());
    ASSERT_NO_FATAL_FAILURE(MakeRedTileCurrent());
    auto* c = dynamic_cast<render::gl::TGLContext*>(project->Controller()->Context);
    ASSERT_NE(c, nullptr);
    struct TCase {
        const char* What;
        bool Inset;
    } cases[] = {{"the wall's area alone", false}, {"an inset over the wall's area", true}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.What);
        if (k.Inset) {
            wall->SetSelected(true);
            foundation::TCommandParamsBase press;
            design->ExecuteCommand(foundation::cmAddInset, &press);
            ASSERT_EQ(wall->Insets->Count, 1);
            wall->SetSelected(false);
        }
        Frame();
        const appgltest::TFramePair f =
            appgltest::FrameThenSwitched<appgltest::TEachWindowClearsItsOwnMarks>(c, [&] { return Frame(); });
        ASSERT_FALSE(f.AsItStands.isNull());
        ASSERT_EQ(f.AsItStands.size(), f.Switched.size());
        const QRgb centre = f.AsItStands.pixel(f.AsItStands.width() / 2, f.AsItStands.height() / 2);
        EXPECT_EQ(k.Inset ? appgltest::IsRed(centre) : IsGreen(centre), true) << std::hex << centre;
        EXPECT_EQ(appgltest::PixelsDiffering(f.AsItStands, f.Switched), 0) << "the same picture";
        EXPECT_LT(f.AsItStandsDraws, f.SwitchedDraws) << "fewer draws";
    }
}

} // namespace
