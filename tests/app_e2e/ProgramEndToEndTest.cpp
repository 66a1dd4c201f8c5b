// The program end to end: the real program body (as main.cpp runs it) on a program folder holding
// the demo library the build installs, a conf.ini in English with recovery and updates off, private
// XDG folders, scripted message boxes and file dialogs. The main window is driven through its own
// buttons as a user would: the start in the room builder, the design module, the first catalogue
// tile dragged onto a wall with '3' held and then '5' pressed, the calculation, saving, a new
// project, opening the file again, and the quit that writes the settings. A drag cannot run
// QDrag::exec here: the program's drag runner stands in for it and carries the drag across the main
// window from the catalogue cell to the view as the window system hands a drag to the toolkit.
#include "services/UpdateFixtures.h"
#include "tests/app/ComputedTiles.h"
#include "tests/app/DragPath.h"
#include "tests/app/LaidRows.h"
#include "tests/app/ShellStandIns.h"
#include "tests/common/LogPacks.h"
#include "tests/common/TestServer.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/design/TilePatternCombo.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/objects/ObjectCatalogPanel.h"
#include "app/objects/ObjectPropertyPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectActions.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectFiles.h"
#include "app/project/ProjectWindow.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/ProgramBody.h"
#include "app/shell/StageProgressFactory.h"
#include "app/updates/UpdateServices.h"
#include "app/view/ModView.h"
#include "tiling/PatternCells.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"

#include "catalogue/ColorBar.h"
#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/DispersionEditor.h"
#include "catalogue/Price.h"
#include "catalogue/RandomPatterns.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/UnitsService.h"
#include "foundation/BaseLists.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/FileStreams.h"
#include "foundation/TempFolder.h"
#include "foundation/VectorMath.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "print/ElementChooser.h"
#include "print/InfoViewer.h"
#include "print/ModPrint.h"
#include "print/PrintForms.h"
#include "print/PrintPanel.h"
#include "print/PrinterJobs.h"
#include "print/PrnInfo.h"
#include "print/PrnSchemes.h"
#include "print/PrnSheetViewer.h"
#include "print/PrnSheets.h"
#include "print/PrnSnapshot.h"
#include "print/Registration.h"
#include "render/gl/GLContext.h"
#include "scene/MeshObject.h"
#include "services/OfflineUpdate.h"
#include "services/RemoteFS.h"
#include "services/ServiceAddresses.h"
#include "services/UserActionsLog.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"
#include "ui/NaviBar.h"
#include "ui/ProgressWindows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cstdlib>
#include <deque>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <link.h>
#include <map>
#include <optional>
#include <utility>

namespace {
namespace fs = std::filesystem;

using apptest::Widgets;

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

// Every text the calculation grid shows, row by row: per column its caption, then each row's
// cell as its column kind draws it, then the lines under each row's preview.
using TCells = std::vector<std::vector<std::string>>;
TCells CellTexts(catalogue::TComputeViewer& viewer) {
    TCells cells;
    std::vector<std::string> captions;
    for (int column = 0; column < viewer.TableColumnCount(); ++column)
        captions.push_back(viewer.ColumnCaption(column));
    cells.push_back(captions);
    for (int row = 0; row < viewer.ItemCount(); ++row) {
        std::vector<std::string> line;
        render::TItemInfo* item = viewer.ItemAt(row);
        for (int column = 0; column < viewer.TableColumnCount(); ++column) {
            switch (viewer.KindOf(column)) {
            case catalogue::ckDisplayName: line.push_back(item ? item->GetDisplayName() : ""); break;
            case catalogue::ckCaption: line.push_back(item ? item->GetCaption() : ""); break;
            default: line.push_back(viewer.CellText(row, column));
            }
        }
        for (int preview = 0; preview < std::max(0, viewer.PreviewLineKind(-1)); ++preview)
            line.push_back(viewer.PreviewLineText(row, preview));
        cells.push_back(std::move(line));
    }
    return cells;
}

using apptest::LaidRows;

// The mean colour of a picture.
QColor MeanColour(const QImage& picture) {
    double sums[3] = {0, 0, 0};
    const int pixels = picture.width() * picture.height();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            sums[0] += qRed(pixel);
            sums[1] += qGreen(pixel);
            sums[2] += qBlue(pixel);
        }
    if (pixels == 0) return {};
    return QColor(int(sums[0] / pixels), int(sums[1] / pixels), int(sums[2] / pixels));
}

// The pixels of the picture whose shade is the colour's (the same proportions of red, green and
// blue, whatever the light makes of its brightness).
int PixelsOfShade(const QImage& picture, const QColor& colour) {
    const double total = colour.red() + colour.green() + colour.blue();
    if (total <= 0) return 0;
    const double want[3] = {colour.red() / total, colour.green() / total, colour.blue() / total};
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            const double sum = qRed(pixel) + qGreen(pixel) + qBlue(pixel);
            if (sum < 30) continue;
            const double got[3] = {qRed(pixel) / sum, qGreen(pixel) / sum, qBlue(pixel) / sum};
            if (std::abs(got[0] - want[0]) < 0.012 && std::abs(got[1] - want[1]) < 0.012 &&
                std::abs(got[2] - want[2]) < 0.012)
                ++count;
        }
    return count;
}

// The tile of that place (from 0) among those the catalogue box shows, group by group.
std::shared_ptr<catalogue::TTileCtgIterator> CatalogueTile(catalogue::TTileCatalogBoxWithGroups& box,
                                                           int place) {
    std::vector<std::shared_ptr<catalogue::TTileCtgIterator>> levels{
        std::make_shared<catalogue::TTileCtgIterator>(&box, true, box.Tiles())};
    while (!levels.empty()) {
        auto level = levels.front();
        levels.erase(levels.begin());
        for (bool ok = level->First(); ok; ok = level->Next()) {
            if (level->CurrentTile() && place-- == 0) return level;
            if (level->IsGroup())
                if (auto inner =
                        std::dynamic_pointer_cast<catalogue::TTileCtgIterator>(level->GetGroupItems()))
                    levels.push_back(inner);
        }
    }
    return nullptr;
}

// The first tile the catalogue box shows (inside the first group that holds one).
std::shared_ptr<catalogue::TTileCtgIterator> FirstCatalogueTile(catalogue::TTileCatalogBoxWithGroups& box) {
    return CatalogueTile(box, 0);
}

// The centre of the box's node of that name, in viewport pixels; empty when none.
template <class Grid>
std::optional<QPoint> NodeCentre(Grid& box, const std::string& name) {
    std::vector<ui::Ref<ui::ILayout>> stack{box.GetRoot()};
    while (!stack.empty()) {
        auto node = stack.back();
        stack.pop_back();
        if (!node) continue;
        if (node->GetName() == name) return box.GetNodeRect(node, false).center();
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            stack.push_back(node->GetChild(i));
    }
    return std::nullopt;
}

const std::string SoftwareWarning = "Attention! Software emulation mode is set.";

// How long a step may wait for what it waits on (the window system, a posted message) before it
// fails. The waits end as soon as their condition holds: an idle machine never waits this long, a
// loaded one may need many times the usual.
constexpr int StepTimeoutMs = 60000;
// The watchdogs of a quit that does not end the program and of the whole run (under CTest's own
// limit of 600 s).
constexpr int QuitTimeoutMs = 120000;
constexpr int RunTimeoutMs = 540000;

// A work module that keeps the logo off its snapshots, as the print module does.
class TNoLogoModule : public app::TTimerModule {
public:
    bool SuppressLogo() override { return true; }
};

// Whether the picture shows the logo's orange middle tile where the logo stands 5 pixels in from
// its bottom-right corner.
bool ShowsLogo(const QImage& picture) {
    const QImage logo(QString(VALTIRO_SOURCE_DIR) + "/resources/pictures/logo.png");
    if (logo.isNull() || picture.width() < logo.width() + 5 || picture.height() < logo.height() + 5)
        return false;
    const int x0 = picture.width() - 5 - logo.width(), y0 = picture.height() - 5 - logo.height();
    // The middle tile: 6 x 6 pixels at (14, 11) of the logo.
    for (int y = 12; y < 16; ++y)
        for (int x = 15; x < 19; ++x) {
            const QRgb p = picture.pixel(x0 + x, y0 + y), want = logo.pixel(x, y);
            if (std::abs(qRed(p) - qRed(want)) > 24 || std::abs(qGreen(p) - qGreen(want)) > 24 ||
                std::abs(qBlue(p) - qBlue(want)) > 24)
                return false;
        }
    return true;
}

// Whether each edge row and column of the picture holds a pixel that is not white.
bool NoWhiteMargins(const QImage& picture) {
    auto white = [&](int x, int y) {
        const QRgb p = picture.pixel(x, y);
        return qRed(p) > 250 && qGreen(p) > 250 && qBlue(p) > 250;
    };
    auto rowBlank = [&](int y) {
        for (int x = 0; x < picture.width(); ++x)
            if (!white(x, y)) return false;
        return true;
    };
    auto columnBlank = [&](int x) {
        for (int y = 0; y < picture.height(); ++y)
            if (!white(x, y)) return false;
        return true;
    };
    return !picture.isNull() && !rowBlank(0) && !rowBlank(picture.height() - 1) && !columnBlank(0) &&
           !columnBlank(picture.width() - 1);
}

// For its lifetime the program prints on a PDF printer writing the file (A4), and the print
// dialog is accepted as it stands; then the real printer and dialogs come back.
class TPdfPrinter {
public:
    explicit TPdfPrinter(const fs::path& pdf) {
        print::SetPrinterFactory([pdf] {
            auto host = std::make_shared<print::TPrinterHost>();
            host->Device = std::make_unique<QPrinter>(QPrinter::HighResolution);
            host->Device->setOutputFormat(QPrinter::PdfFormat);
            host->Device->setOutputFileName(QString::fromStdString(pdf.string()));
            host->Device->setPageSize(QPageSize(QPageSize::A4));
            host->Names = {"PDF"};
            host->DefaultName = "PDF";
            host->Index = 0;
            return host;
        });
        print::SetPrintDialogRunner([](QPrinter*, int) {
            return print::TPrintDialogAnswer{true, false, 0, 0};
        });
    }
    ~TPdfPrinter() {
        print::SetPrintDialogRunner(nullptr);
        print::SetPrinterFactory(nullptr);
    }
    TPdfPrinter(const TPdfPrinter&) = delete;
    TPdfPrinter& operator=(const TPdfPrinter&) = delete;
};

