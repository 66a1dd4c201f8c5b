#pragma once
// The two small borderless forms that float over the print view when a snapshot is double-clicked:
// the zoom form (a vertical slider over a side view of the snapshot) and the ratio form (three
// aspect ratios and the snapshot's focus). They talk to the active module only through commands
// without parameters (95, 101, 120); the module reads the values it sends on from the forms.
#include "print/ModPrint.h"
#include "render/RenderTypes.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <array>
#include <cstdint>

class QRadioButton;

namespace ui {
class TEditControl;
}

namespace print {

// The slider: a picture with a red line at the current value, lower bound at the bottom row, upper
// at the top one.
class TZImage : public QWidget {
public:
    explicit TZImage(QWidget* parent = nullptr);

    QImage Picture;
    double Lower = 0;
    double Upper = 1;
    double Value = 0;

    // The value of a row of the control, within the bounds.
    double ValueFromRow(int y) const;
    // The row the line is drawn at for the current value.
    int LineRow() const;
    // Stores and repaints when it differs; sends nothing.
    void SetValue(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // From the mouse row: a new value is stored and sent on (95).
    void TrackRow(int y);
};

class TPrnZForm : public QWidget {
public:
    explicit TPrnZForm(QWidget* parent = nullptr);
    TZImage* Slider() const { return slider_; }
    // Sets the slider and shows the form with its top left corner at the point of the view's client
    // area.
    void ShowAt(QWidget* view, const QPointF& point, double value, double upper, double lower);

private:
    TZImage* slider_;
};

class TRatioForm : public QWidget {
public:
    static constexpr int FormWidth = 160;
    static constexpr int FormHeight = 50;
    static constexpr double MinFocus = 50;
    static constexpr double MaxFocus = 400;

    explicit TRatioForm(QWidget* parent = nullptr);

    // -1 or 0 ... 2: the ratio the form shows as chosen.
    int SelectedIndex = -1;
    // Set while the form writes its controls: their events send nothing.
    bool Updating = false;

    QRadioButton* Ratio(int index) const { return ratios_[static_cast<std::size_t>(index)]; }
    ui::TEditControl* Focus() const { return focus_; }
    // The focus value, within its bounds.
    double FocusValue() const;
    // Unless keepControls: the ratio of the index (none outside 0 ... 2) and the focus are shown.
    // The form is then placed centred between the two points' x, its top at the first's y (points of
    // the view's client area), and shown; the view gets the focus back unless the focus field has it.
    void ShowAt(QWidget* view, const QPoint& leftTop, const QPoint& right, bool keepControls, double focus,
                int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RatioClicked(int tag);
    void FocusChanged();
    std::array<QRadioButton*, 3> ratios_{};
    ui::TEditControl* focus_ = nullptr;
};

// Both forms as the print module uses them: made once with its side panel, freed with the module.
class TPrintFloatingForms : public IPrintFloatingForms {
public:
    TPrintFloatingForms();
    ~TPrintFloatingForms() override;
    TPrintFloatingForms(const TPrintFloatingForms&) = delete;
    TPrintFloatingForms& operator=(const TPrintFloatingForms&) = delete;

    TPrnZForm* ZoomForm() const { return zoom_; }
    TRatioForm* RatioForm() const { return ratio_; }

    void Hide() override;
    // The picture a scheme image draws its side view into, the zoom form's size, white again.
    void* ZoomBitmap() override;
    double ZoomValue() override;
    int RatioIndex() override;
    double FocusValue() override;
    bool FocusFieldHasFocus() override;
    void ShowZoomAt(double x, double y, double value, double upper, double lower) override;
    void ShowRatioAt(const foundation::TVec3d& leftTop, const foundation::TVec3d& right, bool keepControls,
                     double focus, int index) override;

private:
    // The 3D view window of the running program (nil without one).
    static QWidget* View();
    TPrnZForm* zoom_;
    TRatioForm* ratio_;
    render::TBitmap picture_;
};

} // namespace print
