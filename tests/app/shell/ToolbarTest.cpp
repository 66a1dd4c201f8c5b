// The toolbar in a real project window and the main window's core, in the test process: the
// action buttons and what they run, the update-mode button and its menu, the view buttons, the
// module switch buttons, and the main window's messages, keys, units and close question.
#include "ShellStandIns.h"

#include "app/project/ProjectActions.h"
#include "app/project/ProjectFiles.h"
#include "app/project/ProjectHistory.h"
#include "app/project/ProjectSettings.h"
#include "app/project/ProjectWindow.h"
#include "app/project/Projects.h"
#include "app/shell/MainForm.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/Exceptions.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {
namespace fs = std::filesystem;

std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

// The project as the toolbar and the main window see it.
class TToolbarProject : public foundation::TBaseObject,
                        public app::IListedProject,
                        public app::IMainFormProject,
                        public app::IProjectActionsTarget,
                        public apptest::TPartlessProjectSeam<TToolbarProject> {
public:
    // Both switches are static, so they hold for whichever project object the form makes, and they
    // keep their value after a test ends. SetUp puts them back to these defaults each time.
    static inline bool MayCloseAnswer = true;
    static inline bool ThrowOnSave = false;

    // The question is noted before the answer is given, so a refused close leaves "close?" in the
    // journal with nothing after it.
    bool MayClose() override {
        Journal().push_back("close?");
        return MayCloseAnswer;
    }
    void ShutDownController() override {}
    void RefreshDownloadMonitors() override {}
    bool InstallUpdateFromFile() override { return false; }
    void ReleasedByList() override {}

    // Posted and sent messages get different words, with the number in decimal: a posted 1129
    // reads "post 1129", a sent 1136 reads "send 1136".
    void PostViewMessage(unsigned message) override {
        Journal().push_back("post " + std::to_string(message));
    }
    std::intptr_t SendViewMessage(unsigned message) override {
        Journal().push_back("send " + std::to_string(message));
        return 1;
    }
    bool OpenProjectFile(const std::string& fileName) override {
        Journal().push_back("open " + fileName);
        return true;
    }
    // Only the key counts; the modifiers are ignored, so H and Shift+H are both hot keys and every
    // other key is not.
    bool IsHotKey(int key, Qt::KeyboardModifiers) override { return key == Qt::Key_H; }

    bool Open() override { return Note("Open"); }
    // The exception leaves before Note is reached, so a failed save adds no "Save" line to the
    // journal.
    bool Save() override {
        if (ThrowOnSave) throw foundation::Exception("The disk is full");
        return Note("Save");
    }
    bool UndoAction() override { return Note("Undo"); }
    bool RedoAction() override { return Note("Redo"); }
    bool Compute() override { return Note("Compute"); }
    bool MakeSnapshot() override { return Note("Snapshot"); }
    bool OpenSnapshotFolder() override { return Note("SnapshotFolder"); }
    // The cast gives null for missing or foreign parameters, and the line then ends after the
    // number and a space. With switch parameters the class name follows, as in "command 55
    // TToolbarProject".
    void ExecuteProjectCommand(foundation::TCommandCode code,
                               foundation::TCommandParamsBase* params) override {
        auto* p = dynamic_cast<foundation::TSwitchModuleParams*>(params);
        Journal().push_back("command " + std::to_string(code) + " " +
                            (p && p->ModuleClass ? p->ModuleClass->ClassName() : std::string()));
    }

private:
    // The constant true makes each noted operation report success to the action that ran it.
    bool Note(const std::string& what) {
        Journal().push_back(what);
        return true;
    }
};

using apptest::Widgets;

// Gives the first widget of type T under the root with this object name, or null when there is
// none. The callers click the result directly, so a button renamed in the program must be renamed
// in these tests as well.
template <class T>
T* Named(QWidget& root, const char* name) {
    for (T* widget : Widgets<T>(root))
        if (widget->objectName() == QLatin1String(name)) return widget;
    return nullptr;
}