// The text pdftotext reads from the file, in reading order; empty when it fails.
std::string PdfText(const fs::path& pdf) {
    std::string text;
    if (FILE* pipe = ::popen(("pdftotext '" + pdf.string() + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        if (::pclose(pipe) != 0) text.clear();
    }
    return text;
}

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
        const fs::path demo = fs::path(VALTIRO_SOURCE_DIR) / "resources" / "demo" / "Lib" / "Tiles" / "Demo";
        for (const auto& entry : fs::recursive_directory_iterator(demo))
            ASSERT_TRUE(
                fs::exists(fs::path(VALTIRO_INSTALLED_LIB) / "Tiles" / fs::relative(entry.path(), demo)))
                << "the build installs " << entry.path() << " into the program folder's Lib/Tiles/";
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
    // Handles what is posted by now (and what that posts in turn), deferred deletions included,
    // without sleeping: what comes from the window system is waited for by its condition.
    void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Processes events until the condition holds; false when the step's time ran out.
    template <class F>
    bool WaitFor(F&& condition) {
        return QTest::qWaitFor(std::forward<F>(condition), StepTimeoutMs);
    }
    // The main window active, as the catalogue box wants it for a press (the window system tells
    // the program so some time after the request). Without a window manager a window that another
    // program on the display shows meanwhile takes the focus: the request is made again. The
    // widget's own activity is waited for: the window system's counts the window active while the
    // focus is still on a tool window of it that has just been hidden.
    bool ActivateForm() { return Activate(form); }
    bool Activate(QWidget* window) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < StepTimeoutMs) {
            window->activateWindow();
            window->raise();
            if (QTest::qWaitFor([&] { return window->isActiveWindow(); }, 2000)) return true;
        }
        return false;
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
        // The title bar names the new project after the program.
        EXPECT_EQ(form->windowTitle(), "Valtiro WEB - Project0");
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
        EXPECT_EQ(catalogue::PriceList()->RecordCount(), 4) << "the demo price list's four tiles";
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
        EXPECT_EQ(form->windowTitle().toStdString(), "Valtiro WEB - " + file.stem().string());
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
        ASSERT_TRUE(WaitFor([&] { return Project() && Project()->FileName == file.string(); }))
            << "the file was opened";
        Settle();
        ASSERT_EQ(dialogTitles.size(), dialogs + 1);
        EXPECT_EQ(dialogTitles.back(), "Open project");
        EXPECT_EQ(Caption(), file.stem().string());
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
        ASSERT_TRUE(WaitFor([&] { return Design() != nullptr; })) << "the design module is active";
        Settle();
        EXPECT_EQ(DownModuleButtons(), std::vector<std::string>{"Tiling"});
    }

    // --- laying tiles

    QPoint wallPoint;
    QColor tileColour;
    TCells keptCells;

    // Whether the controller's pick finds a surface of the kind (a wall, the floor) under a view
    // pixel.
    bool PicksSurface(QPoint at, std::uint8_t kind) {
        app::TProject* project = Project();
        if (!project || !project->Controller()) return false;
        foundation::TOwned<foundation::TBaseList> picked(
            foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
        project->Controller()->PickObjects(at.x(), at.y(), 0, picked.get(), 0);
        // The surface itself, or what is laid on it.
        for (int i = 0; i < picked->Count; ++i)
            for (auto* at = dynamic_cast<scene::TBaseSceneObject*>(picked->Items[i]); at; at = at->Parent)
                if (auto* cap = dynamic_cast<tiling::TSimpleBoxProxyCap*>(at)) {
                    if (cap->Kind == kind) return true;
                    break;
                }
        return false;
    }
    // A view pixel on a surface of the kind: the centre, else the first of a coarse grid.
    QPoint FindSurfacePoint(std::uint8_t kind) {
        QWidget* view = View();
        const QPoint centre = view->rect().center();
        if (PicksSurface(centre, kind)) return centre;
        for (int y = view->height() / 8; y < view->height(); y += view->height() / 8)
            for (int x = view->width() / 8; x < view->width(); x += view->width() / 8)
                if (PicksSurface({x, y}, kind)) return {x, y};
        return {-1, -1};
    }
    QPoint FindWallPoint() { return FindSurfacePoint(tiling::pkWall); }
    // A view pixel of the floor low in the view (near the viewer, away from the walls); (-1, -1)
    // when none.
    QPoint FindNearFloorPoint() {
        QWidget* view = View();
        for (int y = view->height() * 7 / 8; y > 0; y -= view->height() / 16)
            for (int step = 0; step < 16; ++step) {
                const int x = view->width() / 2 + ((step + 1) / 2) * (step % 2 ? 1 : -1) * view->width() / 16;
                if (x > 0 && x < view->width() && PicksSurface({x, y}, tiling::pkFloor)) return {x, y};
            }
        return {-1, -1};
    }
    // The rows laid on each wall of the project's room.
    std::vector<int> RowsPerWall() {
        std::vector<int> rows;
        app::TProject* project = Project();
        app::TLayout* layout = project ? project->RoomLayout() : nullptr;
        for (int i = 0; layout && i < layout->Children()->Count; ++i)
            if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i)))
                for (int c = 0; room->ProxyCaps && c < room->ProxyCaps->Count; ++c)
                    if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, c))
                        if (cap->Kind == tiling::pkWall) rows.push_back(LaidRows(cap));
        return rows;
    }
    // Rows on one wall only: that wall's count; 0 when none; -1 when on more than one.
    int RowsOnTheOneWall() {
        int found = 0;
        for (int rows : RowsPerWall()) {
            if (rows == 0) continue;
            if (found) return -1;
            found = rows;
        }
        return found;
    }

    // The drag carried across the main window from the point of the widget where it started to the
    // view pixel, as the window system hands it over; whether the drop was taken.
    bool DropOnView(QWidget* from, QPoint start, QPoint at) {
        return apptest::CarryDrag(form, apptest::StraightPath(apptest::InWindow(from, start),
                                                              apptest::InWindow(View(), at), 12))
            .Dropped;
    }

    // Holding '3', the first catalogue tile dragged onto a wall: three rows of it there.
    void DragFirstTileOntoAWall() {
        app::TModDesign* design = Design();
        ASSERT_NE(design, nullptr);
        app::TTileCatalogPanel* panel = design->CatalogPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isVisible()) << "the catalogue panel stands beside the view";
        ASSERT_NE(panel->Box, nullptr);
        auto first = FirstCatalogueTile(*panel->Box);
        ASSERT_NE(first, nullptr) << "the demo catalogue shows tiles to lay";
        catalogue::TTileInfo* tile = first->CurrentTile();
        ASSERT_NE(tile, nullptr);
        // The tile's colour, from its picture as the catalogue shows it.
        QImage preview(64, 64, QImage::Format_RGB32);
        preview.fill(Qt::black);
        {
            QPainter painter(&preview);
            tile->DrawPreview(painter, 64);
        }
        tileColour = MeanColour(preview);

        View()->update();
        Settle();
        wallPoint = FindWallPoint();
        ASSERT_GE(wallPoint.x(), 0) << "no view pixel shows a wall";
        ASSERT_GE(RowsPerWall().size(), 4u);
        EXPECT_EQ(RowsOnTheOneWall(), 0);
        const int shadeBefore = PixelsOfShade(ViewFrame(), tileColour);

        // '3' held from the press on the catalogue to the drop.
        QTest::keyPress(panel->Box->viewport(), Qt::Key_3);
        int drops = 0;
        QWidget* dragSource = nullptr;
        // A press on the tile's cell and a move with the button down start the box's drag; the
        // drop on the view ends it.
        const std::optional<QPoint> cell = NodeCentre(*panel->Box, tile->GetDisplayName());
        ASSERT_TRUE(cell.has_value()) << "the box shows the tile's cell";
        QWidget* grid = panel->Box->viewport();
        app::SetDesignDragRunner([&](QWidget* source) {
            dragSource = source;
            ++drops;
            return DropOnView(grid, *cell, wallPoint);
        });
        StartGridDrag(grid, *cell);
        app::SetDesignDragRunner(nullptr);
        QTest::keyRelease(View(), Qt::Key_3);
        Settle();
        ASSERT_EQ(drops, 1) << "the drag from the box reached the view";
        EXPECT_EQ(dragSource, static_cast<QWidget*>(panel->Box));
        EXPECT_EQ(RowsOnTheOneWall(), 3) << "three rows on the wall under the drop";
        const int shadeOfThree = PixelsOfShade(ViewFrame(), tileColour);
        const QImage frame = ViewFrame();
        EXPECT_GT(shadeOfThree, shadeBefore + frame.width() * frame.height() / 100)
            << "the wall shows the tile's colour " << tileColour.name().toStdString();

        // '5' while the drag options are open: the drop is laid again with five rows.
        ASSERT_NE(design->DragOptions, nullptr) << "the drop opened its options";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : View(), Qt::Key_5);
        Settle();
        EXPECT_TRUE(WaitFor([&] { return RowsOnTheOneWall() == 5; })) << RowsOnTheOneWall() << " rows";
        EXPECT_GT(PixelsOfShade(ViewFrame(), tileColour), shadeOfThree);
    }

    // The calculation window: the laid tile's row and the total; its texts kept.
    void CalculationOfTheLaidTile() {
        const std::size_t mark = answers.Questions().size();
        ClickTool("Calculation of materials");
        EXPECT_TRUE(AskedSince(mark).empty());
        app::TProject* project = Project();
        ASSERT_NE(project, nullptr);
        ASSERT_FALSE(project->ComputeFormObj.isNull());
        catalogue::TComputeForm* window = project->ComputeFormObj.data();
        EXPECT_TRUE(window->isVisible());
        catalogue::TComputeViewer* viewer = window->Viewer();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->WithPrices()) << "the demo price list has records";
        ASSERT_EQ(viewer->ItemCount(), 2) << "one tile row and the total";
        keptCells = CellTexts(*viewer);
        window->hide();
    }

    // After the file was opened again: the rows, the colour and every text of the calculation.
    void ReopenedTilingMatches() {
        Settle();
        app::TProject* project = Project();
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(RowsOnTheOneWall(), 5) << "the opened file holds the five rows";
        const std::size_t mark = answers.Questions().size();
        ClickTool("Calculation of materials");
        EXPECT_TRUE(AskedSince(mark).empty());
        ASSERT_FALSE(project->ComputeFormObj.isNull());
        EXPECT_TRUE(project->ComputeFormObj->isVisible());
        EXPECT_EQ(CellTexts(*project->ComputeFormObj->Viewer()), keptCells);
    }

    // --- objects

    int floorTiles = 0;

    // The objects of a class standing on the surfaces of the project's room layout.
    template <class T>
    std::vector<T*> OnSurfaces() {
        std::vector<T*> found;
        app::TProject* project = Project();
        app::TLayout* layout = project ? project->RoomLayout() : nullptr;
        for (int i = 0; layout && i < layout->Children()->Count; ++i)
            if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i)))
                for (int c = 0; room->ProxyCaps && c < room->ProxyCaps->Count; ++c)
                    if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, c))
                        // The list as it is (asking for it would make an empty one).
                        for (int k = 0; cap->ChildList && k < cap->ChildList->Count; ++k)
                            if (auto* obj = dynamic_cast<T*>(cap->ChildList->SceneItem(k)))
                                found.push_back(obj);
        return found;
    }
    // The boxes of the project's room layout.
    std::vector<tiling::TWall*> Boxes() { return OnSurfaces<tiling::TWall>(); }
    // The tiles the calculation counts, its window hidden again.
    int CalculatedTiles() {
        ClickTool("Calculation of materials");
        app::TProject* project = Project();
        if (!project || project->ComputeFormObj.isNull()) return -1;
        const int tiles = apptest::CountedTiles(*project->ComputeFormObj);
        project->ComputeFormObj->hide();
        return tiles;
    }

    // With Shift held, the catalogue tile of the place (the first by default) dragged onto the
    // floor: the floor is tiled. (A tile the project holds already is dragged from the tile set,
    // not from the catalogue.)
    void FillTheFloor(int place = 0) {
        app::TModDesign* design = Design();
        ASSERT_NE(design, nullptr);
        app::TTileCatalogPanel* panel = design->CatalogPanel();
        ASSERT_NE(panel, nullptr);
        auto first = CatalogueTile(*panel->Box, place);
        ASSERT_NE(first, nullptr);
        catalogue::TTileInfo* tile = first->CurrentTile();
        ASSERT_NE(tile, nullptr);
        // The view from above ("View" panel's middle button).
        ASSERT_NE(design->Panel, nullptr);
        Click(design->Panel->ViewPanel->Button(0));
        ASSERT_TRUE(WaitFor([&] { return !design->Camera->Flying(); })) << "the flight ends";
        View()->update();
        Settle();
        const QPoint floor = FindSurfacePoint(tiling::pkFloor);
        ASSERT_GE(floor.x(), 0) << "no view pixel shows the floor";
        const std::optional<QPoint> cell = NodeCentre(*panel->Box, tile->GetDisplayName());
        ASSERT_TRUE(cell.has_value());
        QWidget* grid = panel->Box->viewport();
        QTest::keyPress(grid, Qt::Key_Shift);
        int drops = 0;
        app::SetDesignDragRunner([&](QWidget*) {
            ++drops;
            return DropOnView(grid, *cell, floor);
        });
        StartGridDrag(grid, *cell);
        app::SetDesignDragRunner(nullptr);
        QTest::keyRelease(View(), Qt::Key_Shift);
        Settle();
        ASSERT_EQ(drops, 1);
        floorTiles = CalculatedTiles();
        EXPECT_GT(floorTiles, 20) << "the floor filled with the tile";
    }

    app::TModObjectCatalog* Objects() {
        app::TProject* project = Project();
        return project && project->Controller()
                   ? dynamic_cast<app::TModObjectCatalog*>(project->Controller()->ActiveModule)
                   : nullptr;
    }

    // "Installation of objects", then the box's picture dragged onto the tiled floor: one box
    // stands there, and the floor counts fewer tiles.
    void BoxOntoTheFloor() {
        Click(ModuleButton("Installation of objects"));
        ASSERT_TRUE(WaitFor([&] { return Objects() != nullptr; }))
            << "the object installation module is active";
        Settle();
        EXPECT_EQ(DownModuleButtons(), std::vector<std::string>{"Installation of objects"});
        app::TModObjectCatalog* objects = Objects();
        ASSERT_NE(objects->Panel, nullptr);
        ASSERT_TRUE(objects->Panel->isVisible()) << "the property panel stands beside the view";
        app::TBoxOptionsPanel* options = objects->Panel->Geometry->Options[0];
        app::TBoxImage* picture = options->Image;
        ASSERT_TRUE(picture->isVisible()) << "the box panel shows at first";
        // A box of 1.2 x 1.2 m, typed in millimetres: it covers whole tiles of the floor.
        for (int i = 0; i < 2; ++i) {
            ui::TEditControl* edit = options->Edits[static_cast<std::size_t>(i)];
            Click(edit);
            edit->selectAll();
            QTest::keyClicks(edit, "1200");
            QTest::keyClick(edit, Qt::Key_Return);
            Settle();
            EXPECT_NEAR(options->Value(i), 1.2, 1e-9) << i;
        }
        View()->update();
        Settle();
        const QPoint floor = FindNearFloorPoint();
        ASSERT_GE(floor.x(), 0) << "no view pixel shows the floor";
        EXPECT_TRUE(Boxes().empty());
        int drops = 0;
        QWidget* source = nullptr;
        app::SetDesignDragRunner([&](QWidget* from) {
            ++drops;
            source = from;
            // Across the main window as the window system hands it over: over the walls on its way.
            return DropOnView(picture, picture->rect().center(), floor);
        });
        StartGridDrag(picture, picture->rect().center());
        app::SetDesignDragRunner(nullptr);
        Settle();
        ASSERT_EQ(drops, 1) << "the drag from the picture reached the view";
        EXPECT_EQ(source, static_cast<QWidget*>(objects->Panel->Geometry->Options[0]));
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << "one box on a surface of the room";
        auto* host = dynamic_cast<tiling::TSimpleBoxProxyCap*>(boxes[0]->Parent);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->Kind, tiling::pkFloor);
        EXPECT_EQ(objects->PlacedObject, nullptr);
        EXPECT_FALSE(boxes[0]->Moving);
        ViewFrame();
        const int withBox = CalculatedTiles();
        EXPECT_LT(withBox, floorTiles) << "the box takes its footprint out of the floor's tiles";
        floorTiles = withBox;
    }

    // The models standing on the room's surfaces.
    std::vector<scene::TMeshObject*> PlacedModels() { return OnSurfaces<scene::TMeshObject>(); }

    // "Installation of objects": the catalogue beside the view lists the demo objects with their
    // pictures; the bath dragged from it onto the tiled floor stands there and takes its tiles.
    void BathOntoTheFloor() {
        Click(ModuleButton("Installation of objects"));
        ASSERT_TRUE(WaitFor([&] { return Objects() != nullptr; }));
        Settle();
        app::TModObjectCatalog* objects = Objects();
        app::TObjectCatalogPanel* catalogue = objects->CatalogPanel;
        ASSERT_NE(catalogue, nullptr);
        ASSERT_TRUE(catalogue->isVisible()) << "the object catalogue stands beside the view";
        EXPECT_GT(catalogue->geometry().left(), View()->geometry().left()) << "on the right of the view";
        app::TMeshInfoList* items = catalogue->Box->Items();
        std::vector<std::string> captions;
        for (int i = 0; i < items->Count; ++i) {
            render::TItemInfo* item = items->Item(i);
            captions.push_back(item->GetCaption());
            if (dynamic_cast<app::TMeshInfo2*>(item)) {
                catalogue::TPreviewBitmap* picture = catalogue::GetPreview(item, 69);
                EXPECT_NE(picture, catalogue::NoPreviews()->Placeholder(69))
                    << item->GetCaption() << " has its picture";
            }
        }
        std::sort(captions.begin(), captions.end());
        EXPECT_EQ(captions, (std::vector<std::string>{"Basin", "Bath", "Toilet", "Аксессуары"}));
        View()->update();
        Settle();
        const QPoint floor = FindNearFloorPoint();
        ASSERT_GE(floor.x(), 0) << "no view pixel shows the floor";
        const std::optional<QPoint> card = NodeCentre(*catalogue->Box, "Bath.qo3");
        ASSERT_TRUE(card.has_value()) << "the bath's card";
        QWidget* grid = catalogue->Box->viewport();
        const QPoint at = *card - QPoint(catalogue->Box->GetScrollX(), catalogue->Box->GetScrollY());
        int drops = 0;
        app::SetDesignDragRunner([&](QWidget*) {
            ++drops;
            return DropOnView(grid, at, floor);
        });
        StartGridDrag(grid, at);
        app::SetDesignDragRunner(nullptr);
        Settle();
        ASSERT_EQ(drops, 1) << "the drag from the catalogue reached the view";
        const auto models = PlacedModels();
        ASSERT_EQ(models.size(), 1u) << "the bath on a surface of the room";
        auto* host = dynamic_cast<tiling::TSimpleBoxProxyCap*>(models[0]->Parent);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->Kind, tiling::pkFloor);
        EXPECT_EQ(models[0]->CutsTiles, 1);
        EXPECT_EQ(objects->PlacedObject, nullptr);
        ViewFrame();
        const int withBath = CalculatedTiles();
        EXPECT_LT(withBath, floorTiles) << "the bath takes its footprint out of the floor's tiles";
        floorTiles = withBath;
    }

    // From the start: the floor tiled, an object placed on it, saved, a new project without it (and
    // not modified), the file opened again holding it and the same tile count.
    template <class Place, class Placed>
    void PlacedSavedNewAndOpened(const fs::path& file, Place place, Placed placed, const char* what) {
        Start();
        if (HasFatalFailure()) return;
        SwitchToTiling();
        if (HasFatalFailure()) return;
        FillTheFloor();
        if (HasFatalFailure()) return;
        place();
        if (HasFatalFailure()) return;
        SaveProject(file);
        if (HasFatalFailure()) return;
        NewProject();
        if (HasFatalFailure()) return;
        EXPECT_EQ(placed(), 0u);
        EXPECT_FALSE(Project()->IsModified()) << "a new project is not modified";
        OpenProject(file);
        if (HasFatalFailure()) return;
        Settle();
        EXPECT_EQ(placed(), 1u) << "the opened file holds the " << what;
        EXPECT_EQ(CalculatedTiles(), floorTiles);
    }

    void BathScenario() {
        PlacedSavedNewAndOpened(
            projects / "bath.qdp", [this] { BathOntoTheFloor(); }, [this] { return PlacedModels().size(); },
            "bath");
    }

    void ObjectScenario() {
        PlacedSavedNewAndOpened(
            projects / "box.qdp", [this] { BoxOntoTheFloor(); }, [this] { return Boxes().size(); }, "box");
    }

    // --- a random mix

    // A view pixel low on a wall that has no rows yet; (-1, -1) when none.
    QPoint FindBareWallPoint(tiling::TSimpleBoxProxyCap*& wall) {
        QWidget* view = View();
        app::TProject* project = Project();
        // From the bottom up, so that the fill has the wall's height above it.
        for (int y = view->height() * 7 / 8; y > 0; y -= view->height() / 16)
            for (int x = view->width() / 16; x < view->width(); x += view->width() / 16) {
                foundation::TOwned<foundation::TBaseList> picked(
                    foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
                project->Controller()->PickObjects(x, y, 0, picked.get(), 0);
                for (int i = 0; i < picked->Count; ++i)
                    if (auto* cap = dynamic_cast<tiling::TSimpleBoxProxyCap*>(picked->Items[i]))
                        if (cap->Kind == tiling::pkWall && LaidRows(cap) == 0) {
                            wall = cap;
                            return {x, y};
                        }
            }
        return {-1, -1};
    }
    // The editor's drag runner: the drag carried from the top left of the editor to its centre.
    bool DropOnEditor(catalogue::TDispersionEditorForm* editor) {
        return apptest::CarryDrag(editor, apptest::StraightPath(QPoint(4, 4), editor->rect().center(), 12))
            .Dropped;
    }
    // A press on the cell and a move with the button down start the drag of a grid.
    void StartGridDrag(QWidget* grid, QPoint cell) {
        ASSERT_TRUE(ActivateForm()) << "the main window takes the press";
        // A user's drags are seconds apart: the press of a second drag from the same cell is not
        // the second click of a double click (the events' time stamps are the test's own clock).
        QTest::lastMouseTimestamp += 2 * QTest::mouseDoubleClickInterval;
        QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, cell);
        const QPoint moved = cell + QPoint(6, 4);
        QMouseEvent drag(QEvent::MouseMove, moved, grid->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(grid, &drag);
        QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, moved);
        Settle();
    }

    // "Создать новый набор плиток..." from the tile set box's menu; the catalogue's Clay and Terra
    // dragged in; the first slider to 75; a press on the view closes the editor as one step; the mix dragged
    // onto a bare wall with Shift fills it, each cell with the member the random draw picks; the calculation
    // lists both tiles.
    void MixTwoTilesOntoAWall() {
        app::TModDesign* design = Design();
        ASSERT_NE(design, nullptr);
        app::TTileCatalogPanel* panel = design->CatalogPanel();
        ASSERT_NE(panel, nullptr);
        catalogue::TTileLibraryBox* board = panel->Tileboard;
        app::TProject* project = Project();
        catalogue::TTileLib* tiles = project->TileSetObj;
        ASSERT_EQ(tiles->Count, 0) << "a new project";

        // The menu of the tile set box.
        const QPoint free(board->viewport()->width() / 2, board->viewport()->height() - 5);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, free, board->viewport()->mapToGlobal(free));
        QApplication::sendEvent(board->viewport(), &menuEvent);
        QMenu* menu = board->PopupMenu();
        ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                          menu->actionGeometry(board->NewSetAction()).center());
        Settle();
        ASSERT_EQ(tiles->Count, 1);
        auto* mix = dynamic_cast<catalogue::TRandomTilesPattern*>(tiles->Pattern(0));
        ASSERT_NE(mix, nullptr);
        QPointer<catalogue::TDispersionEditorForm> editor = catalogue::CurrentDispersionEditor();
        ASSERT_FALSE(editor.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        EXPECT_NE(editor->HintCard(), nullptr);
        EXPECT_EQ(editor->frameGeometry().right() + 1, board->mapToGlobal(QPoint(0, 0)).x());

        // Clay and Terra dragged in from the catalogue.
        int drops = 0;
        app::SetDesignDragRunner([&](QWidget*) {
            ++drops;
            return DropOnEditor(editor.data());
        });
        for (const char* name : {"Clay", "Terra"}) {
            const std::optional<QPoint> cell = NodeCentre(*panel->Box, name);
            ASSERT_TRUE(cell.has_value()) << "the demo catalogue shows " << name;
            StartGridDrag(panel->Box->viewport(), *cell);
        }
        app::SetDesignDragRunner(nullptr);
        ASSERT_EQ(drops, 2);
        ASSERT_FALSE(editor.isNull());
        ASSERT_EQ(mix->Count(), 2);
        catalogue::TTilePattern* clay = mix->PatternAt(0);
        catalogue::TTilePattern* terra = mix->PatternAt(1);
        ASSERT_TRUE(clay && terra);
        EXPECT_EQ(clay->TileInfo()->TileName, "Clay");
        EXPECT_EQ(terra->TileInfo()->TileName, "Terra");
        EXPECT_EQ(tiles->Count, 3) << "both joined the tile set";
        EXPECT_DOUBLE_EQ(mix->ShareAt(0), 0.5);
        EXPECT_EQ(editor->windowTitle().toStdString(), "Набор: Clay (300x300)");
        ASSERT_EQ(editor->CardCount(), 2);
        EXPECT_EQ(editor->HintCard(), nullptr);

        // The first slider to 75: a press on the bar there.
        ASSERT_TRUE(Activate(editor.data()));
        catalogue::TColorBar* bar = editor->Card(0)->Bar;
        const int pixel = static_cast<int>(std::lround(bar->PixelOfValue(75)));
        const QPoint at(bar->BarRect().left() + 1 + pixel, bar->height() / 2);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, at);
        const double share = bar->Value() / 100;
        EXPECT_NEAR(share, 0.75, 0.006);
        EXPECT_DOUBLE_EQ(mix->ShareAt(0), share);
        EXPECT_DOUBLE_EQ(mix->ShareAt(1), 1 - share);
        EXPECT_EQ(editor->Card(0)->Percent->text().toStdString(), "75%");
        EXPECT_EQ(editor->Card(1)->Percent->text().toStdString(), "25%");

        // A press on the view closes it: one step.
        foundation::TChangeMonitor* journal = project->Controller()->Journal;
        const int steps = journal->CurrentIndex;
        ASSERT_TRUE(ActivateForm());
        QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(View()->width() / 2, View()->height() - 4));
        Settle();
        EXPECT_TRUE(WaitFor([&] { return editor.isNull(); })) << "closed and freed";
        EXPECT_EQ(journal->CurrentIndex, steps + 1);

        // The mix onto a bare wall with Shift: every cell drawn from a fixed source.
        tiling::TSimpleBoxProxyCap* wall = nullptr;
        View()->update();
        Settle();
        const QPoint bare = FindBareWallPoint(wall);
        ASSERT_GE(bare.x(), 0) << "a wall without rows shows in the view";
        std::vector<double> draws;
        std::uint32_t seed = 12345;
        auto source = [&] {
            seed = seed * 1103515245u + 12345u;
            draws.push_back(static_cast<double>((seed >> 8) % 10000) / 10000.0);
            return draws.back();
        };
        board->Refresh();
        Settle();
        drops = 0;
        QWidget* grid = board->viewport();
        const QPoint mixCell = board->GetItemRect(catalogue::IndexInOwner(mix), false).center();
        app::SetDesignDragRunner([&](QWidget*) {
            ++drops;
            return apptest::CarryDrag(form,
                                      apptest::StraightPath(apptest::InWindow(grid, mixCell),
                                                            apptest::InWindow(View(), bare), 12),
                                      [&] {
                                          draws.clear();
                                          catalogue::SetTileRandomSource(source);
                                      })
                .Dropped;
        });
        QTest::keyPress(grid, Qt::Key_Shift);
        StartGridDrag(grid, mixCell);
        QTest::keyRelease(View(), Qt::Key_Shift);
        app::SetDesignDragRunner(nullptr);
        catalogue::SetTileRandomSource(nullptr);
        Settle();
        ASSERT_EQ(drops, 1);
        if (design->DragOptions) design->CloseDragOptions();
        std::vector<catalogue::TTilePattern*> laid;
        apptest::ForEachRow(wall, [&](tiling::TTileRow* row) {
            if (tiling::TRowCellList* list = row->Cells)
                for (int c = 0; c < list->Count; ++c)
                    if (auto* cell = dynamic_cast<tiling::TPatternRowCell*>(list->Items[c]))
                        laid.push_back(cell->Tile);
        });
        ASSERT_GT(laid.size(), 10u) << "the wall filled";
        ASSERT_EQ(draws.size(), 2 * laid.size())
            << "a draw for the member and one for the picture of each cell";
        // Each cell draws its member, then its picture: as many cells of each tile as the draws
        // gave it.
        int clays = 0, drawnClays = 0;
        for (catalogue::TTilePattern* cell : laid) {
            EXPECT_TRUE(cell == clay || cell == terra);
            if (cell == clay) ++clays;
        }
        for (std::size_t i = 0; i < draws.size(); i += 2)
            if (draws[i] - share <= 0) ++drawnClays;
        EXPECT_EQ(clays, drawnClays);
        EXPECT_GT(clays, 0);
        EXPECT_LT(clays, static_cast<int>(laid.size()));

        // The calculation lists both tiles and the total.
        CalculationListsClayAndTerra();
    }

    // x4 chosen from the pattern combo's list; Clay and Terra dragged from the catalogue onto its
    // two slots in the pop-up preview; the complete pattern dragged from the combo onto a bare
    // wall: x4 cells on that wall only, the view showing both tiles there, two tiles in the
    // calculation.
    void LayAPatternFromTheCombo() {
        app::TModDesign* design = Design();
        ASSERT_NE(design, nullptr);
        app::TTileCatalogPanel* panel = design->CatalogPanel();
        ASSERT_NE(panel, nullptr);
        app::TModDesignTilePatternCombo* combo = design->PatternCombo();
        ASSERT_NE(combo, nullptr);
        ASSERT_TRUE(combo->isVisible()) << "the combo stands in the tiling panel's head";
        ASSERT_TRUE(ActivateForm());

        // The list opened on the strip, x4 chosen in it.
        QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, combo->ButtonArea().center());
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(WaitFor([&] { return list->isVisible(); })) << "the list opened";
        int x4Index = -1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->CellAt(i) && combo->CellAt(i)->GetCode() == "x4") x4Index = i;
        ASSERT_GE(x4Index, 0);
        // In the open list the arrow keys walk to x4 and Return takes it.
        for (int tries = 0; list->currentIndex().row() != x4Index && tries < combo->count(); ++tries)
            QTest::keyClick(list, list->currentIndex().row() < x4Index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->currentIndex().row(), x4Index);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !list->isVisible(); }));
        ASSERT_EQ(combo->currentIndex(), x4Index);
        tiling::TDynamicCell* x4 = combo->CurrentPattern();
        ASSERT_NE(x4, nullptr);

        // Clay onto sub-tile 0 (slot 0), Terra onto sub-tile 1 (slot 1) of the preview.
        int drops = 0;
        for (auto [name, subTile] : {std::pair{"Clay", 0}, std::pair{"Terra", 1}}) {
            SCOPED_TRACE(name);
            // A click on the pattern shows the preview (again, when its time ran out).
            if (!combo->PreviewVisible()) {
                ASSERT_TRUE(ActivateForm());
                QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, combo->PatternRect().center());
            }
            app::TTilePatternPreviewWindow2* preview = combo->Preview();
            ASSERT_TRUE(preview && QTest::qWaitForWindowExposed(preview));
            const QRect rect = preview->Panel->PatternRect();
            const QPoint target = preview->Panel->mapTo(
                preview,
                x4->SubTileScreenBox(subTile, x4->PreviewTransform(QRectF(rect))).center().toPoint());
            app::SetDesignDragRunner([&](QWidget*) {
                const bool dropped =
                    apptest::CarryDrag(preview, apptest::StraightPath(QPoint(2, 2), target, 12)).Dropped;
                drops += dropped ? 1 : 0;
                return dropped;
            });
            const std::optional<QPoint> cell = NodeCentre(*panel->Box, name);
            ASSERT_TRUE(cell.has_value()) << "the demo catalogue shows " << name;
            StartGridDrag(panel->Box->viewport(), *cell);
            app::SetDesignDragRunner(nullptr);
        }
        ASSERT_EQ(drops, 2);
        ASSERT_TRUE(x4->IsComplete()) << "both slots hold a tile";
        auto* clay = dynamic_cast<catalogue::TTilePattern*>(x4->Sub(0)->Tile);
        auto* terra = dynamic_cast<catalogue::TTilePattern*>(x4->Sub(1)->Tile);
        ASSERT_TRUE(clay && terra);
        EXPECT_EQ(clay->TileInfo()->TileName, "Clay");
        EXPECT_EQ(terra->TileInfo()->TileName, "Terra");
        EXPECT_EQ(x4->Sub(3)->Tile, clay);
        EXPECT_EQ(x4->Sub(2)->Tile, terra);
        combo->HidePreview();

        // The pattern dragged from the combo onto a bare wall.
        tiling::TSimpleBoxProxyCap* wall = nullptr;
        View()->update();
        Settle();
        const QPoint bare = FindBareWallPoint(wall);
        ASSERT_GE(bare.x(), 0) << "a wall without rows shows in the view";
        std::map<tiling::TSimpleBoxProxyCap*, int> rows;
        app::TProject* project = Project();
        for (tiling::TSimpleBoxProxyCap* cap : apptest::LayoutWalls(project->RoomLayout()))
            rows[cap] = LaidRows(cap);
        ASSERT_TRUE(rows.count(wall));
        foundation::TChangeMonitor* journal = project->Controller()->Journal;
        // The tiles the catalogue drags took into the tile set make a step of their own.
        journal->CommitStep(1);
        const int steps = journal->CurrentIndex;
        int runs = 0;
        QWidget* sourceSeen = nullptr;
        app::SetDesignDragRunner([&](QWidget* source) {
            ++runs;
            sourceSeen = source;
            return apptest::CarryDrag(
                       form, apptest::StraightPath(apptest::InWindow(combo, combo->PatternRect().center()),
                                                   apptest::InWindow(View(), bare), 12))
                .Dropped;
        });
        ASSERT_TRUE(ActivateForm());
        const QPoint at = combo->PatternRect().center();
        QTest::mousePress(combo, Qt::LeftButton, Qt::NoModifier, at);
        QMouseEvent move(QEvent::MouseMove, at + QPoint(6, 4), combo->mapToGlobal(at + QPoint(6, 4)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(combo, &move);
        QTest::mouseRelease(combo, Qt::LeftButton, Qt::NoModifier, at + QPoint(6, 4));
        app::SetDesignDragRunner(nullptr);
        Settle();
        ASSERT_EQ(runs, 1) << "the press and the move on the complete pattern started its drag";
        EXPECT_EQ(sourceSeen, combo);
        if (design->DragOptions) design->CloseDragOptions();
        EXPECT_EQ(journal->CurrentIndex, steps + 1) << "one step";
        int x4Cells = 0;
        apptest::ForEachRow(wall, [&](tiling::TTileRow* row) {
            if (tiling::TRowCellList* cells = row->Cells)
                for (int c = 0; c < cells->Count; ++c)
                    if (auto* cell = dynamic_cast<tiling::TDynamicCell*>(cells->Items[c]);
                        cell && cell->GetCode() == "x4")
                        ++x4Cells;
        });
        EXPECT_GT(x4Cells, 0) << "x4 cells on the wall under the drop";
        for (auto& [cap, before] : rows)
            if (cap != wall) {
                EXPECT_EQ(LaidRows(cap), before) << "no other wall changed";
            }

        // The view shows both tiles' colours.
        const QImage frame = ViewFrame();
        ASSERT_FALSE(frame.isNull());
        EXPECT_GT(PixelsOfShade(frame, QColor(0xB8, 0x5C, 0x38)), 50) << "Clay shows";
        EXPECT_GT(PixelsOfShade(frame, QColor(0x3C, 0x7A, 0x9E)), 50) << "Terra shows";

        // Two tile rows and the total in the calculation.
        CalculationListsClayAndTerra();
    }

    // The calculation window lists Clay, Terra and the total.
    void CalculationListsClayAndTerra() {
        app::TProject* project = Project();
        ClickTool("Calculation of materials");
        ASSERT_FALSE(project->ComputeFormObj.isNull());
        catalogue::TComputeViewer* viewer = project->ComputeFormObj->Viewer();
        ASSERT_EQ(viewer->ItemCount(), 3) << "Clay, Terra and the total";
        std::string texts;
        for (const auto& line : CellTexts(*viewer))
            for (const auto& cell : line)
                texts += cell + "|";
        EXPECT_NE(texts.find("Clay"), std::string::npos) << texts;
        EXPECT_NE(texts.find("Terra"), std::string::npos) << texts;
        project->ComputeFormObj->hide();
    }

    // "Exit" from the menu; a project still marked modified is closed without saving. A quit that
    // does not end the program fails the test.
    std::size_t askedBeforeQuit = 0;
    bool modifiedAtQuit = false;
    void Quit() {
        askedBeforeQuit = answers.Questions().size();
        modifiedAtQuit = Project() && Project()->IsModified();
        if (modifiedAtQuit) answers.Push(platform::IDNO);
        QTimer::singleShot(QuitTimeoutMs, qApp, [this] {
            ADD_FAILURE() << "the quit did not end the program";
            QCoreApplication::exit(4);
        });
        form->miExit->trigger();
    }

    // The real program body as main.cpp runs it, with the test's answers.
    int RunTheProgram(app::TProgramOptions& options) {
        // The view widgets' contexts share with the back end's, set before the application object.
        render::gl::EnableContextSharing();
        print::RegisterPrintClasses();
        options.InstallRenderBackEnd = &render::gl::InstallGLBackEnd;
        options.Answerer = &answers;
        options.OnLoopEnded = [this] {
            form = nullptr;
            PinLoadedLibraries();
        };
        static char name[] = "valtiro";
        char* argv[] = {name, nullptr};
        int argc = 1;
        return app::RunProgram(argc, argv, options);
    }

    // Passes a long operation's stages on to the window the program made for them, noting each
    // stage's text and whether that window showed it.
    class TNotedStages : public services::IStageProgress {
    public:
        TNotedStages(std::unique_ptr<services::IStageProgress> shown, std::vector<std::string>& stages,
                     bool& allShown, bool& closed)
            : shown_(std::move(shown)), stages_(stages), allShown_(allShown), closed_(closed) {}
        void StartStage(const std::string& text, int maximum, bool showCancel) override {
            shown_->StartStage(text, maximum, showCancel);
            stages_.push_back(text);
            auto* window = dynamic_cast<ui::TLP*>(shown_.get());
            allShown_ = allShown_ && window && window->isVisible() &&
                        window->StageLabel()->text() == QString::fromStdString(text);
        }
        void SetProgress(int position, const std::string* text) override {
            shown_->SetProgress(position, text);
        }
        void Step() override { shown_->Step(); }
        bool Cancelled() const override { return shown_->Cancelled(); }
        void Close() override {
            shown_->Close();
            closed_ = !dynamic_cast<QWidget*>(shown_.get())->isVisible();
        }

    private:
        std::unique_ptr<services::IStageProgress> shown_;
        std::vector<std::string>& stages_;
        bool& allShown_;
        bool& closed_;
    };

    void RunWith(const std::function<void()>& scenario);

    // The view module from its switch button, a preset from the views panel and two snapshots
    // from its "Make snapshot" button; then one from a module that suppresses the logo.
    // The print module: the strip and its "+", a snapshot from the view module on the first sheet,
    // printing through the scripted dialog to a PDF printer, and the JPEG pages of "Print to file".
    void PrintModuleScenario() {
        const fs::path pdf = program / "printed.pdf";
        TPdfPrinter plainPrinter(pdf);
        Start();
        if (HasFatalFailure()) return;
        auto printModule = [&] {
            return dynamic_cast<print::TModPrint*>(Project()->Controller()->ActiveModule);
        };
        {
            auto* before = dynamic_cast<print::TModPrint*>(Project()->GetModule("TModPrint", false));
            ASSERT_NE(before, nullptr) << "every project has the print module";
            EXPECT_EQ(before->PrintScene, nullptr) << "no print scene before the first switch";
        }
        Click(ModuleButton("Print"));
        ASSERT_TRUE(WaitFor([&] { return printModule() != nullptr; })) << "the print module is active";
        Settle();
        print::TModPrint* module = printModule();
        // The first switch makes the print scene inside the step it begins (committed by "+"): undo
        // frees the scene, and the next switch makes it again with one sheet.
        ASSERT_NE(module->PrintScene, nullptr);
        ASSERT_NE(module->SheetStrip, nullptr);
        ASSERT_TRUE(WaitFor([&] { return module->SheetStrip->isVisible(); }));
        QTest::mouseClick(module->SheetStrip->viewport(), Qt::LeftButton, {},
                          module->SheetStrip->ButtonRect.center());
        Settle();
        ASSERT_EQ(module->SheetManager()->SheetCount(), 2);
        ASSERT_TRUE(Project()->UndoAction());
        Settle();
        EXPECT_EQ(module->PrintScene, nullptr);
        EXPECT_NE(Project()->Controller()->ActiveModule, module);
        Click(ModuleButton("Print"));
        ASSERT_TRUE(WaitFor([&] { return printModule() != nullptr; }));
        Settle();
        ASSERT_NE(module->SheetManager(), nullptr);
        print::TPrnSheetViewer* strip = module->SheetStrip;
        ASSERT_NE(strip, nullptr);
        ASSERT_TRUE(WaitFor([&] { return strip->isVisible(); }));
        ASSERT_EQ(strip->Sheets.size(), 1u) << "Sheet1";
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->ButtonRect.center());
        Settle();
        ASSERT_EQ(strip->Sheets.size(), 2u) << "Sheet2";
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->Sheets[0].Whole.center());
        Settle();
        ASSERT_EQ(module->SheetManager()->CurrentIndex, 0);
        // The view module's view becomes a snapshot on the first sheet.
        Click(ModuleButton("View"));
        ASSERT_TRUE(
            WaitFor([&] { return dynamic_cast<app::TModView*>(Project()->Controller()->ActiveModule); }));
        Click(ModuleButton("Print"));
        ASSERT_TRUE(WaitFor([&] { return printModule() != nullptr; }));
        auto* panel = dynamic_cast<print::TPrintPanel*>(module->SidePanel);
        ASSERT_NE(panel, nullptr);
        Click(panel->Button(foundation::cmNewSnapshot));
        print::TPrnSheet* first = module->SheetManager()->Sheet(0);
        bool placed = false;
        print::TPrnSnapshot* snapshot = nullptr;
        std::function<void(scene::TBaseSceneObject*)> find = [&](scene::TBaseSceneObject* obj) {
            if (auto* found = dynamic_cast<print::TPrnSnapshot*>(obj)) {
                placed = true;
                snapshot = found;
            }
            if (auto* children = obj->Children())
                for (int i = 0; i < children->Count; ++i)
                    find(children->SceneItem(i));
        };
        find(first);
        ASSERT_TRUE(placed) << "a snapshot on the sheet";
        // Shift + wheel over the snapshot changes its focus by 1.1; over the paper beside it, nothing.
        const int frames = View()->FramesShown;
        View()->update();
        ASSERT_TRUE(WaitFor([&] { return View()->FramesShown > frames; }));
        const QPointF centre((snapshot->ScreenRect[0].x + snapshot->ScreenRect[1].x) / 2,
                             (snapshot->ScreenRect[0].y + snapshot->ScreenRect[1].y) / 2);
        auto shiftWheel = [&](QPointF at) {
            QWheelEvent wheel(at, View()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::ShiftModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(View(), &wheel);
            Settle();
        };
        const double focus = snapshot->ViewCamera()->GetFocalLength();
        shiftWheel(centre);
        EXPECT_NEAR(snapshot->ViewCamera()->GetFocalLength(), focus * 1.1, 1e-6)
            << centre.x() << " " << centre.y();
        shiftWheel(QPointF(3, 3));
        EXPECT_NEAR(snapshot->ViewCamera()->GetFocalLength(), focus * 1.1, 1e-6);
        // Its sheet's thumbnail in the strip is drawn again in the view's frame.
        View()->update();
        ASSERT_TRUE(WaitFor([&] { return first->ThumbnailValid != 0; }));
        ASSERT_NE(first->Thumbnail, nullptr);
        // Printing: "Finished printing", and the room on page 1.
        std::size_t mark = answers.Questions().size();
        Click(panel->Button(foundation::cmPrint));
        const auto asked = AskedSince(mark);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "Finished printing");
        ASSERT_TRUE(fs::is_regular_file(pdf));
        const std::string pages = (program / "page").string();
        ASSERT_EQ(std::system(("pdftoppm -r 30 '" + pdf.string() + "' '" + pages + "'").c_str()), 0);
        // The pixels that are not paper white.
        auto drawn = [](const QImage& image) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += qGray(image.pixel(x, y)) < 230;
            return n;
        };
        QImage page1, page2;
        for (const auto& entry : fs::directory_iterator(program)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("page-1", 0) == 0) page1.load(QString::fromStdString(entry.path().string()));
            if (name.rfind("page-2", 0) == 0) page2.load(QString::fromStdString(entry.path().string()));
        }
        ASSERT_FALSE(page1.isNull());
        ASSERT_FALSE(page2.isNull());
        // The snapshot's picture of the room covers a good part of page 1; page 2 has the style alone.
        EXPECT_GT(drawn(page1), drawn(page2) + page1.width() * page1.height() / 4)
            << "the snapshot shows the room on page 1";
        // "Print to file": one JPEG page per sheet.
        const fs::path chosen = program / "plan.jpg";
        app::SetFileDialogRunner([chosen](QFileDialog*, std::string& fileName) {
            fileName = chosen.string();
            return true;
        });
        Click(panel->Button(foundation::cmPrintToFile));
        EXPECT_TRUE(fs::is_regular_file(program / "plan_1.jpg"));
        EXPECT_TRUE(fs::is_regular_file(program / "plan_2.jpg"));
        EXPECT_FALSE(fs::exists(program / "plan_3.jpg"));
        const QImage jpeg(QString::fromStdString((program / "plan_1.jpg").string()));
        EXPECT_EQ(jpeg.size(), QSize(2480, 3508));
    }

    // --- the print module's element chooser, its floating forms and printing

    print::TModPrint* PrintModule() {
        app::TProject* project = Project();
        return project && project->Controller()
                   ? dynamic_cast<print::TModPrint*>(project->Controller()->ActiveModule)
                   : nullptr;
    }
    print::TElementChooser2* Chooser() {
        print::TModPrint* module = PrintModule();
        return module ? module->ChooserWidget : nullptr;
    }
    print::TPrintPanel* PrintPanel() {
        print::TModPrint* module = PrintModule();
        return module ? dynamic_cast<print::TPrintPanel*>(module->SidePanel) : nullptr;
    }
    void SwitchToPrint() {
        Click(ModuleButton("Print"));
        ASSERT_TRUE(WaitFor([&] { return PrintModule() != nullptr; })) << "the print module is active";
        ASSERT_TRUE(WaitFor([&] { return Chooser() && Chooser()->isVisible(); }))
            << "the chooser stands under the panel's buttons";
        Settle();
        ASSERT_NE(PrintPanel(), nullptr);
    }
    // "View": the front preset, flown to its end.
    void SetAFrontView() {
        Click(ModuleButton("View"));
        auto viewModule = [&] { return dynamic_cast<app::TModView*>(Project()->Controller()->ActiveModule); };
        ASSERT_TRUE(WaitFor([&] { return viewModule() != nullptr; })) << "the view module is active";
        Settle();
        Click(ProjectWindow()->Menu->Views->findChild<QWidget*>("View1"));
        ASSERT_TRUE(WaitFor([&] { return !viewModule()->Camera->Flying(); })) << "the flight ends";
    }

    // One entry of the chooser: where it stands, its category's captions and its name joined by '/'.
    struct TChooserEntry {
        print::TInfoCategory* Category = nullptr;
        int Index = -1;
        print::TPrnInfo* Info = nullptr;
        std::string Path;
    };
    std::vector<TChooserEntry> ChooserEntries() {
        std::vector<TChooserEntry> entries;
        print::TElementChooser2* chooser = Chooser();
        if (!chooser) return entries;
        std::function<void(print::TInfoCategory*, const std::string&)> walk =
            [&](print::TInfoCategory* category, const std::string& path) {
                for (int i = 0; i < category->Count; ++i)
                    if (auto* info = dynamic_cast<print::TPrnInfo*>(category->Items[i]))
                        entries.push_back({category, i, info, path + info->GetDisplayName()});
                for (print::TInfoCategory* child = category->FirstChild; child; child = child->NextSibling)
                    walk(child, path + child->Caption + "/");
            };
        walk(chooser->Root(), "");
        return entries;
    }
    std::optional<TChooserEntry> ChooserEntry(const std::string& path) {
        for (const TChooserEntry& entry : ChooserEntries())
            if (entry.Path == path) return entry;
        return std::nullopt;
    }
    // Every entry's path with its tick.
    std::map<std::string, bool> ChooserTicks() {
        std::map<std::string, bool> ticks;
        for (const TChooserEntry& entry : ChooserEntries())
            ticks[entry.Path] = entry.Info->Checked;
        return ticks;
    }
    // A point of a category (its own coordinates) in the chooser's viewport.
    QPoint ChooserPoint(print::TInfoCategory* category, QPoint p) {
        for (print::TInfoCategory* c = category; c; c = c->Parent)
            p += c->Bounds.topLeft();
        return p - QPoint(Chooser()->ScrollX(), Chooser()->ScrollY());
    }
    // The category and those it stands in opened by a click on their expander signs.
    void OpenChooserCategory(print::TInfoCategory* category) {
        std::vector<print::TInfoCategory*> chain;
        for (print::TInfoCategory* c = category; c && c->Parent; c = c->Parent)
            chain.insert(chain.begin(), c);
        for (print::TInfoCategory* c : chain) {
            if (c->Expanded) continue;
            Chooser()->EnsureLayout();
            ShowInChooser(ChooserPoint(c, c->ExpanderArea.center()));
            QTest::mouseClick(Chooser()->viewport(), Qt::LeftButton, {},
                              ChooserPoint(c, c->ExpanderArea.center()));
            Settle();
            ASSERT_TRUE(c->Expanded) << c->Caption;
        }
        Chooser()->EnsureLayout();
    }
    // The chooser's scroll bar moved so that the viewport point is well inside the viewport.
    void ShowInChooser(QPoint at) {
        QScrollBar* bar = Chooser()->verticalScrollBar();
        const int height = Chooser()->viewport()->height();
        if (at.y() < 10 || at.y() > height - 10) bar->setValue(bar->value() + at.y() - height / 2);
        Settle();
    }
    // A click on the entry's check box (checkBox) or on its picture, its category opened and the
    // entry scrolled into view first.
    void ClickChooserEntry(const std::string& path, bool checkBox) {
        std::optional<TChooserEntry> entry = ChooserEntry(path);
        ASSERT_TRUE(entry.has_value()) << "the chooser has no \"" << path << "\"";
        OpenChooserCategory(entry->Category);
        if (HasFatalFailure()) return;
        auto point = [&] {
            const QRect cell = entry->Category->Cells[static_cast<std::size_t>(entry->Index)].Rect;
            return ChooserPoint(entry->Category, checkBox
                                                     ? entry->Category->CellCheckBox(entry->Index).center()
                                                     : QPoint(cell.center().x(), cell.top() + 10));
        };
        ShowInChooser(point());
        ASSERT_TRUE(Chooser()->viewport()->rect().contains(point()));
        QTest::mouseClick(Chooser()->viewport(), Qt::LeftButton, {}, point());
        Settle();
    }

    // The print items of a sheet that stand for an element: class and name, sorted.
    static std::vector<std::string> SheetElements(print::TPrnSheet* sheet) {
        std::vector<std::string> found;
        std::function<void(scene::TBaseSceneObject*)> walk = [&](scene::TBaseSceneObject* obj) {
            if (auto* item = dynamic_cast<print::TPrnBase*>(obj); item && !item->ElementLink.IsEmpty())
                found.push_back(item->ClassName() + " " + item->Name);
            if (auto* children = obj->Children())
                for (int i = 0; i < children->Count; ++i)
                    walk(children->SceneItem(i));
        };
        if (sheet) walk(sheet);
        std::sort(found.begin(), found.end());
        return found;
    }
    // A frame of the view drawn after now.
    void NextFrame() {
        const int frames = View()->FramesShown;
        View()->update();
        ASSERT_TRUE(WaitFor([&] { return View()->FramesShown > frames; }));
        Settle();
    }
    // A click (or a double click) on the view as the window system delivers it to the main window.
    void ClickView(QPoint at, bool twice) {
        QWindow* window = form->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint inWindow = View()->mapTo(form, at);
        if (twice)
            QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow);
        else
            QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
        Settle();
    }

    // "Print": "Finished printing" and the PDF's text.
    std::string PrintToPdf(const fs::path& pdf) {
        fs::remove(pdf);
        const std::size_t mark = answers.Questions().size();
        Click(PrintPanel()->Button(foundation::cmPrint));
        const auto asked = AskedSince(mark);
        EXPECT_EQ(asked.size(), 1u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].text, "Finished printing");
        }
        EXPECT_TRUE(fs::is_regular_file(pdf));
        return PdfText(pdf);
    }

    // Tiles on a wall and the floor, a view set; the print module's chooser offers the room's
    // surfaces, the table and the new snapshot; ticked, they are printed and exported as JPEG
    // pages; saved, a new project, opened again: the sheets, their elements and the ticks are back
    // and print the same text.
    void PrintEndToEndScenario() {
        const fs::path pdf = program / "printed.pdf";
        TPdfPrinter printer(pdf);
        Start();
        if (HasFatalFailure()) return;
        SwitchToTiling();
        if (HasFatalFailure()) return;
        DragFirstTileOntoAWall();
        if (HasFatalFailure()) return;
        FillTheFloor(1);
        if (HasFatalFailure()) return;
        // The tiles the calculation window counts.
        const int tiles = CalculatedTiles();
        ASSERT_GT(tiles, 0);
        // The tiled wall and its name as the room gives it.
        tiling::TSimpleBoxProxyCap* tiledWall = nullptr;
        double wallWidth = 0;
        {
            app::TLayout* layout = Project()->RoomLayout();
            auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(0));
            ASSERT_NE(room, nullptr);
            for (int c = 0; c < room->ProxyCaps->Count; ++c)
                if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, c);
                    cap->Kind == tiling::pkWall && LaidRows(cap) > 0)
                    tiledWall = cap;
            ASSERT_NE(tiledWall, nullptr);
            for (int i = 0; i < room->Planes->Count; ++i)
                if (tiledWall->Source == room->Planes->Plane(i))
                    wallWidth = room->Planes->PlaneWidth(room->Planes->Plane(i));
            ASSERT_GT(wallWidth, 0);
        }
        const std::string wallName = tiledWall->DisplayName();
        SetAFrontView();
        if (HasFatalFailure()) return;
        SwitchToPrint();
        if (HasFatalFailure()) return;
        print::TModPrint* module = PrintModule();
        ASSERT_EQ(module->SheetStrip->Sheets.size(), 1u) << "Sheet1";
        EXPECT_EQ(module->SheetManager()->CurrentIndex, 0);

        // "New snapshot": its entry at the top, ticked, and the snapshot on the sheet.
        Click(PrintPanel()->Button(foundation::cmNewSnapshot));
        std::optional<TChooserEntry> snapshotEntry = ChooserEntry("Snapshot 1");
        ASSERT_TRUE(snapshotEntry.has_value()) << ::testing::PrintToString(ChooserTicks());
        EXPECT_TRUE(snapshotEntry->Info->Checked);
        EXPECT_EQ(SheetItems<print::TPrnSnapshot>(module->SheetManager()->Sheet(0)).size(), 1u);

        // The walls and the floor under "Plan", the table at the top.
        std::vector<std::string> plan;
        for (const TChooserEntry& entry : ChooserEntries())
            if (entry.Path.rfind("Plan/", 0) == 0) plan.push_back(entry.Path.substr(5));
        std::vector<std::string> surfaces;
        for (int c = 0; c < tiledWall->OwnerBox()->ProxyCaps->Count; ++c)
            if (tiling::TSimpleBoxProxyCap* cap =
                    tiling::proxycaps::Item(tiledWall->OwnerBox()->ProxyCaps, c);
                cap->Kind == tiling::pkWall || cap->Kind == tiling::pkFloor)
                surfaces.push_back(cap->DisplayName());
        std::sort(plan.begin(), plan.end());
        std::sort(surfaces.begin(), surfaces.end());
        EXPECT_EQ(plan, surfaces);
        EXPECT_EQ(surfaces.size(), 5u) << "four walls and the floor";
        ASSERT_TRUE(ChooserEntry("Compute table").has_value()) << ::testing::PrintToString(ChooserTicks());

        // Ticks on the floor, the wall and the table.
        std::string floorName;
        for (const std::string& name : surfaces)
            if (std::find(plan.begin(), plan.end(), name) != plan.end() && name != wallName &&
                name.find("Floor") != std::string::npos)
                floorName = name;
        ASSERT_FALSE(floorName.empty()) << ::testing::PrintToString(surfaces);
        for (const std::string& path :
             {"Plan/" + floorName, "Plan/" + wallName, std::string("Compute table")}) {
            ClickChooserEntry(path, true);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(ChooserEntry(path) && ChooserEntry(path)->Info->Checked) << path;
        }
        const std::vector<std::string> elements = SheetElements(module->SheetManager()->Sheet(0));
        EXPECT_EQ(elements.size(), 4u) << ::testing::PrintToString(elements);
        const std::map<std::string, bool> ticks = ChooserTicks();
        NextFrame();
        if (HasFatalFailure()) return;

        // Printed: the wall's name, its width label and the table's total line.
        const std::string text = PrintToPdf(pdf);
        EXPECT_NE(text.find(wallName), std::string::npos) << text;
        const std::string widthLabel = catalogue::Units().FormatValue(wallWidth, true);
        EXPECT_NE(text.find(widthLabel), std::string::npos) << widthLabel << "\n" << text;
        const std::size_t total = text.find("Total: ");
        ASSERT_NE(total, std::string::npos) << text;
        const std::string totalLine = text.substr(total, text.find('\n', total) - total);
        EXPECT_THAT(totalLine, ::testing::EndsWith(" " + std::to_string(tiles) + " pcs"))
            << "the calculation's " << tiles << " tiles";

        // "Print to file": the first page as a JPEG of A4 at 300 dpi with the sheet drawn on it.
        dialogAnswers = {(program / "pages.jpg").string()};
        Click(PrintPanel()->Button(foundation::cmPrintToFile));
        const QImage jpeg(QString::fromStdString((program / "pages_1.jpg").string()));
        EXPECT_EQ(jpeg.size(), QSize(2480, 3508));
        int drawn = 0;
        for (int y = 0; y < jpeg.height(); y += 4)
            for (int x = 0; x < jpeg.width(); x += 4)
                drawn += qGray(jpeg.pixel(x, y)) < 200;
        EXPECT_GT(drawn, 1000) << "the page is not all white";

        // Saved, a new project, opened again: the sheet, its elements and the ticks are back and
        // print the same.
        const fs::path file = projects / "printed.qdp";
        SaveProject(file);
        if (HasFatalFailure()) return;
        NewProject();
        if (HasFatalFailure()) return;
        OpenProject(file);
        if (HasFatalFailure()) return;
        SwitchToPrint();
        if (HasFatalFailure()) return;
        print::TModPrint* opened = PrintModule();
        EXPECT_EQ(opened->SheetManager()->SheetCount(), 1);
        EXPECT_EQ(SheetElements(opened->SheetManager()->Sheet(0)), elements);
        EXPECT_EQ(ChooserTicks(), ticks);
        NextFrame();
        if (HasFatalFailure()) return;
        EXPECT_EQ(PrintToPdf(pdf), text) << "the opened project prints the same";
    }

    // The print items of the class on a sheet, attached ones too.
    template <class T>
    static std::vector<T*> SheetItems(print::TPrnSheet* sheet) {
        std::vector<T*> found;
        std::function<void(scene::TBaseSceneObject*)> walk = [&](scene::TBaseSceneObject* obj) {
            if (auto* item = dynamic_cast<T*>(obj)) found.push_back(item);
            if (auto* children = obj->Children())
                for (int i = 0; i < children->Count; ++i)
                    walk(children->SceneItem(i));
            if (auto* item = dynamic_cast<print::TPrnBase*>(obj); item && item->Attached)
                for (int i = 0; i < item->Attached->Count; ++i)
                    walk(item->Attached->SceneItem(i));
        };
        if (sheet) walk(sheet);
        return found;
    }
    static QPoint CentreOf(const print::TPrnLiveImage* image) {
        return QPoint(int((image->ScreenRect[0].x + image->ScreenRect[1].x) / 2),
                      int((image->ScreenRect[0].y + image->ScreenRect[1].y) / 2));
    }
    // The print items selected in the print scene.
    int SelectedPrintItems() {
        foundation::TOwned<foundation::TBaseList> selected(
            foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
        if (PrintModule() && PrintModule()->PrintScene)
            PrintModule()->PrintScene->CollectSelected(selected.get());
        return selected->Count;
    }

    // A double click on the snapshot in the print view opens the ratio form (a snapshot has no
    // depth cut: the zoom form stays hidden), one on a wall's scheme the zoom form over its side
    // view; a click on the paper beside them hides the forms and deselects. Delete on the
    // snapshot's chooser entry asks and deletes the stored view, and the chooser is built again
    // without it.
    void SnapshotFormsAndDeleteScenario() {
        Start();
        if (HasFatalFailure()) return;
        SetAFrontView();
        if (HasFatalFailure()) return;
        SwitchToPrint();
        if (HasFatalFailure()) return;
        print::TModPrint* module = PrintModule();
        print::TPrnSheet* sheet = module->SheetManager()->Sheet(0);
        Click(PrintPanel()->Button(foundation::cmNewSnapshot));
        ASSERT_TRUE(ChooserEntry("Snapshot 1").has_value()) << ::testing::PrintToString(ChooserTicks());
        std::string wall;
        for (const TChooserEntry& entry : ChooserEntries())
            if (entry.Path.rfind("Plan/Wall", 0) == 0 && wall.empty()) wall = entry.Path;
        ASSERT_FALSE(wall.empty()) << ::testing::PrintToString(ChooserTicks());
        ClickChooserEntry(wall, true);
        if (HasFatalFailure()) return;
        const auto snapshots = SheetItems<print::TPrnSnapshot>(sheet);
        const auto schemes = SheetItems<print::TPrnSchemeImage>(sheet);
        ASSERT_EQ(snapshots.size(), 1u);
        ASSERT_EQ(schemes.size(), 1u) << "the wall's scheme";
        NextFrame();
        if (HasFatalFailure()) return;
        auto* forms = dynamic_cast<print::TPrintFloatingForms*>(module->Forms);
        ASSERT_NE(forms, nullptr);
        EXPECT_FALSE(forms->ZoomForm()->isVisible());
        EXPECT_FALSE(forms->RatioForm()->isVisible());

        ClickView(CentreOf(snapshots[0]), true);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(forms->RatioForm()->isVisible()) << "the ratio form";
        EXPECT_FALSE(forms->ZoomForm()->isVisible());
        EXPECT_TRUE(snapshots[0]->Selected);
        NextFrame();
        if (HasFatalFailure()) return;
        ClickView(CentreOf(schemes[0]), true);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(forms->ZoomForm()->isVisible()) << "the zoom form";
        EXPECT_FALSE(snapshots[0]->Selected);
        EXPECT_TRUE(schemes[0]->Selected);

        // The paper: white in the view, and nothing picked there.
        const QImage frame = ViewFrame();
        QPoint paper(-1, -1);
        for (int y = frame.height() / 16; y < frame.height() && paper.y() < 0; y += frame.height() / 16)
            for (int x = frame.width() / 16; x < frame.width() && paper.y() < 0; x += frame.width() / 16) {
                const QRgb pixel = frame.pixel(x, y);
                if (qRed(pixel) < 250 || qGreen(pixel) < 250 || qBlue(pixel) < 250) continue;
                foundation::TOwned<foundation::TBaseList> picked(
                    foundation::TBaseObject::New<foundation::TBaseList>(nullptr));
                // With the click's pick area: a white pixel that close to the sheet's frame picks
                // the sheet.
                Project()->Controller()->PickObjects(x, y, 0, picked.get(), 4);
                if (picked->Count == 0) paper = {x, y};
            }
        ASSERT_GE(paper.y(), 0) << "no paper in the view";
        ClickView(paper, false);
        EXPECT_FALSE(forms->ZoomForm()->isVisible());
        EXPECT_FALSE(forms->RatioForm()->isVisible());
        EXPECT_EQ(SelectedPrintItems(), 0);

        // Delete on the snapshot's entry: asked, OK, the stored view and its print item go.
        ClickChooserEntry("Snapshot 1", false);
        if (HasFatalFailure()) return;
        const std::size_t mark = answers.Questions().size();
        answers.Push(platform::IDOK);
        QTest::keyClick(Chooser(), Qt::Key_Delete);
        Settle();
        const auto asked = AskedSince(mark);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, "Delete snapshot?");
        EXPECT_TRUE(SheetItems<print::TPrnSnapshot>(sheet).empty());
        EXPECT_FALSE(ChooserEntry("Snapshot 1").has_value()) << ::testing::PrintToString(ChooserTicks());
        EXPECT_TRUE(ChooserEntry(wall).has_value() && ChooserEntry(wall)->Info->Checked)
            << "the chooser built again keeps the wall ticked";
    }

    void ViewAndSnapshotScenario() {
        Start();
        if (HasFatalFailure()) return;
        app::TProjectWindow* window = ProjectWindow();
        ASSERT_TRUE(window->Menu->ActionPanel->isVisible());
        Click(ModuleButton("View"));
        auto viewModule = [&] { return dynamic_cast<app::TModView*>(Project()->Controller()->ActiveModule); };
        ASSERT_TRUE(WaitFor([&] { return viewModule() != nullptr; })) << "the view module is active";
        Settle();
        EXPECT_EQ(DownModuleButtons(), std::vector<std::string>{"View"});
        EXPECT_TRUE(window->Menu->Views->isVisible());
        EXPECT_FALSE(window->Menu->ActionPanel->isVisible());
        // "View1" flies to the front view.
        auto* front = window->Menu->Views->findChild<QWidget*>("View1");
        Click(front);
        app::TProjectCommonCamera* camera = viewModule()->Camera;
        ASSERT_TRUE(WaitFor([&] { return !camera->Flying(); })) << "the flight ends";
        const foundation::TVec3d back = foundation::Vec3dNormalize(camera->ZAxis->GetValue());
        EXPECT_NEAR(back.z, 1, 1e-6);
        // From the front the back wall fills the middle of the view.
        const QImage frame = ViewFrame();
        ASSERT_FALSE(frame.isNull());
        const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
        EXPECT_FALSE(qRed(centre) > 245 && qGreen(centre) > 245 && qBlue(centre) > 245) << std::hex << centre;
        // Two snapshots: numbered files, each asking to open the folder.
        Settle();
        foundation::TChangeMonitor* journal = Project()->Controller()->Journal;
        const int steps = journal->Count, current = journal->CurrentIndex;
        const bool modified = Project()->IsModified();
        QTextBrowser opened;
        QDesktopServices::setUrlHandler("file", &opened, "setSource");
        struct TUnsetHandler {
            ~TUnsetHandler() { QDesktopServices::unsetUrlHandler("file"); }
        } unsetHandler;
        const fs::path folder = program / "SnapShots";
        // The program shows a snapshot's three stages in its stage progress window and closes it.
        std::unique_ptr<services::IStageProgress> made = app::MakeStageProgress(nullptr);
        ASSERT_NE(dynamic_cast<ui::TLP*>(made.get()), nullptr);
        made.reset();
        std::vector<std::string> stages;
        bool allShown = true, closed = false;
        app::SetStageProgressFactory([&](QWidget*) -> std::unique_ptr<services::IStageProgress> {
            return std::make_unique<TNotedStages>(std::make_unique<ui::TLP>(), stages, allShown, closed);
        });
        struct TPlainFactory {
            ~TPlainFactory() { app::SetStageProgressFactory({}); }
        } plainFactory;
        for (const char* name : {"snp001.jpg", "snp002.jpg"}) {
            opened.setSource(QUrl());
            const std::size_t mark = answers.Questions().size();
            ClickTool("Make snapshot");
            for (const auto& question : AskedSince(mark))
                ADD_FAILURE() << question.text;
            ASSERT_TRUE(fs::is_regular_file(folder / name)) << name;
            EXPECT_EQ(fs::path(opened.source().toLocalFile().toStdString()), fs::path(folder.string() + "/"))
                << opened.source().toString().toStdString();
        }
        const std::vector<std::string> oneSnapshot{"Получение изображения", "Удаление пустого места",
                                                   "Сохранение файла snp001.jpg"};
        ASSERT_EQ(stages.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(stages.begin(), stages.begin() + 3), oneSnapshot);
        EXPECT_EQ(stages[5], "Сохранение файла snp002.jpg");
        EXPECT_TRUE(allShown);
        EXPECT_TRUE(closed);
        const QImage picture(QString::fromStdString((folder / "snp002.jpg").string()));
        ASSERT_FALSE(picture.isNull());
        EXPECT_LE(picture.width(), 3 * View()->width());
        EXPECT_LE(picture.height(), 3 * View()->height());
        EXPECT_GT(picture.width(), View()->width());
        EXPECT_TRUE(NoWhiteMargins(picture));
        EXPECT_TRUE(ShowsLogo(picture));
        // The snapshots changed nothing of the project: no step, no modification.
        EXPECT_EQ(journal->Count, steps);
        EXPECT_EQ(journal->CurrentIndex, current);
        EXPECT_EQ(Project()->IsModified(), modified);
        // A module that suppresses the logo: the next snapshot goes without it.
        auto* quiet = dynamic_cast<TNoLogoModule*>(Project()->GetModule("TNoLogoModule", false));
        ASSERT_NE(quiet, nullptr);
        Project()->Controller()->SwitchModule(quiet);
        Settle();
        ASSERT_TRUE(Project()->MakeSnapshot());
        const QImage plain(QString::fromStdString((folder / "snp003.jpg").string()));
        ASSERT_FALSE(plain.isNull());
        EXPECT_FALSE(ShowsLogo(plain));
    }

    // A random mix of the two 300 x 300 demo tiles, made in the editor and laid on a wall.
    void PatternScenario() {
        Start();
        if (HasFatalFailure()) return;
        SwitchToTiling();
        if (HasFatalFailure()) return;
        LayAPatternFromTheCombo();
    }

    void MixScenario() {
        Start();
        if (HasFatalFailure()) return;
        SwitchToTiling();
        if (HasFatalFailure()) return;
        MixTwoTilesOntoAWall();
    }

    void Scenario() {
        const fs::path file = projects / "bathroom.qdp";
        Start();
        if (HasFatalFailure()) return;
        SwitchToTiling();
        if (HasFatalFailure()) return;
        DragFirstTileOntoAWall();
        if (HasFatalFailure()) return;
        CalculationOfTheLaidTile();
        if (HasFatalFailure()) return;
        SaveProject(file);
        if (HasFatalFailure()) return;
        NewProject();
        if (HasFatalFailure()) return;
        CalculationFindsNoTiles();
        if (HasFatalFailure()) return;
        OpenProject(file);
        if (HasFatalFailure()) return;
        ReopenedTilingMatches();
    }
};

