// The scene's stored views: offered to the print sheets as elements of kind 10 (command 88), set
// up in the print snapshots that show them (command 91, walked from the end, each taken out of the
// parameters), stored anew from a camera (command 100); and the "Bad file" picture of a mesh
// object whose file could not be read.
#include "scene/Snapshots.h"
#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "scene/Cameras.h"
#include "scene/MeshObject.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace scene;

// A print snapshot that records what the stored views set on it.
class TRecordingPrnSnapshot : public TBaseObject, public IPrnSnapshot {
public:
    std::int32_t Kind = ekSnapshot;
    std::int32_t Index = 0;
    TScene* Scene = nullptr;
    TCommonCamera* Camera = nullptr;
    // With a width of 100 the height reads as the ratio in percent: a ratio of 0.75 gives 75, and
    // 0 means the ratio was never set.
    double Width = 100, Height = 0;
    int Refreshes = 0;
    // Points to a log owned by the test and shared by its elements; while it is null, Refresh
    // counts but logs nothing.
    std::vector<std::string>* Order = nullptr;

    // The camera is made without an owner, so Destroy has to free it, before the base class tears
    // down the rest.
    void Create(TObject* owner) override {
        TBaseObject::Create(owner);
        Camera = CreateWithID<TCommonCamera>(nullptr, 0);
    }
    void Destroy() override {
        FreeAndNil(Camera);
        TBaseObject::Destroy();
    }
    std::int32_t ElementKind() override { return Kind; }
    std::int32_t SnapshotIndex() override { return Index; }
    void SetScene(TScene* scene) override { Scene = scene; }
    TCommonCamera* SnapshotCamera() override { return Camera; }
    void SetHeightRatio(double ratio) override { Height = Width * ratio; }
    void Refresh() override {
        ++Refreshes;
        if (Order) Order->push_back(std::to_string(Index));
    }
};

class Snapshots : public ::testing::Test {
protected:
    TOwned<TScene> scene;
    TSnapshots* stored = nullptr;

    void SetUp() override {
        RegisterSceneClasses();
        scene.reset(TBaseObject::CreateWithID<TScene>(nullptr, 800));
        // The scene becomes the project scene for the length of one test.
        SetProjectScene(scene.get());
        stored = SnapshotsOf(scene.get());
        ASSERT_NE(stored, nullptr);
        // The order of the names fixes the numbers the tests rely on: Kitchen is view 0 and Bath
        // view 1.
        for (const char* name : {"Kitchen", "Bath"}) {
            auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
            camera->Name = name;
            // The x coordinate tells the views apart, 1 for Kitchen and 2 for Bath, so a print
            // snapshot filled from the wrong view is noticed.
            camera->Position->SetPoint({name[0] == 'K' ? 1.0 : 2.0, 1.5, 3});
            stored->AddSnapshot(camera);
        }
    }
    void TearDown() override {
        // Cleared before the scene is freed, so that the project scene is not left pointing at a
        // freed object.
        SetProjectScene(nullptr);
        scene.reset();
    }
};

TEST_F(Snapshots, EachViewIsOfferedAsKindTenWithItsIndexAndName) {
    TPrintItemsParams params;
    scene->ExecuteCommand(cmGetPrintItems, &params);
    ASSERT_EQ(params.ItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(params.ItemKind(i), ekSnapshot);
        // The link is the view's place in the stored list, the same number by which a print
        // snapshot asks for its view.
        EXPECT_EQ(params.ItemLink(i), TElementLink::Key(i));
        EXPECT_EQ(params.GetItemName(ekSnapshot, params.ItemLink(i)), i == 0 ? "Kitchen" : "Bath");
    }
}

