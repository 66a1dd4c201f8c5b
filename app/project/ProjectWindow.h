#pragma once
// The project window: the child of the main window in which a project is shown. A 30-pixel toolbar
// (the project menu) at the top holds, left to right, the action panel (the main-menu button and
// the project action buttons), the views panel of the view module (hidden at first, shown in place
// of the action panel) and the module switch panel; below it the client panel holds the 3D view
// window and the active module's side panel.
//
// The controller asks the window for its panels through IProjectMenus; the action buttons find
// their actions through the action panel's IActionSource, which reaches the project's action list
// through the project window.
#include <QFrame>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;

namespace foundation {
class TThreadSafeWeakRef;
}

namespace app {

class IProjectSeam;
class TProcessor;
class TProjectWindow;

class IProjectMenus {
public:
    virtual QWidget* GetActionPanel() = 0;
    virtual QWidget* GetViewsPanel() = 0;
    virtual QWidget* GetClientPanel() = 0;

protected:
    ~IProjectMenus() = default;
};

// Finds the project action of an image index (nil when there is none: the main-menu button).
class IActionSource {
public:
    virtual QAction* FindAction(int imageIndex) = 0;

protected:
    ~IActionSource() = default;
};

// The project's action list as the project window reaches it (set by whoever makes the actions).
class IProjectActionList {
public:
    virtual QAction* ActionOfImage(int imageIndex) = 0;

protected:
    ~IProjectActionList() = default;
};

inline constexpr int ProjectMenuHeight = 30;
inline constexpr int ProjectViewsWidth = 240;

// The panel of the main-menu and project action buttons: left-aligned, 30 x its number of controls
// wide, each control a square of the panel's height at x = its index x that height.
class TProjectActionPanel : public QFrame, public IActionSource {
public:
    explicit TProjectActionPanel(QWidget* owner);

    // Through the project menu to the project window's action list.
    QAction* FindAction(int imageIndex) override;
    // Appends a control (a button of the toolbar); the panel takes it as its child.
    void AddControl(QWidget* control);
    const std::vector<QWidget*>& Controls() const { return controls_; }
    // Places the controls and sets the panel's width.
    void Arrange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QWidget*> controls_;
};

// The view module's preset-view buttons (240 pixels, hidden when made).
class TProjectViews : public QFrame {
public:
    explicit TProjectViews(QWidget* owner);
};

// The module switch buttons; fills the rest of the toolbar.
class TModuleSwitchPanel : public QFrame {
public:
    explicit TModuleSwitchPanel(QWidget* owner);
};

// The toolbar: top-aligned, 30 pixels high, no bevels; makes its three panels in this order.
class TProjectMenu : public QFrame {
public:
    explicit TProjectMenu(TProjectWindow* owner);

    TProjectWindow* Window;
    TProjectActionPanel* ActionPanel;
    TProjectViews* Views;
    TModuleSwitchPanel* SwitchPanel;
};

class TProjectWindow : public QWidget, public IProjectMenus {
public:
    // Made on the main window for the project; fills the main window's client area.
    TProjectWindow(QWidget* mainWindow, IProjectSeam* project);
    ~TProjectWindow() override;

    // The project, nil once the project object was freed.
    IProjectSeam* Project() const;
    // The controller of the project when it is the process-wide one (nil otherwise).
    TProcessor* Controller() const;

    TProjectMenu* Menu = nullptr;
    QWidget* ClientPanel = nullptr;
    // The project's action list (not owned; nil until the actions exist).
    IProjectActionList* Actions = nullptr;

    // The main window's redraw lock (between its two module-switch messages): no paint runs while
    // it is held.
    void SetRedrawLock(bool locked);
    bool RedrawLocked() const { return redrawLocked_; }

    // --- IProjectMenus
    QWidget* GetActionPanel() override;
    QWidget* GetViewsPanel() override;
    QWidget* GetClientPanel() override { return ClientPanel; }

protected:
    bool event(QEvent* event) override;

private:
    IProjectSeam* project_ = nullptr;
    std::unique_ptr<foundation::TThreadSafeWeakRef> anchor_;
    bool redrawLocked_ = false;
};

// The window factory's first step: makes the project window on the main window for the project,
// shows it and returns it.
TProjectWindow* MakeProjectWindow(QWidget* mainWindow, IProjectSeam* project);

} // namespace app
