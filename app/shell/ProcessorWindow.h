#pragma once
// The view window (TProcessorWindow): the OpenGL widget in which the 3D view is shown. It fills the
// project window's client panel, hands its paint, mouse, key, wheel and drag events to the
// controller, and is the address of the window messages (app/shell/WindowMessages.h).
//
// The controller renders into the back end's back-buffer framebuffer on the back end's own context;
// the widget's context shares with it (Qt's context sharing, render::gl::EnableContextSharing), and
// paintGL copies the presented picture from the shared colour renderbuffer into the widget's
// framebuffer. Where the two contexts do not share, the picture is read back and drawn instead.
//
// Also here: the popup menu through which modules show their context menus (TProcessorPopupMenu)
// and the window factory the project gives the controller (TProjectWindowFactory).
#include "app/shell/Seams.h"

#include <QMenu>
#include <QOpenGLWidget>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;

namespace app {

class TProcessor;
class TProjectWindow;
class IProjectMenus;

class TProcessorWindow : public QOpenGLWidget, public IViewWindowSeam {
public:
    // Made with the project window as owner, inside its client panel.
    explicit TProcessorWindow(TProjectWindow* owner);
    ~TProcessorWindow() override;

    // Set when the controller's device exists; cleared by message 1127.
    TProcessor* Controller = nullptr;
    // Set whenever the controller prepares a file dialog; the next left press clears it.
    bool IgnoreClick = false;
    IProjectMenus* Menus = nullptr;
    TProjectWindow* Owner = nullptr;

    // How many frames were shown, and whether the last one came from the shared attachment (else
    // it was read back).
    int FramesShown = 0;
    bool LastFrameShared = false;
    // Shows the picture by reading it back even when the contexts share: the path taken where they
    // do not (tests run it on purpose).
    bool ReadBackOnly = false;

    // The shift byte of Qt's modifiers and held buttons (bit 0 Shift, 1 Alt, 2 Ctrl, 3 left,
    // 4 right, 5 middle).
    static std::uint8_t ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

    // --- IViewWindowSeam
    void Invalidate() override { update(); }
    void FocusView() override;
    void SetPopupMenu(foundation::TObject* menu) override { (void)menu; }
    void ShowSidePanel(QWidget* panel, bool show) override;
    void ShowBottomStrip(QWidget* strip, bool show) override;
    void DrawFocusRect(const render::TRect& rect) override;
    // The widget as a QObject (the back end takes the size of the view from it).
    void* NativeHandle() override;
    render::TRect ClientRect() override { return {0, 0, width(), height()}; }
    void FitToParent() override;
    void Show() override { show(); }
    std::string ParentCaption() override;
    void SetParentCaption(const std::string& text) override;
    void IgnoreNextClick() override { IgnoreClick = true; }
    void ShowPresentedFrame() override;
    void AttachController(TProcessor* controller) override { Controller = controller; }

protected:
    bool event(QEvent* event) override;
    // A modal window or a pop-up that closes over the view (a file dialog and its lists, a message
    // box, a menu): the view is drawn again where it was.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Copies the controller's presented picture into the widget's framebuffer (current).
    void showBackBuffer();
    void freeGL();
    unsigned readFbo_ = 0;
    QMetaObject::Connection contextGone_;
    bool presentedOnly_ = false;
    std::vector<render::TRect> frames_; // focus frames to draw over this paint
};

// A module's context menu. Popup shows it at a screen point through the controller: while shown it
// is in the controller's popup list and the usage log is muted; a chosen item runs and is logged
// (LOG_MENU) with its object name, or its command number when it has none. Both are restored also
// when the item's action raises.
class TProcessorPopupMenu : public QMenu {
public:
    // Shows a menu and answers the chosen action (nil: none). The default is QMenu::exec; tests
    // replace it.
    using TRunner = std::function<QAction*(QMenu& menu, const QPoint& at)>;
    static void SetRunner(TRunner runner);

    explicit TProcessorPopupMenu(QWidget* parent = nullptr);

    // Runs before the menu is shown (the popup event of the menu).
    std::function<void(TProcessorPopupMenu&)> OnPopup;

    // An item that runs a routine of ours when chosen. The routine is called by Popup itself, not
    // through Qt's signals, so that an exception it raises comes back to Popup's caller (Qt's own
    // code must never be unwound). Items added with QMenu's own calls are triggered instead.
    QAction* AddItem(const QString& caption, const QString& name, std::function<void()> handler);

    void Popup(int x, int y);
    // The command number of an item: given once, from one running count of the process.
    static int CommandOf(QAction* action);

private:
    void run(QAction* chosen);
    std::vector<std::pair<QAction*, std::function<void()>>> handlers_;
};

// The window factory: the project window on the main window, with the view window in its client
// panel, made once; freed with the view window in it.
class TProjectWindowFactory final : public IWindowFactorySeam {
public:
    // Without a project the factory serves the project of the controller being started (one
    // factory for every project the program makes).
    TProjectWindowFactory(QWidget* mainWindow, IMainWindowSeam* mainSeam, IProjectSeam* project = nullptr)
        : MainWindow(mainWindow), MainSeam(mainSeam), Project(project) {}

    QWidget* MainWindow;
    IMainWindowSeam* MainSeam;
    IProjectSeam* Project;
    // Both go when the main window is freed first.
    QPointer<TProjectWindow> Window;
    QPointer<TProcessorWindow> View;
    // Run once the project window is made, before the view window goes into it (the main window
    // installs the project's toolbar here).
    std::function<void(TProjectWindow* window, IProjectSeam* project)> OnWindowMade;

    IViewWindowSeam* CreateViewWindow(IMainWindowSeam*& mainWindow) override;
    void FreeViewWindow(IViewWindowSeam* view) override;
};

} // namespace app