TEST_F(Snapshots, PrintSnapshotsAreFilledFromTheEndAndTakenOut) {
    // Declared before the elements that point to it, so it outlives them.
    std::vector<std::string> order;
    TInitPrintObjectParams params;
    // Owns the elements, while the parameters get bare pointers; an element taken out of the
    // parameters can therefore still be examined below.
    std::vector<TOwned<TRecordingPrnSnapshot>> elements;
    // The views 0 and 1, one of another kind, one whose view does not exist.
    struct TCase {
        std::int32_t Kind, Index;
        bool Filled;
    };
    // The third case has a valid index but the wrong kind, the fourth the right kind but an index
    // one past the two stored views.
    const TCase cases[] = {
        {ekSnapshot, 0, true}, {ekSnapshot, 1, true}, {2, 0, false}, {ekSnapshot, 2, false}};
    for (const TCase& k : cases) {
        elements.emplace_back(TBaseObject::New<TRecordingPrnSnapshot>(nullptr));
        elements.back()->Kind = k.Kind;
        elements.back()->Index = k.Index;
        elements.back()->Order = &order;
        params.Items->Add(elements.back().get());
    }
    scene->ExecuteCommand(cmInitPrintObject, &params);
    // From the end, places 3 and 2 are passed over, then 1 and 0 are filled. Taking out an entry
    // in this direction does not shift those still to be visited.
    EXPECT_EQ(order, (std::vector<std::string>{"1", "0"}));
    // The two elements left over keep their order and move down from places 2 and 3 to 0 and 1.
    ASSERT_EQ(params.Items->Count, 2);
    EXPECT_EQ(params.Items->GetItem(0), elements[2].get());
    EXPECT_EQ(params.Items->GetItem(1), elements[3].get());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(i);
        const TRecordingPrnSnapshot& e = *elements[i];
        EXPECT_EQ(e.Refreshes, cases[i].Filled ? 1 : 0);
        EXPECT_EQ(e.Scene, cases[i].Filled ? scene.get() : nullptr);
        EXPECT_EQ(e.Height, cases[i].Filled ? 75 : 0);
        // An element that was not filled has nothing to compare, and index 2 has no stored view to
        // read a position from.
        if (!cases[i].Filled) continue;
        EXPECT_EQ(e.Camera->Position->GetValue().x, stored->Snapshot(cases[i].Index)->Position->GetValue().x);
    }
}

TEST_F(Snapshots, ANewSnapshotStoresTheCameraAndAnswersItsNumber) {
    auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
    camera->Name = "Hall";
    TNewSnapshotParams params;
    params.Camera = camera;
    scene->ExecuteCommand(cmNewSnapshot, &params);
    EXPECT_TRUE(params.Handled);
    EXPECT_EQ(params.Kind, ekSnapshot);
    // SetUp stored views 0 and 1, so the next one gets number 2.
    EXPECT_EQ(params.Number, 2);
    ASSERT_EQ(stored->Count, 3);
    EXPECT_EQ(stored->Snapshot(2)->Name, "Hall");
    // The list holds an object of its own that took over the name, not the camera that was passed
    // in.
    EXPECT_NE(stored->Snapshot(2), camera);
}

TEST(MeshBadFile, ThePictureSaysBadFileAcrossTheMiddle) {
    RegisterSceneClasses();
    TOwned<TMeshObject> mesh(TBaseObject::New<TMeshObject>(nullptr));
    mesh->ItemInfo->BadFile = 1;
    render::TPreviewImage image;
    mesh->ItemInfo->RenderPreview(image);
    ASSERT_EQ(image.Width, 256);
    ASSERT_EQ(image.Height, 256);
    // The bounds start inside out, so the first dark pixel sets all four; with no dark pixel
    // bottom stays -1 and the check after the loop stops the test.
    int top = 256, bottom = -1, left = 256, right = -1;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if ((image.At(x, y) & 0xFF) < 128) {
                // A pixel counts as dark by its lowest byte alone, so the background has to be
                // bright in that channel.
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    // One line of text in the middle, as tall as a large font's capitals, within the picture.
    ASSERT_GE(bottom, 0);
    EXPECT_NEAR((top + bottom) / 2.0, 128, 12);
    EXPECT_NEAR((left + right) / 2.0, 128, 12);
    EXPECT_GT(bottom - top, 30);
    // Text cut off by the picture's edge would reach column 0 or 255.
    EXPECT_GT(left, 0);
    EXPECT_LT(right, 255);
}

} // namespace
