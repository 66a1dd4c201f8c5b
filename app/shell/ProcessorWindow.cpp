/*
 * Shows the picture that the controller renders on the back end's context in a Qt OpenGL widget,
 * and turns the widget's Qt events into controller calls. A repaint goes through paintGL: the
 * controller paints, the widget's context is made current again, showBackBuffer copies the
 * presented picture, and the focus rectangles collected on the way are drawn on top. Input the
 * controller does not take falls back to Qt's default handling. The popup menu runs its chosen
 * item with the user log muted, and the factory makes the project window and its view on demand
 * and frees them together.
 */
#include "app/shell/ProcessorWindow.h"

#include "app/modules/Modules.h"
#include "app/project/ProjectWindow.h"
#include "app/shell/Processor.h"
#include "app/shell/WindowMessages.h"

#include "foundation/BaseClass.h"
#include "render/RenderContext.h"
#include "render/gl/GLContext.h"
#include "services/UserActionsLog.h"
#include "ui/LogHooks.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>

namespace app {

namespace {

constexpr GLenum glReadFramebuffer = 0x8CA8, glDrawFramebuffer = 0x8CA9, glColorAttachment0 = 0x8CE0,
                 glRenderbuffer = 0x8D41;

// Answers false for buttons other than left, right and middle and then leaves out unset, so a
// caller must test the result before it reads the button.
bool ButtonOf(Qt::MouseButton button, TMouseButton& out) {
    switch (button) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
    }
}

// Drag states of the drag-over slot: enter, leave, move.
constexpr int dsDragEnter = 0, dsDragLeave = 1, dsDragMove = 2;

// Gives null when the drag began in another program, since Qt then has no source object, and also
// when the source widget is not a TObject. The controller's drag calls are made with that null.
foundation::TObject* DragSourceOf(QDropEvent* event) {
    return dynamic_cast<foundation::TObject*>(event->source());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The view window

TProcessorWindow::TProcessorWindow(TProjectWindow* owner)
    : QOpenGLWidget(owner ? owner->GetClientPanel() : nullptr), Menus(owner), Owner(owner) {
    setObjectName(QStringLiteral("TProcessorWindow"));
    // Nothing is erased: every paint covers the whole view.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // Only a box layout on the client panel takes the view in and stretches it. With any other
    // layout, or none, the view keeps its own size until FitToParent resizes it.
    if (QWidget* client = parentWidget())
        if (auto* row = qobject_cast<QBoxLayout*>(client->layout())) row->addWidget(this, 1);
    // The filter sits on the application because eventFilter has to see other windows being
    // hidden, not just this widget. Qt drops the filter by itself when the view is destroyed.
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

// Asks for a repaint when a modal window or pop-up other than the view's own window is hidden. The
// isWidgetType test comes first because it is what makes the cast to QWidget valid. The event is
// only watched: it goes on to the base class and is not consumed here.
bool TProcessorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* closing = static_cast<QWidget*>(watched);
        if (closing->isWindow() && closing != window() &&
            (closing->isModal() || closing->windowType() == Qt::Popup))
            update();
    }
    return QOpenGLWidget::eventFilter(watched, event);
}

TProcessorWindow::~TProcessorWindow() {
    // The connection is cut first because the base class destroys the context after this
    // destructor body has run. The lambda would then call freeGL on an object whose own members
    // are already gone.
    QObject::disconnect(contextGone_);
    freeGL();
    // Freed with its main window before the controller: the controller forgets it.
    if (Controller && Controller->ViewWindow == static_cast<IViewWindowSeam*>(this))
        Controller->ViewWindow = nullptr;
}

// Builds the shift byte from independent bits, so any combination can be held at once: Ctrl with
// the right button gives 4 + 16 = 20. Qt counts the button just pressed among the held ones on a
// press, but no longer on its release, so MouseDown sees its own button's bit and MouseUp does
// not.
std::uint8_t TProcessorWindow::ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    std::uint8_t shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= shShift;
    if (modifiers & Qt::AltModifier) shift |= shAlt;
    if (modifiers & Qt::ControlModifier) shift |= shCtrl;
    if (buttons & Qt::LeftButton) shift |= shLeft;
    if (buttons & Qt::RightButton) shift |= shRight;
    if (buttons & Qt::MiddleButton) shift |= shMiddle;
    return shift;
}

void TProcessorWindow::FocusView() {
    setFocus(Qt::OtherFocusReason);
    if (QWidget* top = window()) top->activateWindow();
}

