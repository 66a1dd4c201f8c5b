// The program's start with a stand-in project, for the tests that run the program as a process:
// the real program body, main window and toolbar; the project records what it is asked into a
// report file, and a few modes drive the window the way a user would.
//
// Environment: PROBE_REPORT (the report file, one "key=value" line per event), PROBE_MODE (quit,
// throw-create, menu-throw, and both with "-std" for a standard exception, menu-fatal, modified, wait),
// PROBE_ANSWERS (message box answers, comma-separated), PROBE_PROJECT ("real": the program's own project on
// the OpenGL view, needing a display). With the real project, mode "room-shape" clicks the L-shape cell of
// the room builder and waits to be killed; mode "room" reports the room's shape and ends.
#include "tests/app/ShellStandIns.h"

#include "app/project/Project.h"
#include "app/project/ProjectActions.h"
#include "app/project/ProjectWindow.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomBuilder.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProgramBody.h"

#include "foundation/BaseClass.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Commands.h"
#include "foundation/Exceptions.h"
#include "foundation/TextFile.h"
#include "platform/MessageBox.h"
#include "render/gl/GLContext.h"
#include "scene/ChildList.h"
#include "services/UserActionsLog.h"
#include "tiling/SimpleBox.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "ui/Multibox.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <stdexcept>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>

