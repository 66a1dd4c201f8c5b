// The two pixel distances a move hands the moved objects, as the room builder and the design module
// fill them from the controller's pick: the pointer's travel since the last pick of the same object
// (the first field) and its distance from the press (the second), never the pointer's position.
#include "AppTestSupport.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomBuilder.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"

#include <QFileDialog>

#include <functional>
#include <string>
#include <vector>

namespace {

using foundation::TBaseObject;

using apptest::PickAt;
using apptest::TPickingFactory;

// A scene object that notes the distances of the move commands it gets while selected (the room
// builder moves with commands 2 to 4, the design module with the row moves 5 to 7).
class TMoveRecorder : public scene::TBaseSceneObject {
public:
    struct TStep {
        std::uint8_t Code;
        int SinceLastPick;
        int FromPress;
        bool operator==(const TStep&) const = default;
    };
    std::vector<TStep> Steps;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        if (Selected && code >= foundation::cmMoveStart && code <= foundation::cmRowMoveEnd)
            if (auto* move = dynamic_cast<foundation::TMoveParams*>(params))
                Steps.push_back({code, move->PickX, move->PickY});
        scene::TBaseSceneObject::ExecuteCommand(code, params);
    }
};

std::ostream& operator<<(std::ostream& out, const TMoveRecorder::TStep& s) {
    return out << "{" << int(s.Code) << ", " << s.SinceLastPick << ", " << s.FromPress << "}";
}

// A module by its class name, and its start, step and end codes of a move.
struct TModuleMoves {
    const char* Module;
    std::uint8_t Start, Step, End;
};

std::ostream& operator<<(std::ostream& out, const TModuleMoves& m) {
    return out << m.Module;
}

class MovePickDistances : public ::testing::TestWithParam<TModuleMoves> {
protected:
    TempFolder temp;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;
    apptest::TRecordingMainWindow mainWindow;
    apptest::TRecordingView view;
    apptest::TRecordingWindowFactory windows{&view, &mainWindow};
    foundation::TOwned<app::TProjectsList> list;
    app::TProject* project = nullptr;
    TMoveRecorder* moved = nullptr;
    TMoveRecorder* other = nullptr;

    void SetUp() override {
        apptest::RegisterTestClasses();
        platform::OverrideProgramFolder(temp.path);
        WriteWholeFile(temp.path / "conf.ini", "[TRectBoxShape]\nBoxHeight=2.7\n");
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        render::ResetRenderServices();
        render::SetRenderLibraryFactory(&render::MakeRenderContextFactory<TPickingFactory>);
        render::FreeRenderEngine();
        render::CreateRenderEngine(0, &render::Make2DRender<render::fake::TFake2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        app::ProjectWindowFactory = &windows;
        app::SetFileDialogRunner([](QFileDialog*, std::string&) { return false; });
        list.reset(TBaseObject::New<app::TProjectsList>(nullptr));
        list->ProjectClass = &foundation::ClassOf<app::TProject>();
        project = static_cast<app::TProject*>(list->NewProject());
        ASSERT_NE(project, nullptr);
        ASSERT_NE(project->Controller(), nullptr);
        auto* module = dynamic_cast<app::TPanelModule*>(project->GetModule(GetParam().Module, false));
        ASSERT_NE(module, nullptr);
        if (project->Controller()->ActiveModule != module) {
            module->CreateSidePanel();
            project->Controller()->SwitchModule(module);
        }
        ASSERT_EQ(project->Controller()->ActiveModule, module);

        // Two objects in the scene: the selected one under x < 115, the other one right of it.
        scene::TBaseSceneObject* root = project->SceneObj->Root;
        ASSERT_NE(root, nullptr);
        moved = TBaseObject::New<TMoveRecorder>(root->Children());
        root->Children()->Add(moved);
        other = TBaseObject::New<TMoveRecorder>(root->Children());
        root->Children()->Add(other);
        project->SceneObj->ExecuteCommand(scene::cmDeselect, nullptr);
        moved->Selected = 1;
        PickAt() = [this](int x, int) -> foundation::TObject* { return x < 115 ? moved : other; };
    }
    void TearDown() override {
        PickAt() = nullptr;
        list.reset();
        app::SetFileDialogRunner(nullptr);
        app::ProjectWindowFactory = nullptr;
        render::CurrentContext = nullptr;
        render::FreeRenderEngine();
        render::ResetRenderServices();
        render::fake::InstallFakeBackEnd();
        answering.reset();
        platform::OverrideProgramFolder({});
    }
};

TEST_P(MovePickDistances, AreTheTravelSinceTheLastPickOfTheObjectAndTheDistanceFromThePress) {
    app::TModule* module = project->Controller()->ActiveModule;
    render::TRenderContext* context = project->Controller()->ModuleContext;
    ASSERT_TRUE(app::IsHandled(module->MouseDown(app::mbLeft, 0, context, 100, 100)));
    std::uint16_t out = 0;
    // On the moved object, then over the other one (a new pick: no travel yet), then on it.
    for (auto [x, y] : {std::pair{110.f, 100.f}, std::pair{120.f, 100.f}, std::pair{126.f, 108.f}})
        EXPECT_TRUE(app::IsHandled(module->MouseMove(app::shLeft, context, out, x, y)));
    EXPECT_TRUE(app::IsHandled(module->MouseUp(app::mbLeft, 0, context, 126, 108)));
    using Step = TMoveRecorder::TStep;
    const TModuleMoves codes = GetParam();
    EXPECT_EQ(moved->Steps, (std::vector<Step>{{codes.Start, 0, 0},
                                               {codes.Step, 10, 10},
                                               {codes.Step, 0, 20},
                                               {codes.Step, 10, 27},
                                               {codes.End, 10, 27}}));
    EXPECT_TRUE(other->Steps.empty()) << "only the selected object moves";

    // A second move starts from its own press.
    moved->Steps.clear();
    ASSERT_TRUE(app::IsHandled(module->MouseDown(app::mbLeft, 0, context, 40, 60)));
    EXPECT_TRUE(app::IsHandled(module->MouseMove(app::shLeft, context, out, 43, 64)));
    EXPECT_TRUE(app::IsHandled(module->MouseUp(app::mbLeft, 0, context, 43, 64)));
    EXPECT_EQ(moved->Steps, (std::vector<Step>{{codes.Start, 0, 0}, {codes.Step, 5, 5}, {codes.End, 5, 5}}));
}

INSTANTIATE_TEST_SUITE_P(RoomBuilderAndDesignModule, MovePickDistances,
                         ::testing::Values(TModuleMoves{"TRoomBuilder", foundation::cmMoveStart,
                                                        foundation::cmMove, foundation::cmMoveEnd},
                                           TModuleMoves{"TModDesign", foundation::cmRowMoveStart,
                                                        foundation::cmRowMove, foundation::cmRowMoveEnd}),
                         [](const ::testing::TestParamInfo<TModuleMoves>& info) {
                             return std::string(info.param.Module);
                         });

} // namespace