// Puts the panel first in the client panel's row, or takes it out again. A hidden panel is left
// without a parent, so it is not deleted along with the project window and whoever holds it must
// keep or delete it. Showing a panel that is already in the row does not insert it twice.
void TProcessorWindow::ShowSidePanel(QWidget* panel, bool show) {
    if (!panel) return;
    QWidget* client = parentWidget();
    auto* row = client ? qobject_cast<QBoxLayout*>(client->layout()) : nullptr;
    if (show) {
        if (row) {
            if (row->indexOf(panel) < 0) row->insertWidget(0, panel);
        } else {
            panel->setParent(client);
        }
        panel->show();
    } else {
        if (row) row->removeWidget(panel);
        panel->hide();
        panel->setParent(nullptr);
    }
}

// Works like ShowSidePanel, but places the strip under the view. The strip also loses its parent
// when hidden, so its holder is responsible for its lifetime.
void TProcessorWindow::ShowBottomStrip(QWidget* strip, bool show) {
    if (!strip) return;
    QWidget* client = parentWidget();
    auto* row = client ? qobject_cast<QBoxLayout*>(client->layout()) : nullptr;
    if (!row) {
        if (show) {
            strip->setParent(client);
            strip->show();
        } else {
            strip->hide();
            strip->setParent(nullptr);
        }
        return;
    }
    // The view and the strip share a column of the row; the view keeps its parent (and so its
    // OpenGL context).
    QVBoxLayout* column = nullptr;
    // Looks for a column made by an earlier call. Row items that are plain widgets have no layout,
    // so the cast gives null and they are passed over.
    for (int i = 0; i < row->count() && !column; ++i)
        if (auto* inner = qobject_cast<QVBoxLayout*>(row->itemAt(i)->layout());
            inner && inner->indexOf(this) >= 0)
            column = inner;
    if (show) {
        if (!column) {
            // The position is read before the view leaves the row, so that the column takes
            // exactly the same place. With a side panel at 0 and the view at 1, the column goes in
            // at 1 and the panel stays in front of it.
            const int at = row->indexOf(this);
            row->removeWidget(this);
            column = new QVBoxLayout();
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(this, 1);
            row->insertLayout(at < 0 ? row->count() : at, column, 1);
        }
        if (column->indexOf(strip) < 0) column->addWidget(strip, 0);
        strip->show();
    } else {
        // Only the strip leaves. The column stays in the row with the view in it, and the next
        // show finds it and uses it again.
        if (column) column->removeWidget(strip);
        strip->hide();
        strip->setParent(nullptr);
    }
}

// Only remembers the rectangle. paintGL empties the list before it calls the controller, so a
// rectangle added outside Controller->Paint is dropped at the next paint.
void TProcessorWindow::DrawFocusRect(const render::TRect& rect) {
    frames_.push_back(rect);
}

// The cast to QObject comes before the one to void because this class has several bases, whose
// addresses can differ. Whoever receives the pointer must cast it back to QObject* and to no other
// type.
void* TProcessorWindow::NativeHandle() {
    return static_cast<void*>(static_cast<QObject*>(this));
}

void TProcessorWindow::FitToParent() {
    if (QWidget* client = parentWidget()) resize(client->size());
}

// Reads the title of the project window, or of the direct parent when there is no owner, as UTF-8.
// SetParentCaption picks its widget in the same way, so the two work on the same title.
std::string TProcessorWindow::ParentCaption() {
    QWidget* owner = Owner ? static_cast<QWidget*>(Owner) : parentWidget();
    return owner ? owner->windowTitle().toStdString() : std::string();
}

void TProcessorWindow::SetParentCaption(const std::string& text) {
    QWidget* owner = Owner ? static_cast<QWidget*>(Owner) : parentWidget();
    if (owner) owner->setWindowTitle(QString::fromStdString(text));
}

// The flag holds for one paint, whichever request caused it. Qt merges pending updates, so an
// Invalidate made before that paint is served by it too, without a call to Controller->Paint.
void TProcessorWindow::ShowPresentedFrame() {
    presentedOnly_ = true;
    update();
}

