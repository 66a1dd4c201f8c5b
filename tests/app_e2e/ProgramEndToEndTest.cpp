// The program end to end: the real program body (as main.cpp runs it) on a program folder holding
// the demo library the build installs, a conf.ini in English with recovery and updates off, private
// XDG folders, scripted message boxes and file dialogs. The main window is driven through its own
// buttons as a user would: the start in the room builder, the calculation, saving, a new project,
// opening the file again, and the quit that writes the settings.
#include "app/MainForm.h"
#include "app/ModDesign.h"
#include "app/Processor.h"
#include "app/ProcessorWindow.h"
#include "app/ProgramBody.h"
#include "app/Project.h"
#include "app/ProjectActions.h"
#include "app/ProjectFiles.h"
#include "app/ProjectWindow.h"
#include "app/Projects.h"
#include "app/RoomLayout.h"

#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "foundation/TempFolder.h"
#include "platform/MessageBox.h"
#include "render/gl/GLContext.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>

namespace {
namespace fs = std::filesystem;

template <class T>
std::vector<T*> Widgets(QWidget& root) {
    std::vector<T*> found;
    for (QWidget* widget : root.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(widget)) found.push_back(t);
    return found;
}

std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// Keeps every shared object loaded now in memory to the end of the process. The stop sequence
// unloads the platform plugin and, with the display connection, Mesa's driver: the leak check at
// exit could then neither name their frames nor apply the suppressions of their libraries.
void PinLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

const std::string SoftwareWarning = "Attention! Software emulation mode is set.";

class ProgramEndToEnd : public ::testing::Test {
protected:
    TempFolder temp;
    fs::path program = temp.path / "program";
    fs::path projects = temp.path / "projects";
    platform::TScriptedAnswerer answers;
    std::deque<std::string> dialogAnswers;
    std::vector<std::string> dialogTitles;
    app::TValtiroWebMainForm* form = nullptr;

    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            const char* why =
                "no X display (run the end-to-end test under xvfb-run with QT_QPA_PLATFORM=xcb)";
            if (std::getenv("VALTIRO_REQUIRE_GL")) FAIL() << why;
            GTEST_SKIP() << why;
        }
        // The program folder: the demo library as the build installed it, and the settings.
        ASSERT_TRUE(fs::is_regular_file(fs::path(VALTIRO_INSTALLED_LIB) / "Tiles" / "Demo.qp3"))
            << "the build installs the demo price list into the program folder's Lib/";
        const fs::path demo = fs::path(VALTIRO_SOURCE_DIR) / "resources" / "demo" / "Lib";
        for (const auto& entry : fs::recursive_directory_iterator(demo))
            ASSERT_TRUE(fs::exists(fs::path(VALTIRO_INSTALLED_LIB) / fs::relative(entry.path(), demo)))
                << "the build installs " << entry.path() << " into the program folder's Lib/";
        fs::create_directories(program);
        fs::copy(VALTIRO_INSTALLED_LIB, program / "Lib", fs::copy_options::recursive);
        WriteWholeFile(program / "conf.ini",
                       "[Common]\nLanguage=1\nRecoverEnabled=0\n[Project]\nUpdateMode=0\n");
        fs::create_directories(projects);
        // Private desktop folders; the desktop's cache tools are stand-ins that do nothing.
        const fs::path tools = temp.path / "bin";
        fs::create_directories(tools);
        for (const char* tool : {"update-desktop-database", "update-mime-database", "xdg-mime"}) {
            WriteWholeFile(tools / tool, "#!/bin/sh\nexit 0\n");
            fs::permissions(tools / tool, fs::perms::owner_all);
        }
        for (const char* folder : {"data", "config", "cache", "runtime"}) {
            fs::create_directories(temp.path / folder);
            fs::permissions(temp.path / folder, fs::perms::owner_all);
        }
        setenv("VALTIRO_PROGRAM_DIR", program.c_str(), 1);
        setenv("XDG_DATA_HOME", (temp.path / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp.path / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (temp.path / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (temp.path / "runtime").c_str(), 1);
        setenv("PATH", (tools.string() + ":" + std::getenv("PATH")).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        app::SetFileDialogRunner([this](QFileDialog* dialog, std::string& fileName) {
            dialogTitles.push_back(dialog ? dialog->windowTitle().toStdString() : std::string());
            if (dialogAnswers.empty()) return false;
            fileName = dialogAnswers.front();
            dialogAnswers.pop_front();
            return !fileName.empty();
        });
    }
    void TearDown() override {
        app::SetFileDialogRunner(nullptr);
        unsetenv("VALTIRO_PROGRAM_DIR");
    }

    // --- what the user sees and clicks

    app::TProject* Project() { return form ? dynamic_cast<app::TProject*>(form->Project) : nullptr; }
    app::TProjectWindow* ProjectWindow() {
        auto windows = Widgets<app::TProjectWindow>(*form);
        return windows.size() == 1 ? windows.front() : nullptr;
    }
    app::TProcessorWindow* View() {
        auto views = Widgets<app::TProcessorWindow>(*form);
        return views.size() == 1 ? views.front() : nullptr;
    }
    // The toolbar button whose hint is the text.
    app::TActionButton* ToolButton(const std::string& hint) {
        for (auto* button : Widgets<app::TActionButton>(*form))
            if (button->isVisible() && button->toolTip().toStdString() == hint) return button;
        return nullptr;
    }
    app::TModuleSwitchButton* ModuleButton(const std::string& caption) {
        for (auto* button : Widgets<app::TModuleSwitchButton>(*form))
            if (button->Caption().toStdString() == caption) return button;
        return nullptr;
    }
    std::vector<std::string> DownModuleButtons() {
        std::vector<std::string> down;
        for (auto* button : Widgets<app::TModuleSwitchButton>(*form))
            if (button->Down()) down.push_back(button->Caption().toStdString());
        return down;
    }
    void Click(QWidget* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        Settle();
    }
    void ClickTool(const std::string& hint) {
        app::TActionButton* button = ToolButton(hint);
        ASSERT_NE(button, nullptr) << "no toolbar button \"" << hint << "\"";
        Click(button);
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
    // The questions asked since the mark, the start's software-emulation warning left out.
    std::vector<platform::TScriptedAnswerer::Question> AskedSince(std::size_t mark) {
        std::vector<platform::TScriptedAnswerer::Question> asked;
        auto all = answers.Questions();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (all[i].text.rfind(SoftwareWarning, 0) != 0) asked.push_back(all[i]);
        return asked;
    }
    std::string Caption() {
        app::TProject* project = Project();
        return project && project->Controller() ? project->Controller()->GetWindowCaption() : std::string();
    }
    // The room builder's one rectangular room under the project's room layout.
    void ExpectOneRectangularRoom() {
        app::TProject* project = Project();
        ASSERT_NE(project, nullptr);
        app::TLayout* layout = project->RoomLayout();
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->Children()->Count, 1);
        auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->Items[0]);
        ASSERT_NE(room, nullptr);
        EXPECT_NE(dynamic_cast<tiling::TRectBoxShape*>(room->Shape), nullptr);
    }
    // The view's picture after a repaint.
    QImage ViewFrame() {
        app::TProcessorWindow* view = View();
        if (!view) return {};
        view->update();
        Settle();
        return view->grabFramebuffer();
    }

    // --- the steps

    void Start() {
        EXPECT_EQ(form->windowTitle(), "Valtiro WEB");
        EXPECT_TRUE(form->isMaximized());
        app::TProject* project = Project();
        ASSERT_NE(project, nullptr) << "the first show made the program's project";
        ASSERT_NE(project->Controller(), nullptr);
        ASSERT_NE(ProjectWindow(), nullptr);
        ASSERT_NE(View(), nullptr);
        // The English texts of conf.ini's language, the demo price list from the program folder.
        ASSERT_NE(ModuleButton("Floor plan"), nullptr);
        ASSERT_NE(ModuleButton("Tiling"), nullptr);
        EXPECT_EQ(DownModuleButtons(), std::vector<std::string>{"Floor plan"});
        ASSERT_NE(catalogue::PriceList(), nullptr);
        EXPECT_EQ(catalogue::PriceList()->RecordCount(), 3) << "the demo price list's three tiles";
        ExpectOneRectangularRoom();
        EXPECT_TRUE(project->FileName.empty());
        // The view shows the room in plan: its centre is the floor, not the white background.
        const QImage frame = ViewFrame();
        ASSERT_FALSE(frame.isNull());
        const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
        EXPECT_FALSE(qRed(centre) > 245 && qGreen(centre) > 245 && qBlue(centre) > 245) << std::hex << centre;
        EXPECT_TRUE(AskedSince(0).empty()) << AskedSince(0).front().text;
    }

    void CalculationFindsNoTiles() {
        const std::size_t mark = answers.Questions().size();
        ClickTool("Calculation of materials");
        const auto asked = AskedSince(mark);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "There are no tiles in the project");
        EXPECT_EQ(asked[0].flags, platform::MB_ICONINFORMATION);
        app::TProject* project = Project();
        ASSERT_NE(project, nullptr);
        EXPECT_TRUE(project->ComputeFormObj.isNull() || !project->ComputeFormObj->isVisible());
    }