// The raw pointers below are not deleted by the fixture: TearDown destroys only the form, and they
// must not be used after that.
class Toolbar : public ::testing::Test {
protected:
    TempFolder temp;
    std::unique_ptr<app::TValtiroWebMainForm> form;
    app::TProjectWindow* window = nullptr;
    app::TProjectActions* actions = nullptr;
    app::TUpdateModeSwitchButton* update = nullptr;
    TToolbarProject* project = nullptr;

    void SetUp() override {
        // The registry outlives a test while SetUp runs before each one, so the class is
        // registered only when it is not there yet.
        if (!foundation::BaseClassRegistry().TryFind("TToolbarProject"))
            foundation::RegisterBaseClasses<TToolbarProject>();
        Journal().clear();
        TToolbarProject::MayCloseAnswer = true;
        TToolbarProject::ThrowOnSave = false;
        // Language 1 is English; the captions and hints compared in the tests depend on it.
        foundation::SetLanguageIndex(1);
        platform::OverrideProgramFolder(temp.path);
        // The settings reach the form through this file, so the program folder is redirected and
        // the file written before the form is made. Units=1 is why the unit item at index 1 is
        // found checked, and UpdateMode=2 is the mode the update button starts with.
        WriteWholeFile(temp.path / "conf.ini", "[Common]\nLanguage=1\nUnits=1\n[Project]\nUpdateMode=2\n");
        form = std::make_unique<app::TValtiroWebMainForm>();
        // The class has to be set between construction and show(), because the first show creates
        // the project from it.
        form->ProjectsList->ProjectClass = &foundation::ClassOf<TToolbarProject>();
        form->show();
        project = dynamic_cast<TToolbarProject*>(form->Project);
        ASSERT_NE(project, nullptr) << "the first show made the project";
        // The callback replaces the real main menu: a click on the main menu button only leaves
        // "main menu" in the journal.
        const apptest::TProjectToolbar toolbar = apptest::BuildProjectToolbar(
            *form, project, [](const QPoint&) { Journal().push_back("main menu"); });
        window = toolbar.Window;
        actions = toolbar.Actions;
        update = toolbar.Update;
        // Events queued while the window was built are run here, so that whatever they write is
        // removed by the clear below and does not turn up in a test.
        QApplication::processEvents();
        Journal().clear();
    }
    // The form goes first, while the program folder still points to the temporary one; only then
    // are the folder and the language put back for other tests.
    void TearDown() override {
        form.reset();
        platform::OverrideProgramFolder({});
        foundation::SetLanguageIndex(0);
    }
};

TEST_F(Toolbar, ActionButtonsRunTheirActionsInOrder) {
    auto* panel = window->Menu->ActionPanel;
    std::vector<std::string> names;
    // The names are taken in the panel's own order, which is not numeric: Action10 comes first and
    // the update button last.
    for (QWidget* control : panel->Controls())
        names.push_back(control->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"Action10", "Action0", "Action1", "Action2", "Action4",
                                               "Action5", "Action7", "Action9", "UpdateModeSwitchButton"}));
    EXPECT_EQ(panel->width(), 270);
    // Action0 is left out because it asks the close question, and Action9 because it needs its
    // popup checked too. The other six are clicked in panel order, so the journal lines match the
    // names one by one: Action10 gives "main menu", Action1 "Open", Action2 "Save", Action4
    // "Undo", Action5 "Redo" and Action7 "Compute".
    for (const char* name : {"Action10", "Action1", "Action2", "Action4", "Action5", "Action7"})
        Named<app::TActionButton>(*panel, name)->Click();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"main menu", "Open", "Save", "Undo", "Redo", "Compute"}));
    // The snapshot action runs the project's snapshot; its popup item, named after its image, opens
    // the folder.
    auto* snapshot = Named<app::TActionButton>(*panel, "Action9");
    // Checked before the click, so that a missing "Snapshot" line cannot be put down to a disabled
    // button.
    ASSERT_TRUE(snapshot->isEnabled());
    snapshot->Click();
    EXPECT_EQ(Journal().back(), "Snapshot");
    actions->FindAction(9)->PopupMenu()->actions().at(0)->trigger();
    EXPECT_EQ(Journal().back(), "SnapshotFolder");
    ASSERT_NE(actions->FindAction(9)->PopupMenu(), nullptr);
    EXPECT_EQ(actions->FindAction(9)->PopupMenu()->actions().at(0)->objectName(), "Action9");
    EXPECT_EQ(actions->FindAction(9)->PopupMenu()->actions().at(0)->text(), "Open snapshot folder");
    // Action numbers have gaps: there is no action 3, and the lookup gives null for it.
    EXPECT_EQ(actions->FindAction(3), nullptr);
    EXPECT_EQ(window->Actions, actions);
}