// Records every top-level window as it shows, and those that would show their control hints only
// while the program is active.
class TShownWindows : public QObject {
public:
    std::vector<std::string> Shown, WithoutHints;
    bool MainWindowShown = false;
    void Take(QWidget* window) {
        if (dynamic_cast<app::TValtiroWebMainForm*>(window)) MainWindowShown = true;
        const std::string name = window->metaObject()->className() + std::string(" \"") +
                                 window->windowTitle().toStdString() + "\"";
        Shown.push_back(name);
        if (!window->testAttribute(Qt::WA_AlwaysShowToolTips)) WithoutHints.push_back(name);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            Take(static_cast<QWidget*>(watched));
        return false;
    }
};

// The program body run with the scenario started once the main window shows, then the quit; the
// run's own checks: in time, the scenario ran, exit code 0, every window showed its hints whatever
// application was active.
void ProgramEndToEnd::RunWith(const std::function<void()>& scenario) {
    app::TProgramOptions options;
    bool scenarioRan = false;
    bool timedOut = false;
    TShownWindows windows;
    options.OnFirstShown = [&](app::TValtiroWebMainForm& shown) {
        form = &shown;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) windows.Take(window);
        qApp->installEventFilter(&windows);
        // Nothing may keep the test waiting for ever: a dialog nobody answers ends every loop.
        QTimer::singleShot(RunTimeoutMs, qApp, [&] {
            timedOut = true;
            QCoreApplication::exit(3);
        });
        QTimer::singleShot(0, qApp, [&] {
            scenarioRan = true;
            scenario();
            Quit();
        });
    };
    const int exitCode = RunTheProgram(options);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(scenarioRan);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(windows.MainWindowShown);
    EXPECT_THAT(windows.WithoutHints, ::testing::IsEmpty()) << ::testing::PrintToString(windows.Shown);
}

