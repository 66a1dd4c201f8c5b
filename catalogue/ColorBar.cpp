/*
 * Paints a bar of coloured columns with two markers and turns mouse input into a value. Painting,
 * hit testing and dragging share one linear mapping between pixels and values, so the marker
 * stands on the column of its value. A left press on the bar starts a drag, moves shift FValue
 * from LastX, and the release ends it with a last OnChange.
 */
#include "catalogue/ColorBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace catalogue {

TColorBar::TColorBar(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole widget itself, so Qt need not erase it first; mouse tracking
    // delivers moves without a button, which the hover state needs.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
}

void TColorBar::SetValue(double value) {
    // Ordering the limits keeps std::clamp valid when Minimum is greater than Maximum. OnChange is
    // left to the mouse handlers, so setting a value from code does not call it.
    value = std::clamp(value, std::min(Minimum, Maximum), std::max(Minimum, Maximum));
    if (value == FValue) return;
    FValue = value;
    update();
}

QRect TColorBar::BarRect() const {
    const int m = MarkerWidth;
    return rect().adjusted(m - 1, m + 2, -(m - 1), -(m + 2));
}

// The distance from the first to the last inner column. At width 265 and marker width 4 the inner
// columns are 4 to 260, so the span is 256 and the last column has exactly the value Maximum.
double TColorBar::Span() const {
    return static_cast<double>(width() - 2 * MarkerWidth - 1);
}

double TColorBar::ValueAtPixel(double pixel) const {
    const double span = Span();
    if (span <= 0) return Minimum;
    return Minimum + (Maximum - Minimum) * pixel / span;
}

double TColorBar::PixelOfValue(double value) const {
    if (Maximum == Minimum) return 0.0;
    return Span() * (value - Minimum) / (Maximum - Minimum);
}

int TColorBar::MarkerX() const {
    // The added 1 skips the outline, matching the offset that painting and pressing subtract.
    return BarRect().left() + 1 + static_cast<int>(std::lround(PixelOfValue(FValue)));
}

bool TColorBar::OnMarker(int x) const {
    // The vertical position is ignored, so the column between the two tips counts as marker too.
    return std::abs(x - MarkerX()) <= MarkerWidth;
}

void TColorBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    const int m = MarkerWidth;
    const QRect bar = BarRect();
    if (width() < 2 * m || bar.height() < 3) return;
    // The outline, then each inner column in its value's colour.
    painter.setPen(MarkerOutlineColor);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    for (int x = bar.left() + 1; x < bar.right(); ++x) {
        const double value = ValueAtPixel(x - bar.left() - 1);
        painter.setPen(OnGetColor ? OnGetColor(this, value) : QColor(Qt::white));
        painter.drawLine(x, bar.top() + 1, x, bar.bottom() - 1);
    }
    if (!isEnabled()) return;
    // The two markers: one tip just below the bar pointing up, one just above pointing down.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel centres the antialiased tips on the marker's column.
    const double x = MarkerX() + 0.5;
    const double below = bar.bottom() + 1 + 0.5;
    const double above = bar.top() - 2 + 0.5;
    QPainterPath lower;
    lower.moveTo(x, below);
    lower.lineTo(x + m, below + m);
    lower.lineTo(x - m, below + m);
    lower.closeSubpath();
    QPainterPath upper;
    upper.moveTo(x, above);
    upper.lineTo(x + m, above - m);
    upper.lineTo(x - m, above - m);
    upper.closeSubpath();
    painter.setPen(QPen(MarkerColor, 1));
    const QBrush fill = FHot || FDragging ? QBrush(MarkerColor) : QBrush(Qt::NoBrush);
    painter.setBrush(fill);
    painter.drawPath(lower);
    painter.drawPath(upper);
}

void TColorBar::mousePressEvent(QMouseEvent* event) {
    if (MarkerWidth <= 0 || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press activates the slider's window, as the window system does on a click (the moves
    // follow only while it is active).
    if (!window()->isActiveWindow()) window()->activateWindow();
    const int px = event->position().toPoint().x();
    const QRect bar = BarRect();
    if (OnMarker(px)) {
        FDragging = true;
        LastX = px;
        if (OnChanging) OnChanging(this);
        FHot = true;
        update();
    } else if (px >= bar.left() && px <= bar.right()) {
        // Called before SetValue, so the callback can still read the old value.
        if (OnChanging) OnChanging(this);
        // A press on the left outline gives pixel -1, a value beyond the range that SetValue
        // limits.
        SetValue(ValueAtPixel(px - bar.left() - 1));
        FDragging = true;
        LastX = px;
        FHot = true;
        update();
        if (OnChange) OnChange(this, true);
    }
    event->accept();
}

void TColorBar::mouseMoveEvent(QMouseEvent* event) {
    if (MarkerWidth <= 0) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Only while the slider's window is the active one.
    if (!window()->isActiveWindow()) return;
    const int px = event->position().toPoint().x();
    if (FDragging) {
        const double before = FValue;
        // Subtracting Minimum turns the position into a difference: with a range of 0 to 255 over
        // 256 pixels, 10 pixels add about 9.96. The marker thus keeps its distance to the pointer.
        SetValue(FValue + (ValueAtPixel(px - LastX) - Minimum));
        if (FValue != before) {
            // LastX stays put while the value rests at a limit, so the pointer must come back past
            // that point before the value moves again.
            LastX = px;
            // Paints at once, before OnChange starts its own work.
            repaint();
            if (OnChange) OnChange(this, (event->buttons() & Qt::LeftButton) != 0);
        }
    } else {
        const bool hot = OnMarker(px);
        if (hot != FHot) {
            FHot = hot;
            update();
        }
    }
}

void TColorBar::mouseReleaseEvent(QMouseEvent* event) {
    if (MarkerWidth <= 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    FDragging = false;
    FHot = OnMarker(event->position().toPoint().x());
    update();
    // The false flag marks the end of the change, even when the value did not move.
    if (OnChange) OnChange(this, false);
}

void TColorBar::leaveEvent(QEvent* event) {
    if (FHot) {
        FHot = false;
        update();
    }
    QWidget::leaveEvent(event);
}

} // namespace catalogue