bool TProcessorWindow::event(QEvent* event) {
    if (event->type() == TWindowMessageEvent::EventType()) {
        // A message that HandleViewMessage does not take goes to the base class and skips the key
        // handling below.
        if (HandleViewMessage(Controller, *static_cast<TWindowMessageEvent*>(event), this)) return true;
        return QOpenGLWidget::event(event);
    }
    // The view wants Tab and the arrows itself (no focus moves).
    if (event->type() == QEvent::KeyPress) {
        // QWidget's own event handler would use Tab and Backtab to move the focus before
        // keyPressEvent saw them, so these keys are handed over directly.
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: keyPressEvent(key); return true;
        default: break;
        }
    }
    return QOpenGLWidget::event(event);
}

void TProcessorWindow::initializeGL() {
    // Qt calls initializeGL again when the widget gets a new context, for example after a move to
    // another top-level window. Dropping the old connection keeps just one, tied to the current
    // context. The direct connection makes freeGL run while the dying context can still be used.
    QObject::disconnect(contextGone_);
    contextGone_ = connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { freeGL(); }, Qt::DirectConnection);
}

// Can be called repeatedly: the zeroed name makes a second call return at once. The delete needs
// this widget's context to be current, as framebuffer objects belong to the context that made
// them. If the context is already gone, only the name is forgotten.
void TProcessorWindow::freeGL() {
    if (!readFbo_) return;
    QOpenGLContext* own = context();
    if (own && own->isValid()) {
        makeCurrent();
        own->extraFunctions()->glDeleteFramebuffers(1, &readFbo_);
        doneCurrent();
    }
    readFbo_ = 0;
}

void TProcessorWindow::paintGL() {
    frames_.clear();
    // The flag is read and cleared before the controller paints, so a ShowPresentedFrame call made
    // during Paint counts for the next paint instead of being lost.
    const bool presentedOnly = presentedOnly_;
    presentedOnly_ = false;
    if (Controller && !presentedOnly) Controller->Paint();
    // The controller drew on the back end's context: back to this widget's.
    makeCurrent();
    showBackBuffer();
    if (!frames_.empty()) {
        // The painter draws into the widget's framebuffer, so this has to come after
        // showBackBuffer, which would otherwise cover the frames.
        QPainter painter(this);
        QPen pen(Qt::black);
        pen.setStyle(Qt::DashLine);
        pen.setWidth(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const render::TRect& r : frames_)
            painter.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
        frames_.clear();
    }
}

