#pragma once
// The project window's toolbar: the project's action list (new, open, save, undo, redo,
// calculation, snapshot), the 30-pixel action buttons, the update-mode button with its menu, the
// view buttons the view module shows in place of the actions, and the work module switch buttons.
// Also the program's three icon image lists the toolbar and the menus draw from.
#include "app/project/ProjectWindow.h"

#include "foundation/Commands.h"
#include "ui/GraphicButtons.h"
#include "ui/ImageLists.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

class IMainWindowSeam;
class TProjectSettings;

// --- icon image lists

// The action icons ("$RESOURCE\icons.bmp"), the small glyphs ("$RESOURCE\NEWICONS") and the large
// glyphs ("$RESOURCE\LARGEICONS"), loaded on first use and kept for the process.
const ui::TFileImageList& ActionIconList();
const ui::TFileImageList& SmallGlyphList();
const ui::TFileImageList& LargeGlyphList();
// An image of a list drawn onto a magenta background of the list's image size (an empty image of
// that size for an index the list does not hold).
QImage GlyphOnMagenta(const ui::TFileImageList& list, int index);
// The same on another background colour.
QImage GlyphOn(const ui::TFileImageList& list, int index, const QColor& background);
// The check mark of the themed menus: the image on the theme face colour, which the menus paint
// through (the strip's magenta becomes that colour too).
QImage MenuCheckGlyph(const ui::TFileImageList& list, int index);

// --- what the actions run on the project

class IProjectActionsTarget {
public:
    virtual bool Open() = 0;
    virtual bool Save() = 0;
    virtual bool UndoAction() = 0;
    virtual bool RedoAction() = 0;
    virtual bool Compute() = 0;
    virtual bool MakeSnapshot() = 0;
    virtual bool OpenSnapshotFolder() = 0;
    // The project's ExecuteCommand.
    virtual void ExecuteProjectCommand(foundation::TCommandCode code,
                                       foundation::TCommandParamsBase* params) = 0;

protected:
    ~IProjectActionsTarget() = default;
};

// One action of the list: a handler with the project as its data, and an optional popup menu.
class TProjectAction : public QAction {
public:
    using THandler = bool (*)(IProjectActionsTarget* project, IMainWindowSeam* mainWindow);

    TProjectAction(QObject* parent, int imageIndex, int hintEntry, THandler handler);

    int ImageIndex() const { return imageIndex_; }
    // Runs the handler (when set) and answers its result; false without one.
    bool Execute();
    // Adds an item named "Action" + image index to the popup menu (made by the first item).
    QAction* AddPopupItem(int imageIndex, const std::string& caption, std::function<void()> handler);
    QMenu* PopupMenu() const { return popup_.get(); }

    IProjectActionsTarget* Project = nullptr;
    IMainWindowSeam* MainWindow = nullptr;
    bool LastResult = false;

private:
    int imageIndex_;
    THandler handler_;
    std::unique_ptr<QMenu> popup_;
};

// The project's action list, in the order of the toolbar.
class TProjectActions : public QObject, public IProjectActionList {
public:
    TProjectActions(IProjectActionsTarget* project, IMainWindowSeam* mainWindow, QObject* parent = nullptr);

    const std::vector<TProjectAction*>& Actions() const { return actions_; }
    // The action with the image index; nil when there is none.
    TProjectAction* FindAction(int imageIndex) const;
    // Leaves the actions without a project (it is being freed).
    void ForgetProject();
    // IProjectActionList
    QAction* ActionOfImage(int imageIndex) override { return FindAction(imageIndex); }

private:
    std::vector<TProjectAction*> actions_;
};

// --- toolbar buttons

// Sets the theme's flat look of the toolbar's buttons (background and hot colour).
void SetToolbarButtonColours(ui::TCustomStyleButton& button);

