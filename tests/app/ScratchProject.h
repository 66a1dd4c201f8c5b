#pragma once
// A project made the way the program makes one, for benchmarks and fuzz targets: every class
// registered, a fresh temporary program folder, message boxes answered by a script (none unless
// one is added), the recording render back end, and an application object on the offscreen platform
// when none exists (work modules make their side panels). Free undoes all of it.
#include "app/project/Project.h"
#include "app/project/Projects.h"
#include "app/shell/Registration.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "tests/render/FakeRender.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

namespace apptest {

struct TScratchProject {
    std::unique_ptr<QApplication> App; // only when the caller has none
    std::filesystem::path Folder;
    platform::TScriptedAnswerer Answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> Answering;
    foundation::TOwned<app::TProjectsList> List;
    app::TProject* Project = nullptr;

    // The folder is made under /tmp from the prefix ("valtiro-bench-project", for example).
    explicit TScratchProject(const std::string& prefix) {
        if (!QApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "valtiro-scratch";
            static char* argv[] = {name, nullptr};
            App = std::make_unique<QApplication>(argc, argv);
        }
        app::RegisterAllClasses();
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        if (const char* made = ::mkdtemp(name.data())) Folder = made;
        platform::OverrideProgramFolder(Folder);
        Answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(Answers);
        render::fake::InstallFakeBackEnd();
        render::CreateRenderEngine(0, &render::Make2DRender<render::fake::TFake2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        List.reset(foundation::TBaseObject::New<app::TProjectsList>(nullptr));
        List->ProjectClass = &foundation::ClassOf<app::TProject>();
        Project = static_cast<app::TProject*>(List->NewProject());
    }
    TScratchProject(const TScratchProject&) = delete;
    TScratchProject& operator=(const TScratchProject&) = delete;

    void Free() {
        List.reset();
        Project = nullptr;
        render::FreeRenderEngine();
        Answering.reset();
        std::error_code ec;
        if (!Folder.empty()) std::filesystem::remove_all(Folder, ec);
        platform::OverrideProgramFolder({});
        App.reset();
    }
};

} // namespace apptest
