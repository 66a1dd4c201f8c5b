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
    delete Widget.data();
}

} // namespace ui