TEST_F(Toolbar, TheNewActionAsksTheMainWindowWhichKeepsAProjectWhoseCloseQuestionIsCancelled) {
    TToolbarProject::MayCloseAnswer = false;
    Named<app::TActionButton>(*window, "Action0")->Click();
    // A cancelled close question ends the operation: no "send 1136" follows.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"close?"}));
    // LastResult tells that the main window handled the request, not that the project was
    // replaced, so it is true even after a cancel.
    EXPECT_TRUE(actions->FindAction(0)->LastResult); // the main window answered 1
    TToolbarProject::MayCloseAnswer = true;
    Journal().clear();
    // The menu item takes the same way as the button. With the question answered yes, message 1136
    // is sent to the view after it, and sent rather than posted.
    form->miNew->trigger();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"close?", "send 1136"}));
}

TEST_F(Toolbar, AnErrorOfAnActionIsShownAndTheActionAnswersFalse) {
    platform::TScriptedAnswerer answerer;
    // From here to the end of the test, message boxes go to the answerer, which records them
    // instead of stopping the run.
    platform::ScopedMessageBoxAnswerer scope(answerer);
    TToolbarProject::ThrowOnSave = true;
    Named<app::TActionButton>(*window, "Action2")->Click();
    ASSERT_EQ(answerer.Questions().size(), 1u);
    EXPECT_EQ(answerer.Questions()[0].caption, "ValtiroWeb");
    // 16 is the error icon with a single OK button. The text is that of the exception, unchanged.
    EXPECT_EQ(answerer.Questions()[0].flags, 16u);
    EXPECT_EQ(answerer.Questions()[0].text, "The disk is full");
    EXPECT_FALSE(actions->FindAction(2)->LastResult);
}

TEST_F(Toolbar, TheUpdateModeComesRoundAndItsMenuChoosesOne) {
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->Mode(), 2); // read from [Project] UpdateMode
    EXPECT_EQ(update->toolTip(), "Update mode: auto");
    std::vector<int> modes;
    // Four clicks make one full round of the modes: from 2 to 3, then back over 0 and 1 to 2.
    for (int i = 0; i < 4; ++i) {
        update->Click();
        modes.push_back(update->Mode());
    }
    EXPECT_EQ(modes, (std::vector<int>{3, 0, 1, 2}));
    // The stored setting is back at 2 with the button. That it follows the button to another value
    // is checked with mode 3 at the end of the test.
    EXPECT_EQ(form->ProjectsList->Settings->UpdateMode(), 2);

    // An item's place in the menu is the mode it sets: item 0 disables updates and item 3 sets
    // mode 3.
    QAction* onStart = update->Menu()->actions().at(3);
    EXPECT_EQ(onStart->objectName(), "UpdateMenu3");
    EXPECT_EQ(onStart->text(), "On program start");
    update->Menu()->actions().at(0)->trigger();
    EXPECT_EQ(update->toolTip(), "Update mode: disabled");
    onStart->trigger();
    EXPECT_EQ(update->Mode(), 3);
    EXPECT_TRUE(onStart->isChecked());
    // The menu marks one mode at a time; choosing item 3 takes the mark off item 0, which was
    // chosen just before.
    EXPECT_FALSE(update->Menu()->actions().at(0)->isChecked());
    EXPECT_EQ(update->toolTip(), "Update mode: on program start");
    // The automatic-update glyph.
    EXPECT_EQ(update->GetGlyph(), app::GlyphOnMagenta(app::LargeGlyphList(), 20));
    // In mode 3 the button takes image 20 for its normal state and the next one, 21, for the hot
    // state.
    EXPECT_EQ(update->GetHotGlyph(), app::GlyphOnMagenta(app::LargeGlyphList(), 21));
    EXPECT_EQ(form->ProjectsList->Settings->UpdateMode(), 3);
}

