/*
 * Builds the widgets a project is shown in, a toolbar of fixed height above a client panel, and
 * connects them with the project's actions and controller. A button's action is found by climbing
 * from the action panel through the menu to the window and its action list. The window keeps a
 * plain pointer to the project beside a weak reference to the project's object, and Project()
 * consults the reference before it gives the pointer out. Window messages pass through that check
 * on their way to the controller, and the redraw lock is applied at the same place, in event().
 */
#include "app/project/ProjectWindow.h"

#include "app/shell/Processor.h"
#include "app/shell/Seams.h"
#include "app/shell/WindowMessages.h"

#include "foundation/WeakRefs.h"
#include "ui/Theme.h"
#include "ui/ToolWindows.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFont>
#include <QMainWindow>
#include <QPalette>
#include <QResizeEvent>

namespace app {

namespace {

void Unbevelled(QFrame* frame) {
    frame->setFrameShape(QFrame::NoFrame);
    frame->setLineWidth(0);
}

void ThemeBackground(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(ui::ThemeFaceColor));
    widget->setPalette(palette);
    // Qt fills a child widget with its palette's window colour only when this is on; otherwise the
    // parent's background would show through.
    widget->setAutoFillBackground(true);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The toolbar's panels

TProjectActionPanel::TProjectActionPanel(QWidget* owner) : QFrame(owner) {
    setObjectName(QStringLiteral("TProjectActionPanel"));
    Unbevelled(this);
    Arrange();
}

QAction* TProjectActionPanel::FindAction(int imageIndex) {
    // The lookup relies on the panel being a direct child of the menu. Under another parent, or
    // before the window has its action list, the answer is null.
    auto* menu = dynamic_cast<TProjectMenu*>(parentWidget());
    TProjectWindow* window = menu ? menu->Window : nullptr;
    if (!window || !window->Actions) return nullptr;
    return window->Actions->ActionOfImage(imageIndex);
}

void TProjectActionPanel::AddControl(QWidget* control) {
    if (!control) return;
    control->setParent(this);
    controls_.push_back(control);
    // Qt hides a widget when its parent is set, so it has to be shown again after setParent.
    control->show();
    Arrange();
}

void TProjectActionPanel::Arrange() {
    // A panel that has no height yet is laid out with the toolbar's height. Three controls at
    // height 30 give a width of 90 and stand at x = 0, 30 and 60; with no controls the width is 0.
    const int side = height() > 0 ? height() : ProjectMenuHeight;
    setFixedWidth(ProjectMenuHeight * static_cast<int>(controls_.size()));
    for (std::size_t i = 0; i < controls_.size(); ++i)
        controls_[i]->setGeometry(static_cast<int>(i) * side, 0, side, side);
}

void TProjectActionPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Arrange sets the width and so causes a resize itself. Reacting to changes of height alone
    // keeps that resize from starting another round.
    if (event->oldSize().height() != event->size().height()) Arrange();
}

TProjectViews::TProjectViews(QWidget* owner) : QFrame(owner) {
    setObjectName(QStringLiteral("TProjectViews"));
    Unbevelled(this);
    ThemeBackground(this);
    setFixedWidth(ProjectViewsWidth);
    hide();
}

TModuleSwitchPanel::TModuleSwitchPanel(QWidget* owner) : QFrame(owner) {
    setObjectName(QStringLiteral("TModuleSwitchPanel"));
    Unbevelled(this);
    ThemeBackground(this);
}

TProjectMenu::TProjectMenu(TProjectWindow* owner) : QFrame(owner), Window(owner) {
    setObjectName(QStringLiteral("TProjectMenu"));
    ui::MarkAsToolBar(this);
    Unbevelled(this);
    setFixedHeight(ProjectMenuHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    ActionPanel = new TProjectActionPanel(this);
    Views = new TProjectViews(this);
    SwitchPanel = new TModuleSwitchPanel(this);
    row->addWidget(ActionPanel);
    row->addWidget(Views);
    // The stretch of 1 gives this panel all the width that the two fixed-width panels leave over.
    row->addWidget(SwitchPanel, 1);
}

// ---------------------------------------------------------------------------------------------
// The project window

TProjectWindow::TProjectWindow(QWidget* mainWindow, IProjectSeam* project) : QWidget(mainWindow) {
    setObjectName(QStringLiteral("TProjectWindow"));
    // 1. The project, watched through its object: once it is freed the window forgets it.
    project_ = project;
    if (project && project->ProjectObject()) {
        try {
            anchor_ = std::make_unique<foundation::TThreadSafeWeakRef>(project->ProjectObject());
        } catch (...) {
            anchor_.reset();
        }
    }
    // 2. Inside the main window, filling its client area (the main window's layout or central
    // widget takes it there).
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // 3. The toolbar and the client panel; hints on; the window's font.
    Menu = new TProjectMenu(this);
    ClientPanel = new QFrame(this);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    Unbevelled(static_cast<QFrame*>(ClientPanel));
    auto* client = new QHBoxLayout(ClientPanel);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    column->addWidget(Menu);
    column->addWidget(ClientPanel, 1);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
}

// Defined here because the header only declares TThreadSafeWeakRef, and deleting it through the
// unique_ptr needs the complete type.
TProjectWindow::~TProjectWindow() = default;

IProjectSeam* TProjectWindow::Project() const {
    if (!project_) return nullptr;
    // The object may be freed between two calls, so callers should ask again each time instead of
    // keeping the pointer.
    if (anchor_ && anchor_->Expired()) return nullptr;
    return project_;
}

TProcessor* TProjectWindow::Controller() const {
    IProjectSeam* project = Project();
    TProcessor* controller = ProjectController;
    return project && controller && controller->Project == project ? controller : nullptr;
}

QWidget* TProjectWindow::GetActionPanel() {
    return Menu ? Menu->ActionPanel : nullptr;
}

QWidget* TProjectWindow::GetViewsPanel() {
    return Menu ? Menu->Views : nullptr;
}

void TProjectWindow::SetRedrawLock(bool locked) {
    // The lock does not count: locking twice changes nothing more, and a single unlock releases
    // it.
    if (redrawLocked_ == locked) return;
    redrawLocked_ = locked;
    setUpdatesEnabled(!locked);
}

bool TProjectWindow::event(QEvent* event) {
    if (event->type() == TWindowMessageEvent::EventType()) {
        auto* message = static_cast<TWindowMessageEvent*>(event);
        // Once the project is gone, or when the handler does not take the message, it goes on to
        // Qt's own handling. The controller passed here may be null although the project exists.
        if (Project() && HandleProjectMessage(Controller(), *message)) return true;
        return QWidget::event(event);
    }
    // No paint while the main window holds its redraw lock.
    if (redrawLocked_ && (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest))
        return true;
    return QWidget::event(event);
}

TProjectWindow* MakeProjectWindow(QWidget* mainWindow, IProjectSeam* project) {
    auto* window = new TProjectWindow(mainWindow, project);
    // A QMainWindow takes the window as its central widget and sizes it from then on, and a layout
    // does the same for its items. With neither, the window is given the parent's present
    // rectangle once.
    if (auto* main = qobject_cast<QMainWindow*>(mainWindow))
        main->setCentralWidget(window);
    else if (mainWindow && mainWindow->layout())
        mainWindow->layout()->addWidget(window);
    else if (mainWindow)
        window->setGeometry(mainWindow->rect());
    window->show();
    return window;
}

} // namespace app