// Takes one of three ways: a white clear when there is nothing to show, a blit from the shared
// renderbuffer, or a read-back through an image. The widget's context must be current on entry and
// is current again on return.
void TProcessorWindow::showBackBuffer() {
    QOpenGLContext* own = context();
    QOpenGLExtraFunctions* f = own ? own->extraFunctions() : nullptr;
    if (!f) return;
    // A context of another back end makes the cast give null, which leads to the white background
    // below.
    auto* c = Controller ? dynamic_cast<render::gl::TGLContext*>(Controller->Context) : nullptr;
    const qreal ratio = devicePixelRatioF();
    // Framebuffers are measured in device pixels, while width and height are logical: a view 800
    // wide at a ratio of 1.5 has a target 1200 wide.
    const int targetW = static_cast<int>(width() * ratio), targetH = static_cast<int>(height() * ratio);
    // Nothing presented (no device, or no work module drew a frame yet): the white background.
    if (!c || !c->F || c->Lost || !c->PresentedColour() || !Controller->ActiveModule) {
        f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        f->glClearColor(1, 1, 1, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // The size is capped by the back buffer so that the copy never reads past its edge. OpenGL
    // counts rows from the bottom, so the view's part is the topmost h rows: with a back buffer
    // 768 high and h at 600, rows 168 to 768 are copied.
    const int w = std::min<int>(static_cast<int>(c->Width), c->BackBufferWidth);
    const int h = std::min<int>(static_cast<int>(c->Height), c->BackBufferHeight);
    // The viewport is counted from the top of the back buffer.
    const int top = c->BackBufferHeight;
    if (!ReadBackOnly && c->SharesWith(own)) {
        // Contexts that share have renderbuffers in common but not framebuffer objects. The widget
        // therefore needs a framebuffer of its own to attach the shared colour buffer to, made at
        // the first use and kept until freeGL.
        if (!readFbo_) f->glGenFramebuffers(1, &readFbo_);
        f->glBindFramebuffer(glReadFramebuffer, readFbo_);
        f->glFramebufferRenderbuffer(glReadFramebuffer, glColorAttachment0, glRenderbuffer,
                                     c->PresentedColour());
        f->glBindFramebuffer(glDrawFramebuffer, defaultFramebufferObject());
        // Linear filtering is used only when the sizes differ. At equal sizes, nearest copies the
        // pixels unchanged.
        const bool scaled = w != targetW || h != targetH;
        f->glBlitFramebuffer(0, top - h, w, top, 0, 0, targetW, targetH, GL_COLOR_BUFFER_BIT,
                             scaled ? GL_LINEAR : GL_NEAREST);
        // The attachment is let go at once: the back end may free or remake it at any time.
        f->glBindFramebuffer(glReadFramebuffer, readFbo_);
        f->glFramebufferRenderbuffer(glReadFramebuffer, glColorAttachment0, glRenderbuffer, 0);
        // Binds both the read and the draw side back to the widget's framebuffer, where paintGL
        // may still draw the focus frames.
        f->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        LastFrameShared = true;
    } else {
        // No sharing: read the picture back on the back end's context and draw it.
        QImage image(w, h, QImage::Format_RGBA8888);
        c->MakeCurrent();
        c->F->glBindFramebuffer(glReadFramebuffer, c->PresentedFramebuffer());
        // RGBA rows are a multiple of 4 bytes long, and QImage aligns its rows to 4 bytes as well,
        // so the pixels land in the image without a shift from row to row.
        c->F->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        c->F->glReadPixels(0, top - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        c->BindTarget();
        // QPainter on this widget needs the widget's context, and the read-back has just made the
        // other one current.
        makeCurrent();
        QPainter painter(this);
        // OpenGL delivers the bottom row first and QImage expects the top row first, hence the
        // vertical flip. Drawing into rect() also scales the picture to the view.
        painter.drawImage(rect(), image.mirrored(false, true));
        LastFrameShared = false;
    }
    // Counts only paints that showed a picture; the white background returns earlier.
    ++FramesShown;
}

void TProcessorWindow::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    // Resizes can arrive before a controller or its context is there. The viewport is then left
    // alone.
    if (!Controller || !Controller->Context) return;
    // A view that outgrew the back buffer has it made anew: the project's device resources go and
    // are made again at the next paint.
    if (Controller->Context->SetViewportRect(ClientRect(), true, 0.0f, 1.0f))
        Controller->ReleaseProjectDeviceResources();
    update();
}

void TProcessorWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
    // Stays unset for a button that is not known, so the test of known must stand before the
    // MouseDown call that reads it.
    TMouseButton button;
    const bool known = ButtonOf(event->button(), button);
    // Any press is kept from the controller while the flag is set, but only a left one clears it.
    // A right or middle press leaves it waiting.
    if (IgnoreClick) {
        // The click that closed a dialog over the view: only the standard handling.
        if (event->button() == Qt::LeftButton) IgnoreClick = false;
        QOpenGLWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    if (known && Controller &&
        Controller->MouseDown(button, ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y())) {
        event->accept();
        return;
    }
    QOpenGLWidget::mousePressEvent(event);
}

void TProcessorWindow::mouseMoveEvent(QMouseEvent* event) {
    std::uint8_t shift = ShiftOf(event->modifiers(), event->buttons());
    // The controller was never told of a press in this state, so the held buttons are taken out
    // and the move cannot pass for a drag. The modifiers stay: Shift with the left button is 1 + 8
    // = 9 and becomes 1.
    if (IgnoreClick) shift &= static_cast<std::uint8_t>(~(shLeft | shRight | shMiddle));
    const QPoint at = event->position().toPoint();
    if (Controller && Controller->MouseMove(shift, at.x(), at.y())) {
        event->accept();
        return;
    }
    QOpenGLWidget::mouseMoveEvent(event);
}

void TProcessorWindow::mouseReleaseEvent(QMouseEvent* event) {
    // A release that comes while the flag is still set has no press that the controller knows of,
    // so it is swallowed. The flag itself is left for the next left press to clear.
    if (IgnoreClick) {
        event->accept();
        return;
    }
    TMouseButton button;
    const QPoint at = event->position().toPoint();
    if (ButtonOf(event->button(), button) && Controller &&
        Controller->MouseUp(button, ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y())) {
        event->accept();
        return;
    }
    QOpenGLWidget::mouseReleaseEvent(event);
}

void TProcessorWindow::wheelEvent(QWheelEvent* event) {
    // The wheel passes global screen coordinates, unlike the other mouse handlers, which pass
    // positions within the view. The delta is in eighths of a degree, so a usual wheel notch of 15
    // degrees gives 120.
    const QPoint screen = event->globalPosition().toPoint();
    if (Controller && Controller->MouseWheel(ShiftOf(event->modifiers(), event->buttons()),
                                             event->angleDelta().y(), screen.x(), screen.y())) {
        event->accept();
        return;
    }
    QOpenGLWidget::wheelEvent(event);
}

// One Qt key event becomes a KeyDown, when the key has a virtual key code, followed by a KeyPress
// for each character of its text. The event counts as handled if any of these calls took it.
void TProcessorWindow::keyPressEvent(QKeyEvent* event) {
    bool handled = false;
    if (Controller) {
        const int vk = ui::VirtualKeyOf(event->key(), event->modifiers());
        const std::uint8_t shift = ShiftOf(event->modifiers(), Qt::NoButton);
        if (vk) {
            std::uint16_t key = static_cast<std::uint16_t>(vk);
            handled = Controller->KeyDown(key, shift);
        }
        // Characters follow their key, as the system's character messages do.
        if (Controller)
            for (char32_t ch : event->text().toUcs4()) {
                // KeyPress stands before the "or" on purpose: the other way round, a key already
                // handled by KeyDown would never send its characters.
                char32_t character = ch;
                handled = Controller->KeyPress(character) || handled;
            }
    }
    if (handled)
        event->accept();
    else
        QOpenGLWidget::keyPressEvent(event);
}

// Only KeyUp is sent here; text belongs to the press.
void TProcessorWindow::keyReleaseEvent(QKeyEvent* event) {
    bool handled = false;
    if (Controller) {
        const int vk = ui::VirtualKeyOf(event->key(), event->modifiers());
        if (vk) {
            std::uint16_t key = static_cast<std::uint16_t>(vk);
            handled = Controller->KeyUp(key, ShiftOf(event->modifiers(), Qt::NoButton));
        }
    }
    if (handled)
        event->accept();
    else
        QOpenGLWidget::keyReleaseEvent(event);
}

void TProcessorWindow::dragEnterEvent(QDragEnterEvent* event) {
    bool accept = false;
    const QPoint at = event->position().toPoint();
    if (Controller && Controller->DragOver(DragSourceOf(event), at.x(), at.y(), dsDragEnter, accept)) {
        // The module answers at every point of the drag (a tile is taken only over a surface), but
        // the toolkit hands the view the moves and the drop only when the view took the enter: the
        // pointer mostly enters over the background beside the room. The move that follows the
        // enter at once gives the answer for this point.
        event->acceptProposedAction();
        return;
    }
    QOpenGLWidget::dragEnterEvent(event);
}

void TProcessorWindow::dragMoveEvent(QDragMoveEvent* event) {
    bool accept = false;
    const QPoint at = event->position().toPoint();
    // There are two answers: the return value tells whether the controller dealt with the move at
    // all, and accept whether a drop is possible at this point. A refusal at one point does not
    // end the drag, as the next move asks again.
    if (Controller && Controller->DragOver(DragSourceOf(event), at.x(), at.y(), dsDragMove, accept)) {
        if (accept)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    QOpenGLWidget::dragMoveEvent(event);
}

void TProcessorWindow::dragLeaveEvent(QDragLeaveEvent* event) {
    bool accept = false;
    if (Controller) {
        // Qt's leave event carries no position, so the cursor's current place is used, converted
        // to view coordinates. It can lie outside the view.
        const QPoint at = mapFromGlobal(QCursor::pos());
        if (Controller->DragOver(nullptr, at.x(), at.y(), dsDragLeave, accept)) return;
    }
    QOpenGLWidget::dragLeaveEvent(event);
}

void TProcessorWindow::dropEvent(QDropEvent* event) {
    const QPoint at = event->position().toPoint();
    if (Controller && Controller->DragDrop(DragSourceOf(event), at.x(), at.y())) {
        event->acceptProposedAction();
        return;
    }
    QOpenGLWidget::dropEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The popup menu

namespace {
// The runner lives inside a function so that it is built at first use, whatever the order in which
// static objects are set up.
TProcessorPopupMenu::TRunner& PopupRunner() {
    static TProcessorPopupMenu::TRunner runner;
    return runner;
}
const char* const commandProperty = "valtiroCommand";
} // namespace

void TProcessorPopupMenu::SetRunner(TRunner runner) {
    PopupRunner() = std::move(runner);
}

TProcessorPopupMenu::TProcessorPopupMenu(QWidget* parent) : QMenu(parent) {}

// Numbers start at 1, so 0 can stand for no action. The number is stored on the action as a
// property, so later calls give the same one for as long as the action lives.
int TProcessorPopupMenu::CommandOf(QAction* action) {
    static std::atomic<int> next{0};
    if (!action) return 0;
    const QVariant stored = action->property(commandProperty);
    if (stored.isValid()) return stored.toInt();
    const int command = ++next;
    action->setProperty(commandProperty, command);
    return command;
}

QAction* TProcessorPopupMenu::AddItem(const QString& caption, const QString& name,
                                      std::function<void()> handler) {
    QAction* action = addAction(caption);
    action->setObjectName(name);
    // The pointer is the key by which run finds the handler again. The menu owns the action; this
    // list does not.
    handlers_.emplace_back(action, std::move(handler));
    return action;
}

void TProcessorPopupMenu::run(QAction* chosen) {
    for (auto& [action, handler] : handlers_)
        if (action == chosen) {
            // An item that was added with an empty handler ends here and does nothing.
            if (handler) handler();
            return;
        }
    chosen->trigger();
}

void TProcessorPopupMenu::Popup(int x, int y) {
    services::TUserActionsLog* log = services::UserActionsLog();
    const QPoint at(x, y);
    // Numbers are given after OnPopup has run, so items that it adds are numbered too, in menu
    // order unless they already had a number.
    auto show = [this, &at]() -> QAction* {
        for (QAction* action : actions())
            CommandOf(action);
        return PopupRunner() ? PopupRunner()(*this, at) : exec(at);
    };
    // Kept in a local so that the menu leaves the list of the same controller it was put on, even
    // if ProjectController changes while the item runs.
    TProcessor* controller = ProjectController;
    // Without a controller the menu joins no list and the chosen item is not logged, but the log
    // is still muted and unmuted in pairs.
    if (!controller) {
        if (log) log->Mute();
        try {
            if (OnPopup) OnPopup(*this);
            if (QAction* chosen = show()) run(chosen);
        } catch (...) {
            if (log) log->Unmute();
            throw;
        }
        if (log) log->Unmute();
        return;
    }
    controller->PopupList.push_back(this);
    if (log) log->Mute();
    auto restore = [controller, this, log] {
        auto& list = controller->PopupList;
        // Searches from the end to remove the latest entry of this menu, which matters if it is
        // listed twice. The step by one is needed because base() of a reverse iterator points one
        // past its element: for a match at index 2, base() is index 3 and the next one's is index
        // 2.
        auto it = std::find(list.rbegin(), list.rend(), static_cast<QMenu*>(this));
        if (it != list.rend()) list.erase(std::next(it).base());
        if (log) log->Unmute();
    };
    try {
        if (OnPopup) OnPopup(*this);
        if (QAction* chosen = show()) {
            // Name and number are taken before the item runs, because its handler may change or
            // delete the action. An item that throws skips the log line.
            const std::string name = chosen->objectName().toStdString();
            const int command = CommandOf(chosen);
            run(chosen);
            if (log) log->LogMenu(name.empty() ? std::to_string(command) : name);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---------------------------------------------------------------------------------------------
// The window factory

IViewWindowSeam* TProjectWindowFactory::CreateViewWindow(IMainWindowSeam*& mainWindow) {
    mainWindow = MainSeam;
    // A factory shared by every project serves the project whose controller is being started.
    IProjectSeam* project = Project ? Project : ProjectController ? ProjectController->Project : nullptr;
    // Window and view are checked separately, so a view that is gone is made again inside a
    // project window that still stands. Both pointers turn null by themselves when Qt deletes the
    // objects, for instance along with the main window.
    if (!Window) {
        Window = MakeProjectWindow(MainWindow, project);
        if (OnWindowMade) OnWindowMade(Window, project);
    }
    if (!View) View = new TProcessorWindow(Window);
    return View.data();
}

// Ignores a view that is not this factory's current one, so a second call for the same view does
// nothing. The pointers are cleared before the delete, so code that runs during the destruction
// finds the factory empty, and the next CreateViewWindow builds a new pair.
void TProjectWindowFactory::FreeViewWindow(IViewWindowSeam* view) {
    if (!View || view != static_cast<IViewWindowSeam*>(View.data())) return;
    TProjectWindow* window = Window;
    Window = nullptr;
    View = nullptr;
    delete window; // the view window goes with it
}

} // namespace app