TEST_F(Toolbar, ViewButtonsSendTheirPresetsAndTheTopButtonToggles) {
    auto* views = window->Menu->Views;
    // The first object found under the view panel must be the button holder; the cast gives null
    // if another child comes before it, and the assertion then stops the test.
    auto* buttons = dynamic_cast<app::TProjectViewButtons*>(views->findChild<QObject*>());
    ASSERT_NE(buttons, nullptr);
    std::vector<int> presets;
    // The test's own callback takes the presets, so a click is seen as a number and no real view
    // is needed.
    buttons->OnSetView = [&](int preset) { presets.push_back(preset); };
    EXPECT_EQ(buttons->ViewButton(0)->toolTip(), "View top / bottom");
    EXPECT_EQ(buttons->ViewButton(4)->toolTip(), "View left");
    // The buttons stand 31 pixels apart: view button 2 starts at 62, and the snapshot button
    // follows the five view buttons at 155.
    EXPECT_EQ(buttons->ViewButton(2)->x(), 2 * 31);
    EXPECT_EQ(buttons->SnapshotButton()->x(), 5 * 31);
    buttons->ViewButton(2)->Click();
    EXPECT_TRUE(buttons->ViewButton(2)->Down());
    // Button 0 sends one of two presets, depending on its state before the click: held down it
    // sends 0, released it sends -1. SetDown itself calls nothing, since only three presets arrive
    // for the three clicks.
    buttons->ViewButton(0)->SetDown(true);
    buttons->ViewButton(0)->Click();
    buttons->ViewButton(0)->SetDown(false);
    buttons->ViewButton(0)->Click();
    EXPECT_EQ(presets, (std::vector<int>{2, 0, -1}));
}

TEST_F(Toolbar, ModuleButtonsAreOffWhileTheirClassIsUnknownAndSendTheSwitchCommand) {
    auto buttons = Widgets<app::TModuleSwitchButton>(*window->Menu->SwitchPanel);
    ASSERT_EQ(buttons.size(), 5u);
    std::vector<std::string> captions;
    for (auto* b : buttons) {
        captions.push_back(b->objectName().toStdString() + " " + b->Caption().toStdString());
        // Compared with the registry and not with a fixed value, so the check holds whichever of
        // the module classes this test program has registered.
        EXPECT_EQ(b->isEnabled(), foundation::BaseClassRegistry().TryFind(b->ModuleClass()) != nullptr)
            << b->ModuleClass();
        // Whole-number division: each of the five buttons gets a fifth of the panel, and a
        // remainder of up to four pixels is left over.
        EXPECT_EQ(b->width(), window->Menu->SwitchPanel->width() / 5);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"TRoomBuilder Floor plan", "TModDesign Tiling",
                                                  "TModObjectCatalog Installation of objects",
                                                  "TModView View", "TModPrint Print"}));
    // A registered class turns its button on; a click sends command 55 with the class.
    buttons[1]->SetModuleClass("TToolbarProject");
    // The enabled state is worked out again when the class name is set. The project's class serves
    // here only because it is known to be registered.
    EXPECT_TRUE(buttons[1]->isEnabled());
    buttons[1]->Click();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"command 55 TToolbarProject"}));
    // The button is looked up by class name, so the name set above is the one that finds it.
    app::PressModuleButton(window->Menu->SwitchPanel, "TToolbarProject");
    EXPECT_TRUE(buttons[1]->Down());
}