namespace {

// An unset variable and one set to nothing both come back as "", so callers test for emptiness
// only. The null check is needed because a std::string can't be built from a null pointer.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Appends one line and closes the file again at each call, so what was reported is already in the
// file if the process is killed or dies right after. Without PROBE_REPORT, or if the file can't be
// opened, the line is dropped silently.
void Report(const std::string& line) {
    std::string file = Env("PROBE_REPORT");
    if (file.empty()) return;
    if (std::FILE* f = std::fopen(file.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string Mode() {
    return Env("PROBE_MODE");
}

using apptest::Widgets;

// Answers message boxes from a fixed queue, so a run never waits for a person, and puts each box
// into the report.
class TReportingAnswerer : public platform::IMessageBoxAnswerer {
public:
    TReportingAnswerer() {
        // "6,,2" queues 6, then 2: empty words are skipped because std::stoi throws on them. It
        // throws on a word that doesn't start with a number too, so the list must hold numeric
        // button codes.
        std::stringstream list(Env("PROBE_ANSWERS"));
        for (std::string word; std::getline(list, word, ',');)
            if (!word.empty()) answers_.push_back(std::stoi(word));
    }
    int Answer(const std::string& text, const std::string& caption, unsigned flags) override {
        // Reported before an answer is chosen, so the box shows up whichever way it is answered.
        // The free text comes last, so a "|" inside it can't shift the flags field.
        Report("box=" + caption + "|" + std::to_string(flags) + "|" + text);
        // Once the queue is used up, further boxes get the default answer for their flags; a test
        // lists only the answers it cares about.
        if (answers_.empty()) return platform::DefaultMessageBoxAnswer(flags);
        int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

private:
    // The front is the answer for the next box; each box asked takes one away.
    std::deque<int> answers_;
};

// A project without content that serves the projects list, the main window and the toolbar through
// their interfaces and turns most calls into report lines. Drive finds it by casting form.Project;
// with the real project that cast gives null.
class TProbeProject : public foundation::TBaseObject,
                      public app::IListedProject,
                      public app::IMainFormProject,
                      public app::IProjectActionsTarget,
                      public apptest::TPartlessProjectSeam<TProbeProject> {
public:
    // Starts true only if PROBE_MODIFIED is exactly "1". Mode "modified" clears it during the run,
    // after which MayClose agrees without a question.
    bool Modified = Env("PROBE_MODIFIED") == "1";

    // IListedProject
    bool MayClose() override {
        // An unmodified project asks nothing, so it leaves neither a box nor a close-question line
        // in the report.
        if (!Modified) return true;
        int answer = services::LoggedMessageBox(0, "Save the changes?", "Valtiro WEB",
                                                platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
        Report("close-question=" + std::to_string(answer));
        // Yes and No both allow the close; only Cancel refuses it. Yes saves nothing here, so no
        // save action is reported for it.
        return answer != platform::IDCANCEL;
    }
    void ShutDownController() override { Report("shutdown"); }
    void RefreshDownloadMonitors() override {}
    bool InstallUpdateFromFile() override { return false; }
    void ReleasedByList() override { Report("released"); }
    void KeepUnsavedWork() override { Report("keep-unsaved"); }

    // IMainFormProject
    void PostViewMessage(unsigned message) override {
        // Written before any injected throw, so the report proves the message arrived even when
        // the call ends in an exception. The throws are tied to wmOpenProject; other messages in
        // the same run are merely reported.
        Report("post=" + std::to_string(message));
        if (message == app::wmOpenProject && Mode() == "menu-throw")
            throw foundation::Exception("Injected failure of a menu command");
        if (message == app::wmOpenProject && Mode() == "menu-throw-std")
            throw std::out_of_range("Injected failure of a menu command");
        if (message == app::wmOpenProject && Mode() == "menu-fatal")
            throw foundation::EFatal("Injected fatal failure of a menu command");
    }
    std::intptr_t SendViewMessage(unsigned message) override {
        Report("send=" + std::to_string(message));
        return 1;
    }
    bool OpenProjectFile(const std::string& fileName) override {
        Report("open=" + fileName);
        return true;
    }
    bool IsHotKey(int, Qt::KeyboardModifiers) override { return false; }

    // IProjectActionsTarget
    bool Open() override { return Note("open"); }
    bool Save() override { return Note("save"); }
    bool UndoAction() override { return Note("undo"); }
    bool RedoAction() override { return Note("redo"); }
    bool Compute() override { return Note("compute"); }
    bool MakeSnapshot() override { return Note("snapshot"); }
    bool OpenSnapshotFolder() override { return Note("snapshot-folder"); }
    void ExecuteProjectCommand(foundation::TCommandCode code,
                               foundation::TCommandParamsBase* params) override {
        // The cast gives null for null params and for params of another class. The name after the
        // colon is then empty, as in "command=12:", and the same holds for a switch without a
        // module class.
        auto* p = dynamic_cast<foundation::TSwitchModuleParams*>(params);
        Report("command=" + std::to_string(code) + ":" +
               (p && p->ModuleClass ? p->ModuleClass->ClassName() : std::string()));
    }

private:
    // Returns true so that each toolbar action counts as done to its caller.
    bool Note(const std::string& what) {
        Report("action=" + what);
        return true;
    }
};

// The project window with its toolbar, as the project makes them at its first device creation.
void BuildToolbar(app::TValtiroWebMainForm& form, TProbeProject* project) {
    // The popup callback keeps a reference to the form, so the form must outlive the toolbar.
    apptest::BuildProjectToolbar(form, project, [&form](const QPoint& at) { form.PopupMainMenu(at); });
}

void ReportWindow(app::TValtiroWebMainForm& form) {
    Report("title=" + form.windowTitle().toStdString());
    Report("maximized=" + std::to_string(form.isMaximized() ? 1 : 0));
    Report("geometry=" + std::to_string(form.x()) + "," + std::to_string(form.y()) + "," +
           std::to_string(form.width()) + "x" + std::to_string(form.height()));
    // Goes one level deep: each entry of the menu bar, then the items of its submenu without the
    // separators.
    for (QAction* action : form.MainMenu1->actions()) {
        Report("menu=" + action->objectName().toStdString() + "|" + action->text().toStdString());
        if (QMenu* sub = action->menu())
            for (QAction* item : sub->actions())
                if (!item->isSeparator())
                    Report("menu=" + item->objectName().toStdString() + "|" + item->text().toStdString());
    }
    for (QAction* unit : form.miUnits->actions())
        Report("unit=" + unit->objectName().toStdString() + "|" + std::to_string(unit->isChecked() ? 1 : 0));
    for (auto* button : Widgets<ui::TCustomStyleButton>(form)) {
        // Other styled buttons of the window are passed over; only direct children of the action
        // panel count. The x position lets a test check the order of the buttons.
        if (button->parentWidget() && button->parentWidget()->objectName() == "TProjectActionPanel")
            Report("tool=" + button->objectName().toStdString() + "|" + button->toolTip().toStdString() +
                   "|" + std::to_string(button->x()) + "|" + std::to_string(button->isEnabled() ? 1 : 0));
    }
    for (auto* button : Widgets<app::TModuleSwitchButton>(form))
        Report("module=" + button->objectName().toStdString() + "|" + button->Caption().toStdString() + "|" +
               std::to_string(button->isEnabled() ? 1 : 0));
    // Null for the probe project, so these lines appear only in a run with the real one.
    if (auto* real = dynamic_cast<app::TProject*>(form.Project)) {
        Report("project=" + real->ClassName());
        Report("file=" + real->FileName);
        if (real->Controller()) Report("caption=" + real->Controller()->GetWindowCaption());
        Report("modules=" + std::to_string(Widgets<app::TModuleSwitchButton>(form).size()));
    }
    // Taken in whatever mode is running, as soon as PROBE_SCREENSHOT is set. Mode "screenshot"
    // later overwrites the same file with a second picture.
    if (std::string shot = Env("PROBE_SCREENSHOT"); !shot.empty())
        form.grab().save(QString::fromStdString(shot));
}

// The shape class of each room of the real project's room layout.
void ReportRooms(app::TValtiroWebMainForm& form) {
    auto* real = dynamic_cast<app::TProject*>(form.Project);
    app::TLayout* layout = real ? real->RoomLayout() : nullptr;
    // Both loops test the layout in their condition, so a missing project or layout reports no
    // rooms instead of failing. Children that aren't simple boxes are skipped in both, so the n-th
    // room line and the n-th height line belong to the same box.
    for (int i = 0; layout && i < layout->Children()->Count; ++i)
        if (auto* box = dynamic_cast<tiling::TSimpleBox*>(layout->Children()->SceneItem(i))) {
            const foundation::TBaseClass* shape = tiling::ShapeClass(box->Shape);
            Report("room=" + (shape ? shape->ClassName() : std::string("-")));
        }
    for (int i = 0; layout && i < layout->Children()->Count; ++i)
        if (auto* box = dynamic_cast<tiling::TSimpleBox*>(layout->Children()->SceneItem(i))) {
            // A stream prints 2.9 as "2.9", where std::to_string would give "2.900000".
            std::ostringstream height;
            height << box->Height->GetValue();
            Report("height=" + height.str());
        }
    // What the room builder's panel shows: the chosen shape and every dimension field.
    auto* builder = real && real->Controller()
                        ? dynamic_cast<app::TRoomBuilder*>(real->Controller()->ActiveModule)
                        : nullptr;
    if (builder && builder->Panel) {
        Report("grid=" + std::to_string(builder->Panel->ShapeGrid->GetItemIndex()));
        std::vector<std::string> fields;
        for (QLineEdit* edit : builder->Panel->findChildren<QLineEdit*>())
            if (edit->objectName().startsWith("D_"))
                fields.push_back("field=" + edit->objectName().toStdString() + "=" +
                                 edit->text().toStdString());
        // findChildren follows the widget tree; sorting makes the report independent of how the
        // panel is built.
        std::sort(fields.begin(), fields.end());
        for (const std::string& field : fields)
            Report(field);
    }
    if (real) Report("modified=" + std::to_string(real->IsModified() ? 1 : 0));
    // Counts the steps after the current one: with Count 3, a CurrentIndex of 2 gives 0 and a
    // CurrentIndex of 1 gives 1.
    if (real && real->Controller() && real->Controller()->Journal)
        Report("redo=" + std::to_string(real->Controller()->Journal->Count - 1 -
                                        real->Controller()->Journal->CurrentIndex));
}

// The real project's tree (classes, IDs and names, one line an object) into PROBE_DUMP.
void DumpProject(app::TValtiroWebMainForm& form) {
    auto* real = dynamic_cast<app::TProject*>(form.Project);
    if (!real || Env("PROBE_DUMP").empty()) return;
    {
        // The inner block destroys the writer before "dumped" is reported, so a test that waits
        // for that line doesn't read a file still being written.
        foundation::TTextFile writer(Env("PROBE_DUMP"), foundation::TTextFile::fmCreate);
        real->Dump(&writer, "");
    }
    Report("dumped");
}

// The room builder's height command, as its field sends it once edited: one step.
void SetRoomHeight(app::TValtiroWebMainForm& form, double value) {
    auto* real = dynamic_cast<app::TProject*>(form.Project);
    auto* builder = real && real->Controller()
                        ? dynamic_cast<app::TRoomBuilder*>(real->Controller()->ActiveModule)
                        : nullptr;
    // Nothing is sent or reported unless the room builder is the active module; a test notices
    // this only by the unchanged height lines.
    if (!builder) return;
    foundation::TBoxShapeParams height;
    height.SetNewValue(&value, sizeof value);
    height.Status = 2;
    builder->ExecuteCommand(foundation::cmBoxHeight, &height);
}

// The L-shape cell of the room builder chosen, then the height 2.9 m (the step a recovery keeps
// to redo).
void MakeLShape(app::TValtiroWebMainForm& form) {
    auto* real = dynamic_cast<app::TProject*>(form.Project);
    auto* builder = real && real->Controller()
                        ? dynamic_cast<app::TRoomBuilder*>(real->Controller()->ActiveModule)
                        : nullptr;
    // The grid's selection event, as a click on the cell fires it.
    if (builder && builder->Panel && builder->Panel->ShapeGrid) builder->Panel->ShapeGrid->SetItemIndex(1);
    // Sent after the shape so that the height is the newest step and a single undo would take back
    // the height alone.
    SetRoomHeight(form, 2.9);
}

// Runs the step from the event loop, so even a delay of 0 waits until the caller has returned.
// With qApp as the context, a step still pending when the application object is destroyed is
// dropped.
void Later(int ms, std::function<void()> step) {
    QTimer::singleShot(ms, qApp, std::move(step));
}

// Reports the window, then schedules the steps of the chosen mode and returns. The steps hold the
// form by reference and run later, so it must live as long as the loop. An unknown mode schedules
// nothing but the watchdog.
void Drive(app::TValtiroWebMainForm& form) {
    auto* project = dynamic_cast<TProbeProject*>(form.Project);
    // Has to come before ReportWindow, or the probe project's buttons would be missing from the
    // report.
    if (project) BuildToolbar(form, project);
    ReportWindow(form);
    Report("shown");
    std::string mode = Mode();
    // Nothing may keep a test waiting for ever.
    Later(20000, [] {
        // This also ends the modes that wait to be killed, after 20 seconds. Code 3 and this line
        // tell it apart from the exits with 0 below.
        Report("watchdog");
        QCoreApplication::exit(3);
    });
    if (mode == "quit") {
        Later(0, [&form] { form.miExit->trigger(); });
    } else if (mode == "menu-throw" || mode == "menu-throw-std" || mode == "menu-fatal") {
        Later(0, [&form] { form.miOpen->trigger(); });
        Later(100, [&form] {
            // Reached only if the event loop survived the exception thrown from the Open command
            // 100 ms earlier.
            Report("alive");
            form.miExit->trigger();
        });
    } else if (mode == "modified") {
        // Separate timers give New and the first Exit a turn of the loop each, with the project
        // still modified if PROBE_MODIFIED was set. "alive" then shows that the Exit at 50 ms
        // didn't end the run, and the last Exit comes with the flag cleared.
        Later(0, [&form] { form.miNew->trigger(); });
        Later(50, [&form] { form.miExit->trigger(); });
        Later(100, [&form, project] {
            Report("alive");
            if (project) project->Modified = false;
            form.miExit->trigger();
        });
    } else if (mode == "toolbar") {
        Later(0, [&form] {
            for (auto* button : Widgets<app::TActionButton>(form))
                if (button->objectName() == "Action0") button->Click();
            auto updates = Widgets<app::TUpdateModeSwitchButton>(form);
            // Without such a button the pointer stays null and the loop below doesn't run, so no
            // mode lines are written. Otherwise four clicks give four lines, each with the mode
            // after that click.
            app::TUpdateModeSwitchButton* update = updates.empty() ? nullptr : updates.front();
            for (int i = 0; i < 4 && update; ++i) {
                update->Click();
                Report("mode=" + std::to_string(update->Mode()));
            }
            form.miExit->trigger();
        });
    } else if (mode == "screenshot") {
        // The half second lets the window handle its pending events and paint before it is
        // grabbed.
        Later(500, [&form] {
            form.grab().save(QString::fromStdString(Env("PROBE_SCREENSHOT")));
            form.miExit->trigger();
        });
    } else if (mode == "room-shape") {
        Later(0, [&form] {
            MakeLShape(form);
            ReportRooms(form);
            // Comes last, so a test that kills the process on seeing it already has the room lines
            // in the report.
            Report("changed");
        });
    } else if (mode == "room-shape-save") {
        // The L shape, 2.9 m high, saved to PROBE_FILE.
        Later(0, [&form] {
            MakeLShape(form);
            auto* real = dynamic_cast<app::TProject*>(form.Project);
            // The run ends with code 0 whether or not the save succeeded; only the "saved" line
            // tells. Leaving the loop directly also avoids the Exit command and its way of
            // closing.
            if (real && real->SaveToFile(Env("PROBE_FILE"))) Report("saved");
            QCoreApplication::exit(0);
        });
    } else if (mode == "open-edit") {
        // PROBE_FILE opened (its tree dumped), then two height edits, each a step; then it waits
        // to be killed.
        Later(0, [&form] {
            auto* real = dynamic_cast<app::TProject*>(form.Project);
            if (real && real->OpenProjectFile(Env("PROBE_FILE"))) Report("opened");
            // Rooms and dump are taken before the edits, so they describe the project as opened.
            // After the two edits the heights are reported again, with 2.5 sent last and 2.7 a
            // step behind it.
            ReportRooms(form);
            DumpProject(form);
            SetRoomHeight(form, 2.7);
            SetRoomHeight(form, 2.5);
            ReportRooms(form);
            Report("changed");
        });
    } else if (mode == "room-undo") {
        // The rooms as the start left them, then as every step undone leaves them (dumped).
        Later(0, [&form] {
            ReportRooms(form);
            auto* real = dynamic_cast<app::TProject*>(form.Project);
            // Undo's result drives the loop: it stops at the first call that returns false, when
            // no step is left to undo.
            if (real && real->Controller() && real->Controller()->Journal)
                while (real->Controller()->Journal->Undo()) {}
            Report("undone");
            ReportRooms(form);
            DumpProject(form);
            QCoreApplication::exit(0);
        });
    } else if (mode == "room") {
        Later(0, [&form] {
            ReportRooms(form);
            QCoreApplication::exit(0);
        });
    } else if (mode == "wait") {
        Report("ready");
    }
}

} // namespace

int main(int argc, char** argv) {
    foundation::RegisterBaseClasses<TProbeProject>();
    // Declared before the options and kept in main, because the options hold only its address
    // while the program runs.
    TReportingAnswerer answerer;
    app::TProgramOptions options;
    // The real project leaves ProjectClass at its default and needs context sharing, which is
    // requested before RunProgram starts the application.
    if (Env("PROBE_PROJECT") == "real")
        render::gl::EnableContextSharing();
    else
        options.ProjectClass = &foundation::ClassOf<TProbeProject>();
    options.Answerer = &answerer;
    options.InstallRenderBackEnd = &render::gl::InstallGLBackEnd;
    // Throws out of the callback itself, to show how the program handles a failure while its main
    // window is being made.
    options.OnMainFormCreated = [](app::TValtiroWebMainForm&) {
        if (Mode() == "throw-create") throw foundation::Exception("Injected failure of the main window");
        if (Mode() == "throw-create-std") throw std::length_error("Injected failure of the main window");
    };
    options.OnFirstShown = [](app::TValtiroWebMainForm& form) { Drive(form); };
    options.OnLoopEnded = [] { Report("loop-ended"); };
    int code = app::RunProgram(argc, argv, options);
    // Written only if RunProgram returns, so a report without this line belongs to a process that
    // was killed or ended some other way.
    Report("exit=" + std::to_string(code));
    return code;
}
