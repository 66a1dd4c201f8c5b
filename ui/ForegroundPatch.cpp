#include "ui/ForegroundPatch.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

class TToolTipsAlways : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Polish comes before a widget first shows, Show again whenever one becomes a window.
        if (event->type() == QEvent::Polish || event->type() == QEvent::Show)
            if (watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                if (widget->isWindow() && !widget->testAttribute(Qt::WA_AlwaysShowToolTips))
                    widget->setAttribute(Qt::WA_AlwaysShowToolTips, true);
            }
        return false;
    }
};

} // namespace

void PatchForegroundTest() {
    if (!qApp) return;
    // Once per application: the filter goes with the application that owns it, and a later one
    // (a program body run again in the same process) gets its own.
    static QPointer<TToolTipsAlways> filter;
    if (filter) return;
    filter = new TToolTipsAlways;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

} // namespace ui
