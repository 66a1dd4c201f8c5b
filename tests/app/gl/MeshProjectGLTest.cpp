// A mesh object in the program's real project on the OpenGL back end under Xvfb (llvmpipe): a
// model added to the selected floor (command 57) shows in the design module's view; the project
// saved with it opens through File > Open unmodified, with the object on the floor, and draws it
// without becoming modified.
#include "AppGLSupport.h"

#include "app/ModDesign.h"
#include "app/ProcessorWindow.h"
#include "app/ProjectWindow.h"

#include "foundation/Commands.h"
#include "foundation/Streams.h"
#include "render/Materials.h"
#include "scene/MeshObject.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"

#include <gtest/gtest.h>

#include <QTest>

#include <deque>
#include <string>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

// The model of command 57: the bytes of an OBJ file, a box of 0.6 x 0.8 x 0.5.
class TBoxModelSource : public TBaseObject, public scene::IMeshStreamSource {
public:
    foundation::TMemoryStream Bytes;
    void AfterCreate() override {
        TBaseObject::AfterCreate();
        const std::string text = "v 0 0 0\nv 0.6 0 0\nv 0.6 0.8 0\nv 0 0.8 0\n"
                                 "v 0 0 0.5\nv 0.6 0 0.5\nv 0.6 0.8 0.5\nv 0 0.8 0.5\n"
                                 "g Box\n"
                                 "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 3 4 8 7\nf 2 3 7 6\nf 1 5 8 4\n";
        Bytes.Assign({text.begin(), text.end()});
    }
    foundation::TStream* MeshStream(std::string& path) override {
        path = "red_box.obj";
        Bytes.SetPosition(0);
        return &Bytes;
    }
};

class MeshProjectGL : public appgltest::MainFormGLTest {
protected:
    std::deque<std::string> dialogAnswers;

    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        app::SetFileDialogRunner([this](QFileDialog*, std::string& fileName) {
            if (dialogAnswers.empty()) return false;
            fileName = dialogAnswers.front();
            dialogAnswers.pop_front();
            return !fileName.empty();
        });
        ShowMainForm("[Project]\nUpdateMode=1\n[TRectBoxShape]\nBoxHeight=2.7\n", 1000, 900);
    }
    void TearDown() override {
        if (form) {
            form->ShutDownControllers();
            form->FreeProjectsList();
            form.reset();
        }
        app::SetFileDialogRunner(nullptr);
        MainFormGLTest::TearDown();
    }

    // The floor of the project's first room.
    tiling::TSimpleBoxProxyCap* Floor() const {
        app::TLayout* layout = project->RoomLayout();
        for (int i = 0; layout && i < layout->Children()->Count; ++i)
            if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i)))
                for (int k = 0; room->ProxyCaps && k < room->ProxyCaps->Count; ++k)
                    if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, k))
                        if (cap->Kind == tiling::pkFloor) return cap;
        return nullptr;
    }
    static scene::TMeshObject* MeshOn(tiling::TSimpleBoxProxyCap* floor) {
        for (int i = 0; floor && floor->ChildList && i < floor->ChildList->Count; ++i)
            if (auto* mesh = dynamic_cast<scene::TMeshObject*>(floor->ChildList->Items[i])) return mesh;
        return nullptr;
    }
    // The red pixels of the view's next frame.
    int RedPixels() {
        const QImage image = Frame();
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                red += appgltest::IsRed(image.pixel(x, y));
        return red;
    }
};

TEST_F(MeshProjectGL, AProjectWithAMeshObjectOpensUnmodifiedAndShowsIt) {
    if (Stopped()) return;
    const std::string file = (temp.path / "with-mesh.qdp").string();
    app::TModDesign* design = SwitchTo<app::TModDesign>();
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(RedPixels(), 0) << "nothing red in the bare room";

    // The model stands on the selected floor, its element drawn in red.
    tiling::TSimpleBoxProxyCap* floor = Floor();
    ASSERT_NE(floor, nullptr);
    TOwned<TBoxModelSource> source(TBaseObject::New<TBoxModelSource>(nullptr));
    foundation::TAddMeshParams add;
    add.Source = source.get();
    floor->Selected = 1;
    floor->ExecuteCommand(foundation::cmAddMesh, &add);
    floor->Selected = 0;
    ASSERT_TRUE(add.Handled);
    scene::TMeshObject* mesh = MeshOn(floor);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->Elements->Count, 1);
    appgltest::AddRedMaterial(project->Materials(), 0.5f);
    mesh->Elements->Element(0)->MaterialLink->SetMaterialName("red");
    project->Controller()->Journal->CommitStep(foundation::cmAddMesh);
    const int shown = RedPixels();
    EXPECT_GT(shown, 200) << "the mesh object shows in the view";
    ASSERT_TRUE(project->SaveToFile(file));

    // File > New, then File > Open of the saved project.
    form->miNewClick();
    appgltest::Settle();
    EXPECT_EQ(MeshOn(Floor()), nullptr);
    dialogAnswers = {file};
    form->miOpenClick();
    appgltest::Settle();
    ASSERT_EQ(project->FileName, file);
    EXPECT_FALSE(project->IsModified()) << "opened";
    scene::TMeshObject* opened = MeshOn(Floor());
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->Elements->Count, 1);
    EXPECT_EQ(opened->Elements->Element(0)->MaterialLink->MaterialName, "red");
    ASSERT_NE(dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule), nullptr)
        << "the project opens in the module it was saved in";
    const int reopened = RedPixels();
    EXPECT_GT(reopened, 200) << "the opened project shows its mesh object";
    EXPECT_NEAR(reopened, shown, shown / 10 + 20) << "where it stood";
    EXPECT_FALSE(project->IsModified()) << "drawn";
}

} // namespace