TEST_F(ProgramEndToEnd, StartSaveNewOpenAndQuit) {
    RunWith([this] { Scenario(); });
    // Nothing but the close question of a project still marked modified.
    const auto atQuit = AskedSince(askedBeforeQuit);
    EXPECT_EQ(atQuit.size(), modifiedAtQuit ? 1u : 0u);
    for (const auto& question : atQuit)
        EXPECT_EQ(question.flags & platform::MB_TYPEMASK, platform::MB_YESNOCANCEL) << question.text;
    // The quit wrote the settings: conf.ini's own values kept, the opened file's folder added.
    const std::string ini = ReadWholeFile(program / "conf.ini");
    EXPECT_NE(ini.find("Language=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("UpdateMode=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("OpenProject=" + projects.string()), std::string::npos) << ini;
    EXPECT_NE(ini.find("SmallCacheEnabled=0"), std::string::npos) << "written when the list was freed\n"
                                                                  << ini;
}

TEST_F(ProgramEndToEnd, ABoxDraggedOntoTheTiledFloorTakesItsTilesAndIsSavedAndOpened) {
    RunWith([this] { ObjectScenario(); });
}

TEST_F(ProgramEndToEnd, TheDemoBathDraggedFromTheCatalogueOntoTheTiledFloorTakesItsTilesAndIsKept) {
    RunWith([this] { BathScenario(); });
}

TEST_F(ProgramEndToEnd, AMixOfTwoTilesMadeInTheDispersionEditorFillsAWall) {
    RunWith([this] { MixScenario(); });
}

TEST_F(ProgramEndToEnd, APatternFilledInThePreviewAndDraggedFromTheComboTilesAWall) {
    RunWith([this] { PatternScenario(); });
}

// An error in a menu command's handler, with uploads allowed and the log service reached at start:
// the box shows, the program goes on, the log of the error is packed in Log/ and the service got
// the pack with the stored identifier; Quit still ends the program normally.
TEST_F(ProgramEndToEnd, AnErrorInAMenuCommandIsShownPackedAndUploadedAndTheProgramGoesOn) {
    WriteWholeFile(program / "conf.ini", "[Common]\nLanguage=1\nRecoverEnabled=1\n[Project]\nUpdateMode=0\n");
    ASSERT_TRUE(platform::RegistryWriteInteger("Software\\ValtiroWeb", "AppID", 4242));
    testserver::TTestServer server(temp.path / "record",
                                   {"/valtiroweb/echo.php?msg=checkonline=>checkonline"});
    ASSERT_GT(server.Port(), 0);
    services::SetServiceAddresses({server.Address(), ""});
    app::TProgramOptions options;
    bool ran = false, wentOn = false, online = false;
    std::vector<platform::TScriptedAnswerer::Question> asked;
    options.OnFirstShown = [&](app::TValtiroWebMainForm& shown) {
        form = &shown;
        QTimer::singleShot(RunTimeoutMs, qApp, [] { QCoreApplication::exit(3); });
        QTimer::singleShot(0, qApp, [&] {
            ran = true;
            online =
                WaitFor([] { return services::UserActionsLog() && services::UserActionsLog()->Online(); });
            app::SetFileDialogRunner([](QFileDialog*, std::string&) -> bool {
                throw foundation::Exception("Injected failure of a menu handler");
            });
            const std::size_t mark = answers.Questions().size();
            form->miOpen->trigger();
            WaitFor([&] { return AskedSince(mark).size() > 0; });
            asked = AskedSince(mark);
            Settle();
            wentOn =
                form->isVisible() && services::UserActionsLog() && services::UserActionsLog()->IsFileOpen();
            Quit();
        });
    };
    const int exitCode = RunTheProgram(options);
    services::SetServiceAddresses({});
    EXPECT_TRUE(ran);
    EXPECT_TRUE(online) << "the online check answered";
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(wentOn);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "ValtiroWeb");
    EXPECT_EQ(asked[0].flags, platform::MB_ICONERROR);
    EXPECT_EQ(asked[0].text, "Injected failure of a menu handler");
    // Log/: the error's log in its pack, beside the pack of the log opened after it.
    std::vector<fs::path> errorPacks;
    for (const auto& entry : fs::directory_iterator(program / "Log"))
        if (entry.path().filename().string().find("-err.7z") != std::string::npos)
            errorPacks.push_back(entry.path());
    ASSERT_EQ(errorPacks.size(), 1u);
    const std::string errorLog = testlogs::PackedFile(errorPacks[0], errorPacks[0].stem().string() + ".log");
    EXPECT_NE(errorLog.find("LOG_ERROR;\"Exception::Injected failure of a menu handler\""),
              std::string::npos);
    // The service got that pack with the stored identifier.
    std::vector<testserver::TRequest> uploads;
    for (const auto& request : server.Requests())
        if (request.Path == "/valtiroweb/lup.php") uploads.push_back(request);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].Fields.at("AppID").Content, "4242");
    EXPECT_EQ(uploads[0].Fields.at("logfile").FileName, errorPacks[0].filename().string());
    EXPECT_EQ(uploads[0].Fields.at("logfile").Content, ReadWholeFile(errorPacks[0]));
}

