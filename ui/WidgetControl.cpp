#include "ui/WidgetControl.h"

namespace ui {

int32_t TWidgetControl::GetWidth() const {
    return Widget ? Widget->width() : 0;
}

int32_t TWidgetControl::GetHeight() const {
    return Widget ? Widget->height() : 0;
}

void TWidgetControl::SetLeft(int32_t v) {
    if (Widget) Widget->move(v, Widget->y());
}

void TWidgetControl::SetTop(int32_t v) {
    if (Widget) Widget->move(Widget->x(), v);
}

void TWidgetControl::SetWidth(int32_t v) {
    if (Widget) Widget->resize(v, Widget->height());
}

void TWidgetControl::SetHeight(int32_t v) {
    if (Widget) Widget->resize(Widget->width(), v);
}

void TWidgetControl::SetVisible(bool visible) {
    if (Widget) Widget->setVisible(visible);
}

void TWidgetControl::Free() {
    // A panel may be cleared from inside a signal of one of its own widgets: deleting the widget
    // there would pull it from under Qt. It leaves the screen and its parent at once and is
    // deleted when control returns to the event loop.
    QWidget* widget = Widget.data();
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace ui