TEST_F(Toolbar, TheMainWindowTakesItsMessagesKeysAndUnits) {
    EXPECT_EQ(form->windowTitle(), "Valtiro WEB");
    // A first parameter of 1 freezes painting in the form and in the project window together, and
    // 0 releases both. A freeze without its release would leave the window without repaints.
    EXPECT_EQ(form->Send(app::wmModuleSwitching, 1, 0), 1);
    EXPECT_TRUE(form->PaintFrozen);
    EXPECT_FALSE(form->updatesEnabled());
    EXPECT_TRUE(window->RedrawLocked());
    EXPECT_EQ(form->Send(app::wmModuleSwitching, 0, 0), 1);
    EXPECT_TRUE(form->updatesEnabled());
    EXPECT_FALSE(window->RedrawLocked());

    // The menu posts to the view window.
    for (QAction* item :
         {form->miOpen, form->miSave, form->miSaveAs, form->miUndo, form->miRedo, form->miShowHideMeshes})
        item->trigger();
    // The six items are triggered in the order listed, and each posts exactly one message: miOpen
    // gives 1129 and miShowHideMeshes, the last, gives 1145.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"post 1129", "post 1130", "post 1131", "post 1132",
                                                   "post 1133", "post 1145"}));
    // Shift+H posts the same 1145 as the item triggered last, so the old line must go before the
    // key is tried.
    Journal().clear();

    // Shift+H hides objects even in an edit, and the key goes on.
    auto* edit = new QLineEdit(window->ClientPanel);
    // The event is sent straight to the edit and not to the form, so the journal line proves that
    // the main window also sees keys meant for a child control.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_H, Qt::ShiftModifier, "H");
    QApplication::sendEvent(edit, &key);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"post 1145"}));
    EXPECT_EQ(edit->text(), "H");

    // Units: seven radio items, the stored one checked; a click sets the unit.
    ASSERT_EQ(form->miUnits->actions().size(), 7);
    // An item's index is the unit number: Units=1 in the settings file checks item 1, and item 4,
    // inches, stores unit 4.
    EXPECT_TRUE(form->miUnits->actions().at(1)->isChecked());
    EXPECT_EQ(form->miUnits->actions().at(4)->text(), "Inches");
    form->miUnits->actions().at(4)->trigger();
    EXPECT_EQ(form->ProjectsList->Settings->Units->LengthUnit(), 4);
    EXPECT_FALSE(form->miUnits->actions().at(1)->isChecked());

    // Closing asks every project.
    TToolbarProject::MayCloseAnswer = false;
    // A Qt event starts out accepted, so finding it not accepted means the form itself refused the
    // close.
    QCloseEvent refused;
    QApplication::sendEvent(form.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    TToolbarProject::MayCloseAnswer = true;
    QCloseEvent allowed;
    QApplication::sendEvent(form.get(), &allowed);
    EXPECT_TRUE(allowed.isAccepted());
}

// The check mark of a unit item, as the window's menus draw it, shows no magenta background,
// selected or not.
TEST_F(Toolbar, TheMenusCheckMarkStandsOnTheItemsOwnColour) {
    ASSERT_FALSE(form->miUnits->actions().isEmpty());
    for (bool selected : {false, true}) {
        // The picture starts black, so any magenta pixel found later was put there by the drawing.
        QImage shot(200, 24, QImage::Format_RGB32);
        shot.fill(Qt::black);
        QPainter painter(&shot);
        QStyleOptionMenuItem option;
        // Palette, font and state are taken from the real menu. The fields set after it describe a
        // checked radio item, the kind the unit items are.
        option.initFrom(form->miUnits);
        option.rect = shot.rect();
        option.text = QStringLiteral("Inches");
        option.menuItemType = QStyleOptionMenuItem::Normal;
        option.checkType = QStyleOptionMenuItem::Exclusive;
        option.checked = true;
        if (selected) option.state |= QStyle::State_Selected;
        // Drawn through the menu's own style, so the result is what the form's menus show and not
        // what Qt's default style would draw.
        form->miUnits->style()->drawControl(QStyle::CE_MenuItem, &option, &painter, form->miUnits);
        // Painting has to be finished before the picture's pixels are read.
        painter.end();
        int magenta = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) == qRgb(255, 0, 255)) ++magenta;
        EXPECT_EQ(magenta, 0) << selected;
    }
}