// The view module and the snapshots it takes, in the running program.
TEST_F(ProgramEndToEnd, ThePrintModulesStripPanelPrintingAndJpegPagesWork) {
    RunWith([this] { PrintModuleScenario(); });
}

// The room's surfaces, the table and a snapshot ticked in the print module's chooser, printed,
// exported, saved and opened again.
TEST_F(ProgramEndToEnd, TheChoosersTicksPrintTheRoomAndComeBackFromTheSavedProject) {
    RunWith([this] { PrintEndToEndScenario(); });
}

TEST_F(ProgramEndToEnd, ADoubleClickOnASnapshotOpensItsFormsAndDeleteOnItsEntryRemovesIt) {
    RunWith([this] { SnapshotFormsAndDeleteScenario(); });
}

TEST_F(ProgramEndToEnd, TheViewModuleShowsItsPresetsAndMakeSnapshotWritesNumberedPictures) {
    if (!foundation::BaseClassRegistry().TryFind("TNoLogoModule"))
        foundation::BaseClassRegistry().Register(foundation::ClassOf<TNoLogoModule>());
    RunWith([this] { ViewAndSnapshotScenario(); });
}

// The online update at start with the update mode "on start", the servers on 127.0.0.1: the
// library commands, then the listing; the program question, the signed program file and its
// message; the catalogue question after 1137 and the new tile installed; then the update-mode
// button comes round with source A's mode, and File > "Install update..." installs an update file.
TEST_F(ProgramEndToEnd, TheUpdateAtStartAsksInstallsAndTheUpdateControlsWork) {
    updatefixtures::TSigningKey key;
    ASSERT_TRUE(key.Valid());
    const fs::path served = temp.path / "served";
    const std::string carried = updatefixtures::ProgramFile(2, 0, "downloaded");
    updatefixtures::WritePackage(served / "valtiro.qu3", "valtiro", carried, temp.path / "scratch");
    const std::string package = ReadWholeFile(served / "valtiro.qu3");
    WriteWholeFile(served / "valtiro.qu3.sig", key.Sign(package));
    const std::string tile = "a new tile picture";
    WriteWholeFile(served / "fresh.jpg", tile);
    updatefixtures::SetTime(served / "fresh.jpg", 1700000000);
    const std::string listing = "valtiro.qu3;" + std::to_string(package.size()) + ";1700000000;;3\n" +
                                "Lib/Tiles/Fresh/fresh.jpg;" + std::to_string(tile.size()) + ";1700000000\n";
    testserver::TTestServer server(temp.path / "record",
                                   {"/eng/libmod.php=>mkdir;Lib/Tiles/Made", "/eng/scandir.php=>" + listing,
                                    "/eng/valtiro.qu3=>file:" + (served / "valtiro.qu3").string(),
                                    "/eng/valtiro.qu3.sig=>file:" + (served / "valtiro.qu3.sig").string(),
                                    "/eng/Lib/Tiles/Fresh/fresh.jpg=>file:" + (served / "fresh.jpg").string(),
                                    "/host/eng/scandir.php=>"});
    ASSERT_GT(server.Port(), 0);
    services::TServiceAddresses addresses;
    addresses.UpdateService = server.Address();
    addresses.UpdateFallback = server.Address() + "fallback/";
    addresses.TutorialService = server.Address() + "host/";
    services::SetServiceAddresses(addresses);
    WriteWholeFile(program / "conf.ini", "[Common]\nLanguage=1\nRecoverEnabled=0\n[Project]\nUpdateMode=3\n"
                                         "[Update]\nProgramKey=" +
                                             key.PublicBase64() + "\n");
    // A sub-folder of the demo catalogue with its preview picture.
    {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::green);
        fs::create_directories(program / "Lib/Tiles/Bath");
        ASSERT_TRUE(
            picture.save(QString::fromStdString((program / "Lib/Tiles/Bath/preview.jpg").string()), "JPG"));
    }
    // The update file of File > "Install update...": one picture below Lib/Tiles.
    const fs::path packed = temp.path / "packed", updateFile = temp.path / "update.dat";
    fs::create_directories(packed / "Lib/Tiles/Offline");
    WriteWholeFile(packed / "Lib/Tiles/Offline/offline.jpg", "an offline picture");
    {
        services::TLocalUpdater writer;
        writer.Tree->LocalRoot = packed.string() + "/";
        services::ScanLocal(writer.Tree, packed);
        foundation::TFileStream out(updateFile, foundation::TFileMode::Create);
        foundation::SaveClusterFile(out, &writer, services::ckUpdateFile, services::ctUpdateFile,
                                    foundation::ccZlib, true);
    }
    auto askedText = [this](int entry) {
        const std::string text(foundation::UIText(entry));
        std::vector<std::size_t> at;
        const auto all = answers.Questions();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].text == text) at.push_back(i);
        return at;
    };
    bool installed = false, cameRound = false, fileInstalled = false, hiddenWhileIdle = false,
         rescanned = false;
    std::vector<int> modes;
    std::vector<std::string> barFolders;
    std::string bathPreview;
    RunWith([&] {
        installed = WaitFor([&] { return !askedText(291).empty() && !askedText(204).empty(); });
        auto* button = form->findChild<app::TUpdateModeSwitchButton*>("UpdateModeSwitchButton");
        app::TUpdateServices* updates = app::UpdateServices();
        ASSERT_NE(button, nullptr);
        ASSERT_NE(updates, nullptr);
        // Edit > "Update progress" shows only while source A downloads.
        WaitFor([&] { return !updates->SourceA->IsDownloading(); });
        emit form->miEdit->aboutToShow();
        hiddenWhileIdle = !form->miUpdateIndicator->isVisible();
        const int start = updates->UpdateMode();
        for (int click = 0; click < 4; ++click) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            Settle();
            modes.push_back(updates->UpdateMode());
        }
        cameRound = updates->UpdateMode() == start;
        dialogAnswers.push_back(updateFile.string());
        const std::size_t mark = answers.Questions().size();
        form->miInstallUpdate->trigger();
        fileInstalled = WaitFor([&] {
            for (const auto& question : AskedSince(mark))
                if (question.text == foundation::UIText(348)) return true;
            return false;
        });
        // A file put into the program folder meanwhile is in source A's tree after "New project".
        WriteWholeFile(program / "Lib/Tiles/Fresh/later.jpg", "put there by hand");
        form->miNewClick();
        rescanned = WaitFor([&] {
            foundation::TVirtualDirectory* fresh = nullptr;
            foundation::TVirtualFile* later = nullptr;
            return updates->SourceA->FindDirectory("Lib\\Tiles\\Fresh", fresh) &&
                   fresh->FindFile("later.jpg", later);
        });
        // F5 in the tile catalogue: its folder bar lists source A's Lib\Tiles as it is now, the
        // demo's sub-folder with its preview, the folder the library command made and the one the
        // server listed.
        SwitchToTiling();
        app::TModDesign* design = Design();
        ASSERT_NE(design, nullptr);
        app::TTileCatalogPanel* panel = design->CatalogPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(ActivateForm());
        QTest::keyClick(panel->Box, Qt::Key_F5);
        Settle();
        if (ui::TDirectoryNaviItem* root = panel->Navibar->Item(0))
            for (int i = 0; i < root->count(); ++i) {
                barFolders.push_back(root->itemText(i).toStdString());
                if (barFolders.back() == "Bath" && root->EntryFolderInfo(i)->GetHasPreview())
                    bathPreview = root->EntryFolderInfo(i)->GetPreviewFilePath();
            }
    });
    services::SetServiceAddresses({});
    EXPECT_TRUE(installed) << ::testing::PrintToString(askedText(291));
    // The library commands ran before source A's listing was asked for.
    std::vector<std::string> paths;
    for (const auto& request : server.Requests())
        paths.push_back(request.Path);
    const auto libmod = std::find(paths.begin(), paths.end(), "/eng/libmod.php");
    const auto scandir = std::find(paths.begin(), paths.end(), "/eng/scandir.php");
    ASSERT_NE(libmod, paths.end());
    ASSERT_NE(scandir, paths.end());
    EXPECT_LT(libmod, scandir);
    EXPECT_TRUE(fs::is_directory(program / "Lib/Tiles/Made"));
    // The program question, then the signed program file and its message; the catalogue question
    // once at start, after the main window was told.
    ASSERT_FALSE(askedText(292).empty());
    ASSERT_FALSE(askedText(291).empty());
    EXPECT_LT(askedText(292).front(), askedText(291).front());
    EXPECT_EQ(askedText(203).size(), 1u);
    EXPECT_EQ(ReadWholeFile(program / "valtiro"), carried);
    EXPECT_EQ(ReadWholeFile(program / "Lib/Tiles/Fresh/fresh.jpg"), tile);
    // The server address was completed with the language folder and written back.
    const std::string ini = ReadWholeFile(program / "conf.ini");
    EXPECT_NE(ini.find("Server=" + server.Address() + "eng/"), std::string::npos) << ini;
    EXPECT_TRUE(hiddenWhileIdle);
    // Four clicks: 3 -> 0 -> 1 -> 2 -> 3, source A following.
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(cameRound);
    EXPECT_NE(ini.find("UpdateMode=3"), std::string::npos) << ini;
    EXPECT_TRUE(fileInstalled);
    EXPECT_EQ(ReadWholeFile(program / "Lib/Tiles/Offline/offline.jpg"), "an offline picture");
    EXPECT_TRUE(rescanned);
    EXPECT_THAT(barFolders, ::testing::IsSupersetOf({"Bath", "Fresh", "Made"}));
    EXPECT_EQ(fs::path(bathPreview), program / "Lib/Tiles/Bath/preview.jpg");
}

