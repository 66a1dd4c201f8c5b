#pragma once
// The card container of the dispersion editor: a scroll area that arranges its items in a grid of
// cells of the item size, as many per row as the width holds, each row filling the width (a lone
// cell per row is centred). It arranges again on every size change, on a press (which also takes
// the focus) and when asked. UI thread only.
#include <QRect>
#include <QScrollArea>

#include <vector>

namespace catalogue {

// The places of `count` items of itemWidth x itemHeight in a client `clientWidth` wide: the
// available width is max(item width, client width - 2 margin); c = max(1, (available + spacing)
// div (spacing + item width)) cells per row of (available - (c - 1) spacing) div c pixels; item i
// centred in cell i mod c of row i div c, rows item height + spacing apart, from the margin.
std::vector<QRect> ImposerCells(int count, int clientWidth, int itemWidth, int itemHeight, int margin,
                                int spacing);

class TImposerBox : public QScrollArea {
public:
    explicit TImposerBox(QWidget* parent = nullptr);

    int ItemWidth = 80, ItemHeight = 80;
    int ExpandedWidth = 160, ExpandedHeight = 160;
    int Margin = 10;
    int Spacing = 10;
    bool FitHeightToContent = false;
    bool Vertical = false;

    // The widget the items live on.
    QWidget* Content() const { return widget(); }
    // The items in their order (the content's child widgets that are shown).
    std::vector<QWidget*> Items() const;
    void Arrange();
    // The lowest edge of the items + the margin (2 margins without items), as last arranged.
    int ContentHeight() const { return LaidHeight; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool Arranging = false;
    int LaidHeight = 0;
};

} // namespace catalogue
