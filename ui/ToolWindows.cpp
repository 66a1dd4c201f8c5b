#include "ui/ToolWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace ui {

namespace {

constexpr int CloseButtonSize = 20;

// Keeps the close button in the window's top-right corner and above the window's content.
class TCornerKeeper : public QObject {
public:
    TCornerKeeper(QWidget* window, QToolButton* button) : QObject(window), window_(window), button_(button) {
        window->installEventFilter(this);
        Place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
             event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildAdded))
            Place();
        return QObject::eventFilter(watched, event);
    }

private:
    void Place() {
        button_->setGeometry(window_->width() - CloseButtonSize - 2, 2, CloseButtonSize, CloseButtonSize);
        button_->raise();
    }
    QWidget* window_;
    QToolButton* button_;
};

// Hands the keyboard back to the owner when the window hides while it holds it (or while its own
// activation is still on its way): a window manager would; without one the focus falls to the
// screen and no window of the program is active until a press activates one.
class TFocusReturner : public QObject {
public:
    explicit TFocusReturner(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide) ReturnFocus();
        return QObject::eventFilter(watched, event);
    }

private:
    void ReturnFocus() {
        QWidget* owner = window_->parentWidget() ? window_->parentWidget()->window() : nullptr;
        if (!owner || !owner->isVisible()) return;
        const QWindow* focus = QGuiApplication::focusWindow();
        if (focus && (focus == window_->windowHandle() || focus == owner->windowHandle()))
            owner->activateWindow();
    }
    QWidget* window_;
};

QRect WorkArea(const QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

constexpr const char* ToolBarProperty = "toolWindowsStayBelow";

// The owner's top edge on the screen below its menu bar and tool bars: where its work area starts.
int OwnerWorkTop(const QWidget* owner) {
    int top = owner->frameGeometry().top();
    if (const auto* main = qobject_cast<const QMainWindow*>(owner); main && main->centralWidget())
        top = main->centralWidget()->mapToGlobal(QPoint(0, 0)).y();
    for (const QWidget* bar : owner->findChildren<QWidget*>()) {
        const bool isBar = qobject_cast<const QMenuBar*>(bar) || qobject_cast<const QToolBar*>(bar) ||
                           bar->property(ToolBarProperty).toBool();
        if (isBar && bar->isVisible() && bar->window() == owner)
            top = std::max(top, bar->mapToGlobal(QPoint(0, bar->height())).y());
    }
    return top;
}

} // namespace

void MarkAsToolBar(QWidget* bar) {
    bar->setProperty(ToolBarProperty, true);
}

QToolButton* SetUpToolWindow(QWidget* window) {
    window->setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* button = new QToolButton(window);
    button->setObjectName(QStringLiteral("ToolWindowClose"));
    button->setIcon(window->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QStringLiteral("Esc"));
    QObject::connect(button, &QToolButton::clicked, window, &QWidget::close);
    new TCornerKeeper(window, button);
    new TFocusReturner(window);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    return button;
}

void PlaceBesideOwner(QWidget* window, const QWidget* owner) {
    const QRect work = WorkArea(owner);
    // The frame the window manager adds: known once the window was shown; before that the
    // owner's frame stands for it.
    QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
    if (frameExtra.isNull() && owner) frameExtra = owner->frameGeometry().size() - owner->geometry().size();
    // Below the owner's bars: shorter rather than over them, while a useful height is left.
    const int top = owner ? std::max(OwnerWorkTop(owner), work.top()) : work.top();
    QSize room = work.size() - frameExtra;
    if (const int below = work.bottom() + 1 - top - frameExtra.height(); below >= 200) room.setHeight(below);
    const QSize size = window->size().boundedTo(room);
    if (size != window->size()) window->resize(size);
    const QSize outer = size + frameExtra;
    QPoint at;
    if (!owner) {
        at = work.center() - QPoint(outer.width() / 2, outer.height() / 2);
    } else {
        const QRect frame = owner->frameGeometry();
        if (frame.right() + 1 + outer.width() <= work.right() + 1)
            at = QPoint(frame.right() + 1, top);
        else if (frame.left() - outer.width() >= work.left())
            at = QPoint(frame.left() - outer.width(), top);
        else
            at = QPoint(frame.right() + 1 - outer.width(), top);
    }
    at.setX(std::clamp(at.x(), work.left(), work.right() + 1 - outer.width()));
    at.setY(std::clamp(at.y(), work.top(), work.bottom() + 1 - outer.height()));
    // A window's position is that of its frame.
    window->move(at);
}

} // namespace ui