// A tutorial download that the server holds back: Edit > "Update progress" shows while it runs and
// shows the download monitor; quitting meanwhile ends the program (the quit's own time-out fails
// the test otherwise).
TEST_F(ProgramEndToEnd, UpdateProgressShowsWhileDownloadingAndQuitEndsTheDownload) {
    testserver::TTestServer server(
        temp.path / "record",
        {"/eng/libmod.php=>", "/eng/scandir.php=>Tutorials/long.wmv;12;1700000000\n",
         "/eng/Tutorials/long.wmv=>stall:120000:a long video", "/host/eng/scandir.php=>"});
    ASSERT_GT(server.Port(), 0);
    services::TServiceAddresses addresses;
    addresses.UpdateService = server.Address();
    addresses.TutorialService = server.Address() + "host/";
    services::SetServiceAddresses(addresses);
    WriteWholeFile(program / "conf.ini", "[Common]\nLanguage=1\nRecoverEnabled=0\n[Project]\nUpdateMode=2\n");
    bool downloading = false, shownWhileDownloading = false, monitorShown = false;
    RunWith([&] {
        app::TUpdateServices* updates = app::UpdateServices();
        ASSERT_NE(updates, nullptr);
        downloading = WaitFor([&] { return updates->SourceA->IsDownloading(); });
        emit form->miEdit->aboutToShow();
        shownWhileDownloading = form->miUpdateIndicator->isVisible();
        form->miUpdateIndicator->trigger();
        monitorShown = WaitFor([&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible() && dynamic_cast<ui::TDownloadMonitor*>(window)) return true;
            return false;
        });
        EXPECT_TRUE(Project() && Project()->TutorialsDownloading);
    });
    services::SetServiceAddresses({});
    EXPECT_TRUE(downloading);
    EXPECT_TRUE(shownWhileDownloading);
    EXPECT_TRUE(monitorShown);
    EXPECT_FALSE(fs::exists(program / "Tutorials/long.wmv"));
}

