// A mesh object in the program's real project on the OpenGL back end under Xvfb (llvmpipe): a
// model added to the selected floor (command 57) shows in the design module's view (the middle of
// its box is drawn otherwise than the bare room there, and the view's pick finds the object
// there); the project saved with it opens through File > Open unmodified, with the object on the
// floor, and draws it there again without becoming modified.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/project/ProjectWindow.h"
#include "app/shell/ProcessorWindow.h"

#include "foundation/Commands.h"
#include "foundation/Streams.h"
#include "foundation/VectorMath.h"
#include "render/Materials.h"
#include "scene/MeshObject.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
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
                                 "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn 1 0 0\nvn -1 0 0\n"
                                 "g Box\n"
                                 "f 1//1 4//1 3//1 2//1\nf 5//2 6//2 7//2 8//2\nf 1//3 2//3 6//3 5//3\n"
                                 "f 3//4 4//4 8//4 7//4\nf 2//5 3//5 7//5 6//5\nf 1//6 5//6 8//6 4//6\n";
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
    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        AnswerFileDialogs();
        ShowMainForm("[Project]\nUpdateMode=1\n[TRectBoxShape]\nBoxHeight=2.7\n", 1000, 900);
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
    // Where the middle of the object's box lies in the view.
    QPoint MiddleOnScreen(scene::TMeshObject* mesh) {
        foundation::TBox3d box{};
        EXPECT_TRUE(mesh->GetBoundingBox(box, &mesh->AbsoluteMatrix()));
        foundation::TVec3d s{};
        EXPECT_TRUE(project->Controller()->Context->WorldToScreen(
            foundation::Vec3dScale(foundation::Vec3dAdd(box.min, box.max), 0.5), s));
        return {static_cast<int>(s.x), static_cast<int>(s.y)};
    }
    // The object the view's pick finds at the point.
    foundation::TObject* PickedAt(QPoint at) {
        TOwned<foundation::TBaseList> picked(TBaseObject::New<foundation::TBaseList>(nullptr));
        project->Controller()->PickObjects(at.x(), at.y(), 0, picked.get(), 0);
        return picked->Count > 0 ? static_cast<foundation::TObject*>(picked->Items[0]) : nullptr;
    }
    static bool Differ(QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) >
               30;
    }
};

TEST_F(MeshProjectGL, AProjectWithAMeshObjectOpensUnmodifiedAndShowsIt) {
    if (Stopped()) return;
    const std::string file = (temp.path / "with-mesh.qdp").string();
    app::TModDesign* design = SwitchTo<app::TModDesign>();
    ASSERT_NE(design, nullptr);
    const QImage bare = Frame();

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
    const QImage shown = Frame();
    const QPoint middle = MiddleOnScreen(mesh);
    ASSERT_TRUE(shown.rect().contains(middle)) << middle.x() << "," << middle.y();
    EXPECT_TRUE(Differ(shown.pixel(middle), bare.pixel(middle))) << "the mesh object shows in the view";
    const QRgb drawn = shown.pixel(middle);
    EXPECT_TRUE(qRed(drawn) > 60 && qRed(drawn) > 2 * qGreen(drawn) && qRed(drawn) > 2 * qBlue(drawn))
        << "in its material's red, lit: " << std::hex << drawn;
    EXPECT_EQ(PickedAt(middle), mesh);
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
    const QImage reopened = Frame();
    EXPECT_EQ(MiddleOnScreen(opened), middle) << "where it stood";
    EXPECT_TRUE(Differ(reopened.pixel(middle), bare.pixel(middle)))
        << "the opened project shows its mesh object";
    EXPECT_FALSE(Differ(reopened.pixel(middle), shown.pixel(middle))) << "as it was drawn before the save";
    EXPECT_EQ(PickedAt(middle), opened);
    EXPECT_FALSE(project->IsModified()) << "drawn";
}

} // namespace
