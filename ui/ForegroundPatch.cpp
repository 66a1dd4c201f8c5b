#include "ui/ForegroundPatch.h"

#include <QApplication>
#include <QEvent>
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
    static TToolTipsAlways* filter = nullptr;
    if (filter) return;
    filter = new TToolTipsAlways;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

} // namespace ui