TEST_F(Toolbar, TheMainMenusShowWholeCaptionsAndAPlainCheckMark) {
    // Every caption fits right of the glyph column; the check mark carries no magenta background.
    for (QMenu* menu : {form->miFile, form->miEdit, form->miUnits}) {
        // Sizes the menu without showing it; the picture and the item rectangles below both rest
        // on that size.
        menu->adjustSize();
        const QImage image = menu->grab().toImage();
        // The width is measured in the theme's font at 10 points and not in the font the menu
        // reports.
        QFont font = menu->font();
        font.setPointSize(10);
        ui::ApplyFontName(font, ui::ThemeFontName);
        for (QAction* action : menu->actions()) {
            // A hidden item ("Update progress" while nothing downloads) takes no room.
            if (action->isSeparator() || !action->isVisible()) continue;
            const QRect item = menu->actionGeometry(action);
            // The ampersand only marks the shortcut letter and is not drawn as a character, so it
            // must not count in the width.
            const int caption = QFontMetrics(font).horizontalAdvance(action->text().remove('&'));
            // A caption 60 pixels wide needs an item of at least the glyph column's width plus 68.
            EXPECT_GE(item.width(), form->MenuGlyph.width() + 8 + caption) << action->text().toStdString();
            // QRect's bottom and right are the last pixels inside the rectangle, hence the
            // comparison with <= in both loops.
            for (int y = item.top(); y <= item.bottom(); ++y)
                for (int x = item.left(); x <= item.right(); ++x)
                    ASSERT_NE(image.pixel(x, y) & 0xFFFFFFu, 0xFF00FFu)
                        << action->text().toStdString() << " at " << x << "," << y;
        }
    }
}

TEST_F(Toolbar, AHandedFileMustBeAProjectAndTheCloseQuestionMayKeepTheOpenOne) {
    // The extension is right and the content is not, so a refusal here must come from reading the
    // file.
    fs::path notProject = temp.path / "notes.qdp";
    WriteWholeFile(notProject, "just some text");
    platform::TScriptedAnswerer answers;
    {
        platform::ScopedMessageBoxAnswerer scoped(answers);
        foundation::SetLanguageIndex(1);
        EXPECT_FALSE(form->OpenHandedFile(notProject.string()));
        // The file is checked before the open project is asked to close, so a bad file does not
        // disturb the user's work.
        EXPECT_TRUE(Journal().empty()) << "nothing asked, nothing opened";
        EXPECT_FALSE(form->OpenHandedFile((temp.path / "missing.qdp").string()));
        EXPECT_TRUE(Journal().empty());
        foundation::SetLanguageIndex(0);
    }
    // Each refusal is said in the running window, with its reason and the file.
    ASSERT_EQ(answers.Questions().size(), 2u);
    EXPECT_EQ(answers.Questions()[0].text, "The file is not a project file:\n" + notProject.string());
    EXPECT_EQ(answers.Questions()[1].text,
              "The project file cannot be read:\n" + (temp.path / "missing.qdp").string());
    EXPECT_EQ(answers.Questions()[0].flags, platform::MB_OK | platform::MB_ICONERROR);

    fs::path file = temp.path / "room.qdp";
    // A file holding only a history is enough to pass as a project, which brings the call as far
    // as the close question.
    apptest::WriteHistoryOnlyProjectFile(file);
    TToolbarProject::MayCloseAnswer = false;
    EXPECT_FALSE(form->OpenHandedFile(file.string()));
    EXPECT_EQ(Journal(), (std::vector<std::string>{"close?"}));
    TToolbarProject::MayCloseAnswer = true;
    Journal().clear();
    EXPECT_TRUE(form->OpenHandedFile(file.string()));
    // The order matters: the open project must agree to close before the new file is opened over
    // it.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"close?", "open " + file.string()}));
}

} // namespace
