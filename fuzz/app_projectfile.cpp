// Bytes read as a project file into a project with its controller on the recording render back
// end: never a crash, a leak or a project left half read. A rejected file leaves the scene, the tile
// set, the history and the materials as they were; an accepted one is walked and saved again.
#include "app/project/Project.h"
#include "app/project/ProjectHistory.h"
#include "app/project/Projects.h"
#include "app/shell/Registration.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "render/Materials.h"
#include "scene/ChildList.h"
#include "scene/Scene.h"
#include "tests/app/ScratchProject.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>
#include <vector>

namespace {

using foundation::TBaseObject;

// The one project every input goes into (freed at exit).
apptest::TScratchProject& FuzzProject() {
    static auto* instance = [] {
        // Made once for the whole run: what the toolkit and the font library keep from their start
        // (some of it never freed by them) is not a leak of any input.
        __lsan_disable();
        auto* made = new apptest::TScratchProject("valtiro-fuzz-project");
        __lsan_enable();
        // At exit only the folder goes: exit handlers run after the thread's own objects are
        // gone, which freeing the project still uses; the project stays reachable, so no leak.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzProject().Folder, ec);
        });
        return made;
    }();
    return *instance;
}

int CountTree(scene::TBaseSceneObject* obj, int depth) {
    if (!obj || depth > 80) return 0;
    obj->AbsoluteMatrix();
    int n = 1;
    if (obj->ChildList)
        for (int i = 0; i < obj->ChildList->Count; ++i)
            n += CountTree(obj->ChildList->SceneItem(i), depth + 1);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    app::TProject* project = FuzzProject().Project;
    scene::TScene* sceneBefore = project->SceneObj;
    foundation::TObject* tilesBefore = project->TileSetObj;
    app::TProjectHistory* historyBefore = project->History();
    const int objectsBefore = CountTree(sceneBefore->Root, 0);
    std::vector<render::TMaterial*> materialsBefore;
    for (int i = 0; project->MaterialsObj && i < project->MaterialsObj->Count; ++i)
        materialsBefore.push_back(project->MaterialsObj->Material(i));

    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    const int result = project->LoadFromStream(stream);
    if (result != 0) {
        // Rejected: the very same parts, untouched.
        if (project->SceneObj != sceneBefore || project->TileSetObj != tilesBefore ||
            project->History() != historyBefore || CountTree(sceneBefore->Root, 0) != objectsBefore)
            std::abort();
        // Nor did the materials of the file stay.
        std::vector<render::TMaterial*> materialsAfter;
        for (int i = 0; project->MaterialsObj && i < project->MaterialsObj->Count; ++i)
            materialsAfter.push_back(project->MaterialsObj->Material(i));
        if (materialsAfter != materialsBefore) std::abort();
    } else {
        CountTree(project->SceneObj->Root, 0);
        project->RoomLayout();
        (void)project->SaveToBytes();
        // Keep the project small for the next input.
        project->Clear();
    }
    if (project->State() != 0) std::abort();
    return 0;
}
