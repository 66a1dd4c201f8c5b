#pragma once
// The window control of a control node in the program: a Qt widget.
#include "ui/Layouts.h"

#include <QPointer>
#include <QWidget>

namespace ui {

class TWidgetControl : public IWindowControl {
public:
    explicit TWidgetControl(QWidget* widget) : Widget(widget) {}

    static Ref<TWidgetControl> Create(QWidget* widget) { return std::make_shared<TWidgetControl>(widget); }

    // The widget, or null once it has been destroyed (by the node or by its parent window).
    QWidget* GetWidget() const { return Widget.data(); }

    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void SetLeft(int32_t v) override;
    void SetTop(int32_t v) override;
    void SetWidth(int32_t v) override;
    void SetHeight(int32_t v) override;
    void SetVisible(bool visible) override;
    // Hides the widget, takes it off its parent and deletes it later (deleteLater).
    void Free() override;

private:
    QPointer<QWidget> Widget;
};

} // namespace ui