    void SaveProject(const fs::path& file) {
        const std::size_t mark = answers.Questions().size();
        const std::size_t dialogs = dialogTitles.size();
        dialogAnswers = {file.string()};
        ClickTool("Save project");
        ASSERT_EQ(dialogTitles.size(), dialogs + 1) << "the save dialog was asked";
        EXPECT_EQ(dialogTitles.back(), "Save project");
        ASSERT_TRUE(fs::is_regular_file(file));
        const std::string bytes = ReadWholeFile(file);
        ASSERT_GE(bytes.size(), 35u);
        EXPECT_EQ(bytes.substr(0, 3), "qp3");
        EXPECT_EQ(Int32At(bytes, 7), app::ProjectFileKind);
        EXPECT_EQ(Int32At(bytes, 19), app::ProjectContentType);
        app::TProject* project = Project();
        ASSERT_NE(project, nullptr);
        EXPECT_FALSE(project->IsModified());
        EXPECT_EQ(project->FileName, file.string());
        EXPECT_EQ(Caption(), file.stem().string());
        EXPECT_TRUE(AskedSince(mark).empty());
    }

    void NewProject() {
        const std::size_t mark = answers.Questions().size();
        ClickTool("New project");
        EXPECT_TRUE(AskedSince(mark).empty()) << "a saved project closes without a question";
        app::TProject* project = Project();
        ASSERT_NE(project, nullptr);
        EXPECT_TRUE(project->FileName.empty());
        EXPECT_EQ(Caption(), "Project0");
        ExpectOneRectangularRoom();
        EXPECT_EQ(DownModuleButtons(), std::vector<std::string>{"Floor plan"});
    }

