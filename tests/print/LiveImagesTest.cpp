// Live images and snapshots without a device: the print plan of a live image, its updates and the
// fitting of its camera, and snapshot elements on a sheet driven by commands against a scene with
// stored views (the view module's snapshots).
#include "PrintTestSupport.h"

#include "app/project/ProjectParts.h"
#include "foundation/Commands.h"
#include "foundation/JournalHooks.h"
#include "foundation/VectorMath.h"
#include "print/PrnImages.h"
#include "print/PrnSnapshot.h"
#include "print/PrnStyledSheets.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/Snapshots.h"
#include "scene/ValueObjects.h"

#include <cmath>

namespace {

using namespace printtest;

// Builds a plan input where the page and the device share one resolution. The frustum's window is
// a square from -1 to 1, so the share of it that a plan uses depends on the item's shape alone.
TLivePrintInput Input(double sx, double sy, int cap, double dpi, int side) {
    TLivePrintInput in;
    in.SizeX = sx, in.SizeY = sy, in.Cap = cap;
    in.ResolutionX = in.ResolutionY = dpi;
    in.DeviceResX = in.DeviceResY = dpi;
    in.TextureSide = side;
    const double f[6] = {-1, 1, -1, 1, 0.1, 10};
    std::copy(std::begin(f), std::end(f), std::begin(in.Frustum));
    return in;
}

TEST(LivePrintPlan, A100By50ImageAtCap300OnA600DpiPrinter) {
    // The longer edge decides: the 50 x 100 item in the next test also gets 787. The side passed
    // in is a lower limit, so the small item keeps its 256.
    EXPECT_EQ(LiveTextureSide(100, 50, 256), 787);
    EXPECT_EQ(LiveTextureSide(10, 5, 256), 256) << "the texture only grows";
    const TLivePrintPlan plan = PlanLivePrint(Input(100, 50, 300, 600, 256));
    EXPECT_EQ(plan.TextureSide, 787);
    EXPECT_TRUE(plan.ThroughBitmap);
    // 100 mm at the cap of 300 dpi are 1181 pixels and 50 mm are 590.6, rounded to 591. The
    // picture is exactly twice the bitmap, which is why its height is 1182 and not the 1181 that
    // 50 mm give at 600 dpi.
    EXPECT_EQ(plan.BitmapX, 1181);
    EXPECT_EQ(plan.BitmapY, 591);
    EXPECT_EQ(plan.PictureX, 2362);
    EXPECT_EQ(plan.PictureY, 1182);
    // A quarter of the 787 texture is left as a margin on either side, 196 rounded down, and the
    // step is what remains: 787 - 2 * 196 = 395. Then 2362 / 395 and 1182 / 395 round up to 6
    // columns and 3 rows.
    EXPECT_EQ(plan.Margin, 196);
    EXPECT_EQ(plan.StepX, 395);
    EXPECT_EQ(plan.StepY, 395);
    EXPECT_EQ(plan.CountX, 6);
    EXPECT_EQ(plan.CountY, 3);
    ASSERT_EQ(plan.Tiles.size(), 18u);
    // The last column and row are narrower than a step.
    const TLiveTile& last = plan.Tiles.back();
    EXPECT_EQ(last.Column, 5);
    EXPECT_EQ(last.Row, 2);
    // 2362 - 1975 = 387 pixels wide and 1182 - 790 = 392 high.
    EXPECT_EQ(last.Width, 2362 - 5 * 395);
    EXPECT_EQ(last.Height, 1182 - 2 * 395);
    EXPECT_LT(last.Width, 395);
    EXPECT_LT(last.Height, 395);
    // Every tile's kept window meets its neighbours' and together they cover the picture's part of
    // the frustum (all of x, the middle half of y) and the item's box once.
    double area = 0, pictureArea = 0;
    for (const TLiveTile& t : plan.Tiles) {
        // A tile's window includes its margins, so the kept part begins one margin further in. UX
        // and UY are the frustum units per picture pixel, here 2 / 2362 and 1 / 1182.
        const double keptLeft = t.Left + plan.Margin * plan.UX;
        const double keptBottom = t.Bottom + plan.Margin * plan.UY;
        EXPECT_NEAR(keptLeft, -1 + t.X0 * plan.UX, 1e-12);
        EXPECT_NEAR(keptBottom, -0.5 + t.Y0 * plan.UY, 1e-12);
        EXPECT_NEAR(t.Right - t.Left, 787 * plan.UX, 1e-12);
        EXPECT_NEAR(t.Top - t.Bottom, 787 * plan.UY, 1e-12);
        EXPECT_EQ(t.Source[0], 196);
        // For a full row this is 196. The last row is 392 high and starts at 199, because the
        // image counts rows downwards while the frustum counts y upwards.
        EXPECT_EQ(t.Source[1], 196 + 395 - t.Height) << "the bottom of the useful part, rows downwards";
        EXPECT_EQ(t.Source[2], t.Width);
        EXPECT_EQ(t.Source[3], t.Height);
        EXPECT_EQ(t.X0, 395 * t.Column);
        EXPECT_EQ(t.Y0, 395 * t.Row);
        // Summed over the tiles, the target areas must give the item's 5000 square millimetres and
        // the pixel areas the whole picture. A gap or an overlap would change the sums.
        area += (t.DestMax.x - t.DestMin.x) * (t.DestMax.y - t.DestMin.y);
        pictureArea += static_cast<double>(t.Width) * t.Height;
    }
    EXPECT_NEAR(-1 + plan.PictureX * plan.UX, 1, 1e-12);
    EXPECT_NEAR(-0.5 + plan.PictureY * plan.UY, 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(pictureArea, 2362.0 * 1182.0);
    EXPECT_NEAR(area, 100.0 * 50.0, 1e-9);
    // The item's box is centred on its origin, so the first tile starts at the lower left and the
    // last ends at the upper right.
    EXPECT_NEAR(plan.Tiles.front().DestMin.x, -50, 1e-12);
    EXPECT_NEAR(plan.Tiles.front().DestMin.y, -25, 1e-12);
    EXPECT_NEAR(last.DestMax.x, 50, 1e-12);
    EXPECT_NEAR(last.DestMax.y, 25, 1e-12);
}

TEST(LivePrintPlan, ACapBelowOneTilesStraightAtThePagesResolution) {
    const TLivePrintPlan plan = PlanLivePrint(Input(50, 100, 0, 96, 256));
    EXPECT_FALSE(plan.ThroughBitmap);
    // With cap 0 no bitmap is used and the page's 96 dpi count directly: 50 mm are 188.98 pixels
    // and 100 mm are 377.95, rounded to 189 and 378.
    EXPECT_EQ(plan.PictureX, 189);
    EXPECT_EQ(plan.PictureY, 378);
    EXPECT_DOUBLE_EQ(plan.FX, 0.5) << "a tall item takes the middle half of x";
    EXPECT_DOUBLE_EQ(plan.FY, 1);
    EXPECT_EQ(plan.TextureSide, 787);
    EXPECT_EQ(plan.CountX * plan.CountY, static_cast<int>(plan.Tiles.size()));
    // A width of zero gives an empty plan, so code that walks the tiles has nothing to draw.
    EXPECT_TRUE(PlanLivePrint(Input(0, 10, 300, 300, 256)).Tiles.empty()) << "an item of no size";
}

// Fixture with an empty sheet manager and a model scene of its own. Snapshot elements live on the
// manager's sheets, while the stored views they refer to by key live in the scene.
class LiveImages : public ::testing::Test {
protected:
    TOwned<TPrnSheetManager> manager;
    std::unique_ptr<TModelScene> world;
    scene::TScene* model = nullptr;
    void SetUp() override {
        SetUpPrinting();
        world = std::make_unique<TModelScene>();
        model = world->get();
        manager.reset(TBaseObject::New<TPrnSheetManager>(nullptr));
    }
    // The sheets go first, since their elements may still refer to the scene. The model pointer is
    // only borrowed from world and is cleared with it.
    void TearDown() override {
        manager.reset();
        world.reset();
        model = nullptr;
    }
    // A stored view with its camera at the position.
    void StoreView(const TVec3d& position) {
        // The camera lives only as long as this call; tests look at the stored view through
        // Stored.
        TOwned<scene::TCommonCamera> camera(TBaseObject::New<scene::TCommonCamera>(nullptr));
        camera->Position->SetPoint(position);
        TNewSnapshotParams p;
        p.Camera = camera.get();
        model->ExecuteCommand(cmNewSnapshot, &p);
    }
    // Counts from 0, like the keys of the element links: Key(0) belongs to Stored(0).
    scene::TCommonCamera* Stored(int i) { return scene::SnapshotsOf(model)->Snapshot(i); }
    // Adds a fresh sheet on every call, so in the tests that loop over cases an element shares its
    // sheet with no element of an earlier case.
    TPrnSnapshot* NewSnapshot(double w, double h) {
        auto* s = manager->AddDefaultSheet()->Children()->AddNew<TPrnSnapshot>();
        s->SetSize(w, h, 0);
        return s;
    }
};

TEST_F(LiveImages, ASizeChangeMarksTheViewForUpdateAndJournalsIt) {
    // A tracked tree: a manager with an ID of its own.
    TOwned<TPrnSheetManager> tracked(TBaseObject::CreateWithID<TPrnSheetManager>(nullptr, 2000));
    auto* image = tracked->AddDefaultSheet()->Children()->AddNew<TPrnLiveImage>();
    EXPECT_EQ(image->NeedsUpdate, 1) << "a new view is out of date";
    EXPECT_EQ(image->CropToAspect, 1);
    // Cleared by hand, since a new view already carries the mark and the size change could not be
    // seen to set it.
    image->NeedsUpdate = 0;
    // A journal that notes the objects reported before they change.
    struct TNotingJournal : IChangeJournal {
        std::vector<TBaseObject*> Changed;
        bool IsReplaying() override { return false; }
        void RecordChanged(TBaseObject* obj) override { Changed.push_back(obj); }
        void RecordChangedByInterface(TObject*) override {}
        void RecordAdded(TBaseObject*) override {}
        void RecordDeleted(TBaseObject*) override {}
        void RecordMoved(TBaseObject*) override {}
    } journal;
    image->MaskFlags(0);
    // The journal is installed for this one change only and taken out again before the local
    // object goes out of scope.
    SetCurrentJournal(&journal);
    image->SetSizeComponent(0, 120);
    SetCurrentJournal(nullptr);
    EXPECT_EQ(image->NeedsUpdate, 1);
    EXPECT_NE(std::find(journal.Changed.begin(), journal.Changed.end(), image), journal.Changed.end())
        << "journalled";
    // Without a scene an update draws nothing and only clears the mark.
    image->UpdateTexture(&TPrnLiveImage::RenderSingle);
    EXPECT_EQ(image->NeedsUpdate, 0);
}

TEST_F(LiveImages, FittingToATallObjectMakesTheImageNarrower) {
    auto* image = manager->AddDefaultSheet()->Children()->AddNew<TPrnLiveImage>();
    image->SetSize(100, 100, 0);
    auto* post = model->Root->Children()->AddNew<scene::TCube>();
    // The post is 0.2 wide and 1.0 high. The image keeps its height of 100 and its width becomes
    // 100 * 0.2 / 1.0 = 20, so the picture takes the object's shape.
    post->SetEdge(0, 0.2);
    post->SetEdge(1, 1.0);
    post->SetEdge(2, 0.2);
    image->FitCamera(post, nullptr);
    EXPECT_NEAR(image->RectSize.y, 100, 1e-9);
    EXPECT_NEAR(image->RectSize.x, 20, 1e-6);
    EXPECT_EQ(image->FittedBefore, 1);
    // The fit also remembers the box it was made for, here the post's height of 1.0.
    EXPECT_NEAR(image->FittedBox.max.y - image->FittedBox.min.y, 1.0, 1e-9);
    // A second fit keeps the near value the camera had.
    image->ViewCamera()->SetFrustumValue(scene::fiNear, 0.3);
    image->FitCamera(post, nullptr);
    EXPECT_DOUBLE_EQ(image->ViewCamera()->Frustum[scene::fiNear], 0.3);
}

TEST_F(LiveImages, ASnapshotAnswersItsRatioAndFocalLength) {
    struct TCase {
        // The answer is an index for the proportion: 150 / 100 = 1.5 gives 1, 150 / 112.5 = 1.333
        // gives 2 and a square gives 0. 150 / 120 = 1.25 matches none of these and gives -1.
        double W, H;
        int Ratio;
    } cases[] = {{150, 100, 1}, {150, 112.5, 2}, {150, 120, -1}, {80, 80, 0}};
    for (const TCase& c : cases) {
        TPrnSnapshot* s = NewSnapshot(c.W, c.H);
        s->ViewCamera()->SetPerspective(true);
        s->ViewCamera()->SetFocalLength(70);
        TModifySnapshotParams p;
        p.Action = 0;
        // The same parameters are sent twice. The first call must leave Handled false, otherwise
        // the second proves nothing about the selection.
        s->ExecuteCommand(cmModifySnapshot, &p);
        EXPECT_FALSE(p.Handled) << "only a selected element answers";
        s->SetSelected(true);
        s->ExecuteCommand(cmModifySnapshot, &p);
        EXPECT_TRUE(p.Handled);
        EXPECT_EQ(p.Ratio, c.Ratio) << c.W << " x " << c.H;
        EXPECT_NEAR(p.Focus, 70, 1e-9);
    }
    // Setting the proportions: 3 x 4 on a 160 mm wide element.
    TPrnSnapshot* s = NewSnapshot(160, 50);
    s->SetSelected(true);
    TModifySnapshotParams p;
    // Action 1 sets the proportion where action 0 asks for it. The width stays and the height
    // follows: 160 * 3 / 4 = 120, whatever it was before.
    p.Action = 1, p.Ratio = 2;
    s->ExecuteCommand(cmModifySnapshot, &p);
    EXPECT_DOUBLE_EQ(s->RectSize.y, 120);
}

TEST_F(LiveImages, FocalLengthCommandMultipliesClampsOrLeavesItUnhandled) {
    TPrnSnapshot* s = NewSnapshot(100, 75);
    scene::TCommonCamera* camera = s->ViewCamera();
    camera->SetPerspective(true);
    struct TCase {
        // A factor other than 0 multiplies the present length: 300 * 2 = 600 is held at 400, and
        // 100 * 0.5 gives 50. With factor 0 the Focus value is taken as it is, and a value equal
        // to the present one counts as no change and stays unhandled.
        double Start, Focus, Factor;
        double After;
        bool Handled;
    } cases[] = {
        {300, 0, 2, 400, true}, {100, 0, 0.5, 50, true}, {100, 200, 0, 200, true}, {100, 100, 0, 100, false}};
    for (const TCase& c : cases) {
        camera->SetFocalLength(c.Start);
        ASSERT_NEAR(camera->GetFocalLength(), c.Start, 1e-9);
        s->NeedsUpdate = 0;
        TSetSnapshotFocusParams p;
        p.Focus = c.Focus, p.Factor = c.Factor;
        // The element is not selected here, unlike in the ratio test: this command works without a
        // selection.
        s->ExecuteCommand(cmSetSnapshotFocus, &p);
        EXPECT_NEAR(camera->GetFocalLength(), c.After, 1e-9) << c.Start << " " << c.Factor;
        EXPECT_EQ(p.Handled, c.Handled);
        EXPECT_EQ(s->NeedsUpdate, c.Handled ? 1 : 0);
    }
}

TEST_F(LiveImages, KeyboardMovesGoAlongTheLevelDirectionUnnormalised) {
    struct TCase {
        // The plain step is 0.04; Shift doubles it and Ctrl halves it. 0x08 moves against Back and
        // 0x04 along it. In the tilted case Back loses its y and becomes (0.6, 0, 0), and since it
        // is not stretched to length 1 again the move is 0.04 * 0.6 = 0.024. The last case holds
        // two keys, and their moves add up.
        TVec3d Up, Back;
        std::int32_t Keys;
        TVec3d Moved;
    } cases[] = {
        {{0, 1, 0}, {0, 0, 1}, 0x08 | CameraFlyShift, {0, 0, -0.08}},
        {{0, 1, 0}, {0, 0, 1}, 0x04 | CameraFlyCtrl, {0, 0, 0.02}},
        {{-0.8, 0.6, 0}, {0.6, 0.8, 0}, 0x08, {-0.024, 0, 0}},
        {{0, 1, 0}, {0, 0, 1}, 0x02 | 0x10, {0.04, 0.04, 0}},
    };
    for (const TCase& c : cases) {
        TPrnSnapshot* s = NewSnapshot(100, 75);
        scene::TCommonCamera* camera = s->ViewCamera();
        camera->YAxis->SetPoint(c.Up);
        camera->ZAxis->SetPoint(c.Back);
        camera->Position->SetPoint({1, 2, 3});
        TCameraFlyParams p;
        p.Key = c.Keys;
        // Sent before the element is selected, so the camera has to stay at its start; the same
        // command is repeated once it is selected.
        s->ExecuteCommand(cmCameraFly, &p);
        EXPECT_TRUE(Vec3dEquals(camera->Position->GetValue(), {1, 2, 3})) << "not selected";
        s->SetSelected(true);
        s->ExecuteCommand(cmCameraFly, &p);
        const TVec3d d = Vec3dSub(camera->Position->GetValue(), {1, 2, 3});
        EXPECT_NEAR(d.x, c.Moved.x, 1e-12) << c.Keys;
        EXPECT_NEAR(d.y, c.Moved.y, 1e-12) << c.Keys;
        EXPECT_NEAR(d.z, c.Moved.z, 1e-12) << c.Keys;
    }
}

TEST_F(LiveImages, AMouseTurnRotatesOrOrbitsAndPlacementsNameTheSheet) {
    TPrnSnapshot* s = NewSnapshot(100, 75);
    scene::TCommonCamera* camera = s->ViewCamera();
    camera->SetPerspective(true);
    camera->SetFocalLength(70);
    s->SetSelected(true);
    // With bit 3 the camera turns: 35 / 70 of a degree per pixel.
    TCameraTurnParams turn;
    turn.DX = 10, turn.DY = 4, turn.Shift = 8;
    const TVec3d before = camera->Rotation->GetValue();
    s->NeedsUpdate = 0;
    s->ExecuteCommand(cmCameraTurn, &turn);
    // Half a degree per pixel, in radians. The 4 pixels of DY turn the camera by 2 degrees about
    // x, and the 10 pixels of DX by -5 degrees about y.
    const double perPixel = 3.14159265358979323846 / 180 * 35 / 70;
    EXPECT_NEAR(camera->Rotation->GetValue().x - before.x, 4 * perPixel, 1e-12);
    EXPECT_NEAR(camera->Rotation->GetValue().y - before.y, -10 * perPixel, 1e-12);
    EXPECT_EQ(s->NeedsUpdate, 1);
    // Without it the camera orbits the fit centre, keeping its distance.
    s->FitCentre = {0, 0, 0};
    camera->Position->SetPoint({0, 0, 2});
    turn.Shift = 0;
    s->ExecuteCommand(cmCameraTurn, &turn);
    EXPECT_NEAR(Vec3dLength(camera->Position->GetValue()), 2, 1e-9);
    EXPECT_FALSE(Vec3dSameWithin(camera->Position->GetValue(), {0, 0, 2}, 1e-6));
    // Command 89 records where the element is placed.
    s->SetElementLink(TElementLink::Key(4));
    TPrintItemsParams placements;
    s->ExecuteCommand(cmGetPrintPlacements, &placements);
    // The list of sheets is the caller's to free, hence the owner around it. It names the sheet
    // once, found by the element's class and link together.
    TOwned<TBaseList> sheets(placements.FindSheetsWith(&ClassOf<TPrnSnapshot>(), TElementLink::Key(4)));
    ASSERT_EQ(sheets->Count, 1);
    EXPECT_EQ(sheets->GetItem(0), s->OwningSheet());
}

TEST_F(LiveImages, DeletingAnotherViewLeavesOrRepointsTheElement) {
    struct TCase {
        // Deleting view 5 leaves a link to 3 alone. Deleting view 1 moves the later views down by
        // one, so 3 becomes 2. Deleting view 3 itself removes the element, and only then is the
        // command reported as handled.
        int Link, Deleted;
        int After; // -1: the element is gone
        bool Handled;
    } cases[] = {{3, 5, 3, false}, {3, 1, 2, false}, {3, 3, -1, true}};
    for (const TCase& c : cases) {
        TPrnSnapshot* s = NewSnapshot(100, 75);
        TPrnSheet* sheet = s->OwningSheet();
        s->SetElementLink(TElementLink::Key(c.Link));
        TModifySnapshotParams p;
        p.Action = 4, p.Number = c.Deleted;
        sheet->ExecuteCommand(cmModifySnapshot, &p);
        EXPECT_EQ(p.Handled, c.Handled);
        // The element is looked up again among the sheet's children, because s may have been
        // deleted by the command and must not be used until it is found there.
        TPrnSnapshot* found = nullptr;
        for (int i = 0; i < sheet->Children()->Count; ++i)
            if (auto* e = dynamic_cast<TPrnSnapshot*>(sheet->Children()->SceneItem(i))) found = e;
        if (c.After < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_EQ(found, s);
            EXPECT_EQ(s->ElementLink, TElementLink::Key(c.After));
        }
    }
}

TEST_F(LiveImages, AfterTheFirstOfThreeStoredViewsIsDeletedTheOthersShowTheirOwnCameras) {
    // The views stand at x = 1, 2 and 3, so the x of a camera tells which view it came from.
    for (int i = 0; i < 3; ++i)
        StoreView({double(i + 1), 1.5, 4});
    auto* sheet = static_cast<TPrnStyledSheet*>(manager->AddDefaultSheet());
    for (int i = 0; i < 3; ++i) {
        TModifyPrintObjectParams p;
        p.ElementClass = &ClassOf<TPrnSnapshot>();
        // One command per key puts an element for that stored view on the sheet's ribbon, in the
        // order of the keys.
        p.Element = TElementLink::Key(i);
        sheet->ExecuteCommand(cmModifyPrintObject, &p);
    }
    scene::TChildList* items = sheet->Ribbon->Children();
    ASSERT_EQ(items->Count, 3);
    // Looks the element up by index on each call, since elements are removed between the checks.
    auto positionX = [&](int i) {
        return static_cast<TPrnSnapshot*>(items->SceneItem(i))->ViewCamera()->Position->GetValue().x;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(positionX(i), i + 1) << "filled by stored view " << i;
    // The first view is deleted on the sheets, then in the scene (the layout of the sheets writes
    // no view back in between), then the print module refreshes.
    TModifySnapshotParams p;
    // The sheets drop the element of key 0 and lower the others to 0 and 1; the scene then moves
    // its views in the same way. If the links kept their old numbers, the element showing x = 2
    // would take the camera at x = 3 on the refresh.
    p.Action = 4, p.Number = 0;
    manager->ExecuteCommand(cmModifySnapshot, &p);
    model->ExecuteCommand(cmModifySnapshot, &p);
    EXPECT_DOUBLE_EQ(Stored(0)->Position->GetValue().x, 2);
    EXPECT_DOUBLE_EQ(Stored(1)->Position->GetValue().x, 3);
    TCommandParamsBase refresh;
    // The refresh fills the remaining elements from the stored views, so both must show the camera
    // they had before the deletion.
    manager->ExecuteCommand(cmRefreshPrintItems, &refresh);
    ASSERT_EQ(items->Count, 2);
    EXPECT_DOUBLE_EQ(positionX(0), 2);
    EXPECT_DOUBLE_EQ(positionX(1), 3);
    EXPECT_EQ(static_cast<TPrnBase*>(items->SceneItem(1))->ElementLink, TElementLink::Key(1));
}

TEST_F(LiveImages, OnlyASnapshotElementWritesItsViewBackToTheStoredOne) {
    StoreView({1, 1, 1});
    auto* sheet = manager->AddDefaultSheet();
    // The floor scheme's view: a live image of key 0.
    auto* floorView = sheet->Children()->AddNew<TPrnLiveImage>();
    floorView->SetElementLink(TElementLink::Key(0));
    // Positions 1, 5 and 9 tell who wrote last: the stored view itself, the snapshot element or
    // the live image.
    floorView->ViewCamera()->Position->SetPoint({9, 9, 9});
    floorView->InvalidateScene();
    EXPECT_DOUBLE_EQ(Stored(0)->Position->GetValue().x, 1) << "stored view 1 unchanged";
    auto* snapshot = sheet->Children()->AddNew<TPrnSnapshot>();
    snapshot->SetElementLink(TElementLink::Key(0));
    snapshot->ViewCamera()->Position->SetPoint({5, 5, 5});
    // While selected, an element may differ from its stored view. The write back happens at the
    // first InvalidateScene after the selection is gone.
    snapshot->SetSelected(true);
    snapshot->InvalidateScene();
    EXPECT_DOUBLE_EQ(Stored(0)->Position->GetValue().x, 1) << "not while selected";
    snapshot->SetSelected(false);
    snapshot->InvalidateScene();
    EXPECT_DOUBLE_EQ(Stored(0)->Position->GetValue().x, 5) << "the stored view follows the element";
}

} // namespace

namespace {

// The room's scene is the project's own and survives an open: a saved image finds it again.
TEST(LiveImageFile, AnImageOfTheProjectsSceneFindsItAgainAfterALoad) {
    SetUpPrinting();
    // Declared before the images, so it is destroyed after them. It is not a child of root; the
    // saved image only refers to it.
    TOwned<scene::TScene> world(TBaseObject::CreateWithID<scene::TScene>(nullptr, app::ProjectSceneID));
    scene::TScene* before = render::ProjectScene;
    render::ProjectScene = world.get();
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    auto* image = root->Children()->AddNew<TPrnLiveImage>();
    image->SetScene(world.get());
    TOwned<scene::TBaseSceneObject> loaded = SavedAndLoaded(root.get());
    // Put back before the first ASSERT, because a failing ASSERT leaves the test at once and the
    // global would go on pointing to a scene that is destroyed.
    render::ProjectScene = before;
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Children()->Count, 1);
    auto* back = dynamic_cast<TPrnLiveImage*>(loaded->Children()->Items[0]);
    ASSERT_NE(back, nullptr);
    // The very same scene object, found through the project's scene and not a second one made by
    // the load.
    EXPECT_EQ(back->Scene, world.get());
    // The loaded image is marked out of date, so its picture has to be drawn anew.
    EXPECT_TRUE(back->NeedsUpdate);
}

} // namespace
