#pragma once
// Stand-ins for the shell's tests, benchmarks and probe programs: a project without parts as the
// controller and the windows see it, a main window that answers nothing, the toolbar of a project window
// built as the project builds it at its first device creation, and the widgets of a class below a window.
#include "app/project/ProjectActions.h"
#include "app/project/ProjectFiles.h"
#include "app/project/ProjectHistory.h"
#include "app/project/ProjectWindow.h"
#include "app/project/Projects.h"
#include "app/shell/MainForm.h"
#include "app/shell/Seams.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

// The project seam of a stand-in project without parts (no modules, scene, materials or tile
// set); P is the project class, a TObject, which derives from it.
template <class P>
class TPartlessProjectSeam : public app::IProjectSeam {
public:
    foundation::TObject* ProjectObject() override { return static_cast<P*>(this); }
    app::TModule* GetModuleByClassName(const std::string&, bool) override { return nullptr; }
    app::TModulesList* Modules() override { return nullptr; }
    scene::TScene* Scene() override { return nullptr; }
    render::TMaterialList* Materials() override { return nullptr; }
    foundation::TObject* TileSet() override { return nullptr; }
    foundation::TObject* PatternLibrary() override { return nullptr; }
    void ReleaseDeviceResources() override {}
    void SetRenderFlags(std::uint32_t) override {}
    void ShutdownParts() override {}
    int State() override { return 0; }
    void ControllerGone() override {}
};

// A main window that answers nothing.
class TSilentMainSeam : public app::IMainWindowSeam {
public:
    std::intptr_t Send(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
};

// The project window of the main window's project with its toolbar.
struct TProjectToolbar {
    app::TProjectWindow* Window = nullptr;
    app::TProjectActions* Actions = nullptr; // owned by the window
    app::TUpdateModeSwitchButton* Update = nullptr;
};

// Made as the project makes them at its first device creation; the main-menu button runs
// openMainMenu.
template <class P>
TProjectToolbar BuildProjectToolbar(app::TValtiroWebMainForm& form, P* project,
                                    std::function<void(const QPoint&)> openMainMenu) {
    TProjectToolbar toolbar;
    toolbar.Window = app::MakeProjectWindow(&form, project);
    toolbar.Actions = new app::TProjectActions(project, &form, toolbar.Window);
    toolbar.Update = app::InstallProjectToolbar(toolbar.Window, toolbar.Actions, project,
                                                form.ProjectsList->Settings, std::move(openMainMenu));
    return toolbar;
}

// The widgets of a class below a window (the button classes carry no meta-object of their own,
// so a cast decides).
template <class T>
std::vector<T*> Widgets(QWidget& root) {
    std::vector<T*> found;
    for (QWidget* widget : root.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(widget)) found.push_back(t);
    return found;
}

// A project file that holds only its history, as a first save writes it.
inline void WriteHistoryOnlyProjectFile(const std::filesystem::path& path) {
    foundation::TOwned<app::TProjectHistory> history(
        foundation::TBaseObject::New<app::TProjectHistory>(nullptr));
    foundation::TMemoryStream stream;
    foundation::SaveClusterFile(stream, history.get(), app::ProjectFileKind, app::ProjectContentType, 1,
                                true);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(stream.Memory()),
               static_cast<std::streamsize>(stream.Bytes().size()));
}

} // namespace apptest