// A project saved while the print module shows a sheet with a wall's scheme and a snapshot opens
// into the print module unmodified: drawing its sheet changes nothing to save, and "New project"
// then asks nothing.
TEST_F(ProgramEndToEnd, AProjectSavedInThePrintModuleOpensUnmodified) {
    RunWith([this] {
        Start();
        if (HasFatalFailure()) return;
        SwitchToTiling();
        if (HasFatalFailure()) return;
        DragFirstTileOntoAWall();
        if (HasFatalFailure()) return;
        SwitchToPrint();
        if (HasFatalFailure()) return;
        Click(PrintPanel()->Button(foundation::cmNewSnapshot));
        std::string wall;
        for (const TChooserEntry& entry : ChooserEntries())
            if (entry.Path.rfind("Plan/Wall", 0) == 0 && wall.empty()) wall = entry.Path;
        ASSERT_FALSE(wall.empty()) << ::testing::PrintToString(ChooserTicks());
        ClickChooserEntry(wall, true);
        if (HasFatalFailure()) return;
        NextFrame();
        if (HasFatalFailure()) return;
        const fs::path file = projects / "in print.qdp";
        SaveProject(file);
        if (HasFatalFailure()) return;
        NewProject();
        if (HasFatalFailure()) return;

        OpenProject(file);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitFor([&] { return PrintModule() != nullptr; })) << "the print module is active";
        for (int frame = 0; frame < 3; ++frame) {
            NextFrame();
            if (HasFatalFailure()) return;
        }
        EXPECT_FALSE(Project()->IsModified()) << "the opened project has nothing to save";
        NewProject();
    });
}

} // namespace
