// Sheets, the sheet manager and the 2D draw pass, on a renderer that records what it is asked.
#include "PrintTestSupport.h"

#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "scene/ValueObjects.h"

#include <cmath>

namespace {

using namespace printtest;

// Gives each test a sheet manager of its own with no sheets in it, so indexes and the current
// sheet start afresh.
class Sheets : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpPrinting();
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
    }
    TOwned<TPrnSheetManager> manager;
};

TEST_F(Sheets, AHiddenItemDrawsItsChildrenUnderItsTransformNotItself) {
    TPrnSheet* sheet = AddPlainSheet(manager.get());
    // A portrait sheet is drawn without the quarter turn that a landscape one gets, so the
    // positions below can be read directly.
    sheet->SetLandscape(false);
    auto* hidden = sheet->Children()->AddNew<TPrnFrame>();
    hidden->SetPositionPoint({10, 20, 0});
    // An attached item goes with its owner and vanishes when the owner is hidden, whereas a child
    // is still drawn.
    hidden->AttachedItems()->AddNew<TPrnFrame>();
    hidden->SetVisible(false);
    auto* child = hidden->Children()->AddNew<TPrnFrame>();
    child->SetSize(4, 2, 0);
    TPrintContext context;
    TRecordingRender* r = RecordingPass(context);
    manager->Draw2D(context);
    // Only the child's four edges: the hidden frame's own and its attached frame's are missing.
    ASSERT_EQ(r->Count("segment"), 4);
    // The child is 4 x 2 and centred on its origin, so its first corner (-2, -1) moves with the
    // hidden frame's position (10, 20) to (8, 19).
    const TVec3d corner = Apply(r->Calls[0].Matrix, r->Calls[0].Points[0]);
    EXPECT_NEAR(corner.x, 10 - 2, 1e-9);
    EXPECT_NEAR(corner.y, 20 - 1, 1e-9);
}

TEST_F(Sheets, ABeginSheetAnswerOfFalseSkipsTheSheetAndItsEnd) {
    for (int i = 0; i < 3; ++i)
        AddPlainSheet(manager.get())->Children()->AddNew<TPrnFrame>();
    std::vector<int> begun, ended;
    TPrintContext context;
    auto* r = new TRecordingRender();
    InitPrintContext(
        context, r, 0,
        [&](TPrintContext& c) {
            begun.push_back(c.SheetIndex);
            // Refuses just the middle sheet. It is still asked about, so it appears in begun but
            // not in ended.
            return c.SheetIndex != 1;
        },
        [&](TPrintContext& c) {
            ended.push_back(c.SheetIndex);
            return true;
        },
        0, 0);
    manager->Draw2D(context);
    EXPECT_EQ(begun, (std::vector<int>{0, 1, 2})) << "the index is the sheet's place in the manager";
    EXPECT_EQ(ended, (std::vector<int>{0, 2}));
    // Two sheets drawn, with four edges for the frame on each.
    EXPECT_EQ(r->Count("segment"), 8);
}

TEST_F(Sheets, LandscapeA4IsTurnedAQuarterOnAPortraitPage) {
    TPrnSheet* sheet = AddPlainSheet(manager.get());
    EXPECT_EQ(sheet->RectSize.x, 297);
    EXPECT_EQ(sheet->RectSize.y, 210);
    auto* frame = sheet->Children()->AddNew<TPrnFrame>();
    frame->SetPositionPoint({100, 0, 0});
    TPrintContext context;
    TRecordingRender* r = RecordingPass(context);
    manager->Draw2D(context);
    ASSERT_FALSE(r->Calls.empty());
    // The sheet's x runs up the page: +90 degrees about the page's centre.
    const TVec3d p = Apply(r->Calls[0].Matrix, {0, 0, 0});
    // The frame's origin lies at (100, 0) on the sheet, and a quarter turn counter-clockwise takes
    // it to (0, 100).
    EXPECT_NEAR(p.x, 0, 1e-9);
    EXPECT_NEAR(p.y, 100, 1e-9);
}

TEST_F(Sheets, OrientationSwapsTheSizesAndKeepsThePosition) {
    TPrnSheet* sheet = manager->AddDefaultSheet();
    // An uneven position off the origin, so that a swap of x and y along with the sizes would be
    // noticed.
    sheet->SetPositionPoint({5, 7, 0});
    sheet->SetLandscape(false);
    EXPECT_EQ(sheet->RectSize.x, 210);
    EXPECT_EQ(sheet->RectSize.y, 297);
    EXPECT_EQ(sheet->Position->GetValue().x, 5);
    EXPECT_EQ(sheet->Position->GetValue().y, 7);
}

TEST_F(Sheets, PaperCommandAnswersOnlyOnTheCurrentSheet) {
    TPrnSheet* first = manager->AddDefaultSheet();
    TPrnSheet* second = manager->AddDefaultSheet();
    // Adding a sheet makes it the current one.
    ASSERT_EQ(manager->CurrentSheet(), second);
    struct TCase {
        TPrnSheet* Sheet;
        std::int32_t Direction, Mask, Orientation;
        bool Handled;
        std::uint8_t Landscape; // of the sheet afterwards
    } cases[] = {
        {first, 0, 1, 0, false, 1},  // not the current sheet
        {second, 0, 1, 0, true, 1},  // reading answers the orientation
        {second, 1, 1, 1, false, 1}, // the same orientation: unhandled
        {second, 1, 0, 0, false, 1}, // mask without the orientation
        {second, 1, 1, 0, true, 0},  // portrait
    };
    // The cases share the two sheets and depend on their order: the last one turns the second
    // sheet to portrait, and the earlier ones expect it still in landscape.
    for (const TCase& c : cases) {
        // A fresh parameter block for each case, as Handled is an answer and must not carry over.
        TPaperParams p;
        p.Direction = c.Direction, p.Mask = c.Mask, p.Orientation = c.Orientation;
        c.Sheet->ExecuteCommand(cmPaper, &p);
        EXPECT_EQ(p.Handled, c.Handled);
        EXPECT_EQ(c.Sheet->Landscape, c.Landscape);
        if (c.Direction == 0 && c.Handled) {
            EXPECT_EQ(p.Orientation, 1);
        }
    }
}