    void OpenProject(const fs::path& file) {
        const std::size_t mark = answers.Questions().size();
        const std::size_t dialogs = dialogTitles.size();
        dialogAnswers = {file.string()};
        ClickTool("Open project");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Project() && Project()->FileName == file.string(); }, 10000))
            << "the file was opened";
        Settle();
        ASSERT_EQ(dialogTitles.size(), dialogs + 1);
        EXPECT_EQ(dialogTitles.back(), "Open project");
        EXPECT_EQ(Caption(), file.stem().string());
        EXPECT_FALSE(Project()->IsModified());
        ExpectOneRectangularRoom();
        EXPECT_TRUE(AskedSince(mark).empty());
    }

    app::TModDesign* Design() {
        app::TProject* project = Project();
        return project && project->Controller()
                   ? dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule)
                   : nullptr;
    }

    void SwitchToTiling() {
        Click(ModuleButton("Tiling"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Design() != nullptr; }, 10000))
            << "the design module is active";
        Settle();
        EXPECT_EQ(DownModuleButtons(), std::vector<std::string>{"Tiling"});
    }

    void Quit() { form->miExit->trigger(); }

    void Scenario() {
        const fs::path file = projects / "bathroom.qdp";
        Start();
        if (HasFatalFailure()) return;
        SwitchToTiling();
        if (HasFatalFailure()) return;
        CalculationFindsNoTiles();
        if (HasFatalFailure()) return;
        SaveProject(file);
        if (HasFatalFailure()) return;
        NewProject();
        if (HasFatalFailure()) return;
        CalculationFindsNoTiles();
        if (HasFatalFailure()) return;
        OpenProject(file);
    }
};

TEST_F(ProgramEndToEnd, StartSaveNewOpenAndQuit) {
    // The view widgets' contexts share with the back end's, set before the application object.
    render::gl::EnableContextSharing();
    app::TProgramOptions options;
    options.InstallRenderBackEnd = &render::gl::InstallGLBackEnd;
    options.Answerer = &answers;
    bool scenarioRan = false;
    bool timedOut = false;
    options.OnFirstShown = [&](app::TValtiroWebMainForm& shown) {
        form = &shown;
        // Nothing may keep the test waiting for ever: a dialog nobody answers ends every loop.
        QTimer::singleShot(300000, qApp, [&] {
            timedOut = true;
            QCoreApplication::exit(3);
        });
        QTimer::singleShot(0, qApp, [&] {
            scenarioRan = true;
            Scenario();
            Quit();
        });
    };
    options.OnLoopEnded = [&] {
        form = nullptr;
        PinLoadedLibraries();
    };
    static char name[] = "valtiro";
    char* argv[] = {name, nullptr};
    int argc = 1;
    const int exitCode = app::RunProgram(argc, argv, options);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(scenarioRan);
    EXPECT_EQ(exitCode, 0);
    // The quit wrote the settings: conf.ini's own values kept, the opened file's folder added.
    const std::string ini = ReadWholeFile(program / "conf.ini");
    EXPECT_NE(ini.find("Language=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("UpdateMode=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("OpenProject=" + projects.string()), std::string::npos) << ini;
    EXPECT_NE(ini.find("SmallCacheEnabled=0"), std::string::npos) << "written when the list was freed\n"
                                                                  << ini;
}

} // namespace