class TActionButton : public ui::TCustomStyleButton {
public:
    // Named "Action" + number; takes the action the list holds for its number (none for 10).
    TActionButton(QWidget* parent, int number, TProjectActions* actions);
    void SetGlyphs(int glyphIndex, int hotGlyphIndex);
    int Number() const { return number_; }
    TProjectAction* Action() const { return action_; }
    // Run on a click of a button without action (the main menu button).
    std::function<void(TActionButton&)> OnMenuClick;
    void Click() override;

private:
    void ClickAction();
    void Follow();
    int number_;
    TProjectAction* action_ = nullptr;
};

// The update-mode button: a click steps the mode 0 -> 1 -> 2 -> 3 -> 0, its menu chooses one;
// either way [Project] UpdateMode holds the mode.
class TUpdateModeSwitchButton : public ui::TCustomStyleButton {
public:
    TUpdateModeSwitchButton(QWidget* parent, TProjectSettings* settings);

    int Mode() const { return mode_; }
    void SetMode(int mode);
    void Refresh();
    QMenu* Menu() const { return menu_; }
    void Click() override;
    // Told of every new mode (the controller's update source takes it).
    std::function<void(int mode)> OnModeChanged;

private:
    TProjectSettings* settings_;
    int mode_ = 1;
    QMenu* menu_ = nullptr;
    QImage menuGlyph_;
};

// Builds the action panel's buttons: the main menu button, the seven actions and the update-mode
// button, each a square of the panel's height at x = index * height; the panel's width is 30 per
// control. Returns the update-mode button.
TUpdateModeSwitchButton* BuildActionPanel(QWidget* panel, TProjectActions* actions,
                                          TProjectSettings* settings,
                                          std::function<void(TActionButton&)> onMenuButton);

// The view buttons the view module shows in place of the action panel: "View0" to "View4" and the
// snapshot action's button, made in the project window's views panel (owned by it).
class TProjectViewButtons : public QObject {
public:
    TProjectViewButtons(TProjectViews* panel, TProjectActions* actions);
    ui::TCustomStyleButton* ViewButton(int number) const {
        return buttons_.at(static_cast<std::size_t>(number));
    }
    TActionButton* SnapshotButton() const { return snapshot_; }
    // Stands the buttons side by side from x = 0, each (first button's width + 1) apart, the action
    // button after them.
    void Arrange();
    // Where command 58 goes (default: the controller's active module).
    std::function<void(int preset)> OnSetView;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ViewClicked(int number);
    QWidget* panel_;
    std::vector<ui::TCustomStyleButton*> buttons_;
    TActionButton* snapshot_ = nullptr;
};

// A work module's switch button: named after the module class, down while that module is active;
// a click sends command 55 (foundation::TSwitchModuleParams with the registered class) to the
// project. Disabled while the class is not registered.
class TModuleSwitchButton : public ui::TCustomStyleButton {
public:
    TModuleSwitchButton(QWidget* parent, const std::string& moduleClass, int captionEntry,
                        IProjectActionsTarget* project);
    const std::string& ModuleClass() const { return moduleClass_; }
    void SetModuleClass(const std::string& moduleClass);
    void Click() override;
    IProjectActionsTarget* Project = nullptr;

private:
    std::string moduleClass_;
};

// The five module buttons in the project window's switch panel, side by side over its whole
// width (owned by the panel).
class TModuleSwitchButtons : public QObject {
public:
    TModuleSwitchButtons(TModuleSwitchPanel* panel, IProjectActionsTarget* project);
    const std::vector<TModuleSwitchButton*>& Buttons() const { return buttons_; }
    void Arrange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* panel_;
    std::vector<TModuleSwitchButton*> buttons_;
};

// The switch button of the module class in the panel becomes down (the others of the group go up).
void PressModuleButton(TModuleSwitchPanel* panel, const std::string& moduleClass);

// The toolbar of a project window: the action panel's buttons, the view buttons and the module
// buttons; the window finds the actions through the list from then on. The main-menu button opens
// the main window's menu below itself. Returns the update-mode button.
TUpdateModeSwitchButton* InstallProjectToolbar(TProjectWindow* window, TProjectActions* actions,
                                               IProjectActionsTarget* project, TProjectSettings* settings,
                                               std::function<void(const QPoint& globalPoint)> openMainMenu);

} // namespace app
