#pragma once
// The share slider of the dispersion editor: a bar whose pixel columns take the colours a callback
// gives for their values, with two triangle markers at the value (above and below the bar). The
// marker is dragged, or a press elsewhere on the bar makes the value jump there. UI thread only.
#include <QColor>
#include <QWidget>

#include <functional>

namespace catalogue {

class TColorBar : public QWidget {
public:
    explicit TColorBar(QWidget* parent = nullptr);

    double Value() const { return FValue; }
    // The value limited to the range; a change repaints.
    void SetValue(double value);
    double Minimum = 0.0;
    double Maximum = 255.0;
    // The marker's half-width; 0 turns the slider behaviour off.
    int MarkerWidth = 4;
    QColor MarkerOutlineColor = Qt::black;
    QColor MarkerColor = Qt::black;
    // The card index of the bar.
    int Tag = 0;

    // The colour of a pixel column of the given value (white without one).
    std::function<QColor(TColorBar* bar, double value)> OnGetColor;
    // A press on the bar begins a change.
    std::function<void(TColorBar* bar)> OnChanging;
    // The value changed; the flag tells whether the left button is still held.
    std::function<void(TColorBar* bar, bool buttonHeld)> OnChange;

    // The bar rectangle: the client rectangle less m - 1 pixels left and right and m + 2 top and
    // bottom.
    QRect BarRect() const;
    // The value at a pixel from the bar's inner left edge, and the pixel of a value.
    double ValueAtPixel(double pixel) const;
    double PixelOfValue(double value) const;
    bool Hot() const { return FHot; }
    bool Dragging() const { return FDragging; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The pixel span of the value range.
    double Span() const;
    int MarkerX() const;
    bool OnMarker(int x) const;

    double FValue = 0.0;
    bool FHot = false;
    bool FDragging = false;
    int LastX = 0;
};

} // namespace catalogue