TEST_F(Sheets, TheSamePaperJournalsNothingAndAnotherReappliesEverySheet) {
    TPrnSheet* a = manager->AddDefaultSheet();
    TPrnSheet* b = manager->AddDefaultSheet();
    b->SetLandscape(false);
    // Clears the flags left by adding and turning the sheets, so a flag found after SetPaperSize
    // could come from that call alone.
    manager->MaskFlags(0);
    manager->SetPaperSize(210, 297);
    EXPECT_EQ(manager->Flags, 0u);
    // The size is given upright and applied by orientation: the landscape sheet a becomes 300 x
    // 200 and the portrait sheet b 200 x 300.
    manager->SetPaperSize(200, 300);
    EXPECT_EQ(a->RectSize.x, 300);
    EXPECT_EQ(a->RectSize.y, 200);
    EXPECT_EQ(b->RectSize.x, 200);
    EXPECT_EQ(b->RectSize.y, 300);
}

TEST_F(Sheets, SelectSheetAndCurrentSheetStayInRange) {
    EXPECT_EQ(manager->CurrentSheet(), nullptr);
    manager->AddDefaultSheet();
    manager->AddDefaultSheet();
    // An index past the end is brought back to the last sheet, here 1 of two.
    manager->SelectSheet(5);
    EXPECT_EQ(manager->CurrentIndex, 1);
    manager->SelectSheet(0);
    EXPECT_EQ(manager->CurrentIndex, 0);
}

TEST_F(Sheets, FitToBoundsKeepsTheAspect) {
    struct TCase {
        double X1, X2, Y1, Y2;
        double W, H, CX, CY;
    } cases[] = {
        {0, 100, 0, 100, 100, 50, 50, 50}, // centred vertically
        {0, 40, 0, 100, 40, 20, 20, 50},
    };
    for (const TCase& c : cases) {
        TOwned<TPrnRect> rect(TBaseObject::New<TPrnRect>(nullptr));
        rect->KeepAspect = 1;
        rect->SetSize(100, 50, 0);
        // The smaller of the two ratios sets the scale. In bounds of 40 x 100 the 100 x 50
        // rectangle gets min(0.4, 2) = 0.4, which makes it 40 x 20, centred at (20, 50).
        rect->FitToBounds(c.X1, c.X2, c.Y1, c.Y2, 0, 0);
        EXPECT_DOUBLE_EQ(rect->RectSize.x, c.W);
        EXPECT_DOUBLE_EQ(rect->RectSize.y, c.H);
        EXPECT_DOUBLE_EQ(rect->Position->GetValue().x, c.CX);
        EXPECT_DOUBLE_EQ(rect->Position->GetValue().y, c.CY);
    }
}

TEST_F(Sheets, EnsureAttachedItemsHidesTheSurplusAndShowsThemAgain) {
    TOwned<TPrnFrame> item(TBaseObject::New<TPrnFrame>(nullptr));
    // The returned list belongs to the caller, while the texts in it stay attached to the item.
    // That is why three can still be read after the later calls have hidden and shown them.
    TOwned<TBaseList> three(item->EnsureAttachedItems(ClassOf<TPrnText>(), 3));
    ASSERT_EQ(three->Count, 3);
    TOwned<TBaseList> none(item->EnsureAttachedItems(ClassOf<TPrnText>(), 0));
    EXPECT_EQ(none->Count, 0);
    for (int i = 0; i < three->Count; ++i)
        EXPECT_FALSE(static_cast<TPrnText*>(three->GetItem(i))->Visible);
    TOwned<TBaseList> four(item->EnsureAttachedItems(ClassOf<TPrnText>(), 4));
    ASSERT_EQ(four->Count, 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(four->GetItem(i), three->GetItem(i)) << "the hidden ones come back first";
    for (int i = 0; i < four->Count; ++i)
        EXPECT_TRUE(static_cast<TPrnText*>(four->GetItem(i))->Visible);
    // Three texts reused and one added. A total above 4 would mean that hidden ones were passed
    // over.
    EXPECT_EQ(item->Attached->Count, 4);
}

TEST_F(Sheets, AKindWithoutAClassRaises) {
    for (std::int32_t kind : {30, 3, 0})
        try {
            PrintElementClass(kind);
            // Reached only when no exception was thrown. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << kind;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "ItemType not supported");
        }
}

TEST_F(Sheets, ThumbnailFrameOfLandscapeA4) {
    int f[4];
    ThumbnailFrame(297, 210, 100, f);
    // Elements 0 and 2 are the horizontal ends and 1 and 3 the vertical ones. The long side runs
    // from 1 to 100 and the short side is centred, from 15 to 84, so a portrait sheet gives the
    // same numbers with the axes exchanged.
    EXPECT_EQ(f[0], 1);
    EXPECT_EQ(f[1], 15);
    EXPECT_EQ(f[2], 100);
    EXPECT_EQ(f[3], 84);
    ThumbnailFrame(210, 297, 100, f);
    EXPECT_EQ(f[0], 15);
    EXPECT_EQ(f[1], 1);
    EXPECT_EQ(f[2], 84);
    EXPECT_EQ(f[3], 100);
}

} // namespace
