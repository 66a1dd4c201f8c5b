/*
 * Builds and runs two floating windows, a slider over a picture and a panel with three ratios and
 * a focus field, and wraps them for the print module. User input is stored in the control first
 * and then announced by a command without parameters, so the receiver reads the new value back
 * through the wrapper. In the other direction, the show calls write values into the controls
 * without sending commands, then place the window in screen coordinates. The slider also commits a
 * journal step when the mouse is released.
 */
#include "print/PrintForms.h"

#include "app/shell/Processor.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "print/PrnBase.h"
#include "ui/EditControl.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

namespace print {

namespace {

// The windows have no system frame, so each draws its own one-pixel border when painting.
constexpr Qt::WindowFlags FloatingFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

void CommitStep(std::uint8_t code) {
    if (app::ProjectController && app::ProjectController->Journal)
        app::ProjectController->Journal->CommitStep(code);
}

// The forms are top-level windows and move in screen coordinates, while callers give points of the
// view. Without a view the point is used as it is.
QPoint ToScreen(QWidget* view, const QPoint& point) {
    return view ? view->mapToGlobal(point) : point;
}

} // namespace

// --- the slider

TZImage::TZImage(QWidget* parent) : QWidget(parent) {
    // Promises Qt that painting covers every pixel, which paintEvent keeps by filling with white
    // when there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Row 0 gives Upper and the last row gives Lower. With height 256 and bounds 0 to 1, row 51 is
// 51/255 = 0.2 of the way down and gives 0.8.
double TZImage::ValueFromRow(int y) const {
    const int last = height() - 1;
    // A control one row high has its row at the top.
    const double fraction = last > 0 ? static_cast<double>(y) / last : 0.0;
    const double v = Lower + (1 - fraction) * (Upper - Lower);
    // During a drag the mouse may be above or below the control, which would give values past the
    // bounds. The min and max keep the clamp valid when Lower is greater than Upper.
    return std::clamp(v, std::min(Lower, Upper), std::max(Lower, Upper));
}

// The inverse of ValueFromRow: with height 256 and bounds 0 to 1, 0.8 gives row 51. Equal bounds
// would divide by zero, so the line then goes to the top row.
int TZImage::LineRow() const {
    const double span = Upper - Lower;
    const double fraction = span != 0 ? (Value - Lower) / span : 1.0;
    return static_cast<int>(std::lround((height() - 1) * (1 - fraction)));
}

void TZImage::SetValue(double value) {
    if (value == Value) return;
    Value = value;
    update();
}

void TZImage::TrackRow(int y) {
    const double v = ValueFromRow(y);
    if (v == Value) return;
    // Stored before the command is sent, because the command carries no value and ZoomValue reads
    // it from here.
    Value = v;
    update();
    SendToActiveModule(foundation::cmModifyZOffset, nullptr);
}

void TZImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (Picture.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(rect(), Picture);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // it is shrunk by one to stay visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const int row = LineRow();
    painter.fillRect(QRect(0, row, width(), 2), Qt::red);
}

void TZImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) TrackRow(event->position().toPoint().y());
}

void TZImage::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) TrackRow(event->position().toPoint().y());
}

void TZImage::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging sends many value changes, but the journal gets one step, when the button is
    // released.
    if (event->button() == Qt::LeftButton) CommitStep(foundation::cmModifyZOffset);
}

TPrnZForm::TPrnZForm(QWidget* parent) : QWidget(parent, FloatingFlags) {
    // Showing the form does not activate it, so the keyboard stays with the window that had it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(256, 256);
    slider_ = new TZImage(this);
    slider_->setGeometry(rect());
}

void TPrnZForm::ShowAt(QWidget* view, const QPointF& point, double value, double upper, double lower) {
    slider_->Lower = lower;
    slider_->Upper = upper;
    slider_->SetValue(value);
    // SetValue skips the repaint when the value is unchanged, but the bounds or the picture may
    // still be new.
    slider_->update();
    move(ToScreen(
        view, QPoint(static_cast<int>(std::lround(point.x())), static_cast<int>(std::lround(point.y())))));
    show();
}

// --- the ratio form

TRatioForm::TRatioForm(QWidget* parent) : QWidget(parent, FloatingFlags) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(FormWidth, FormHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    static const char* const captions[] = {"1 x 1", "2 x 3", "3 x 4"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(captions[i]), this);
        button->setObjectName(QStringLiteral("Ratio%1").arg(i));
        button->setGeometry(5 + 50 * i, 5, 50, 20);
        // Qt emits clicked for user clicks but not for setChecked, so choosing a ratio from code
        // does not come through here.
        QObject::connect(button, &QRadioButton::clicked, this, [this, i] { RatioClicked(i); });
        ratios_[static_cast<std::size_t>(i)] = button;
    }
    focus_ = new ui::TEditControl(this);
    focus_->setObjectName(QStringLiteral("SnapshotFocus"));
    focus_->SetMin(MinFocus);
    focus_->SetMax(MaxFocus);
    focus_->SetMinBoundEnabled(true);
    focus_->SetMaxBoundEnabled(true);
    focus_->SetIncDecMode(ui::imInteger);
    focus_->SetLabelPosition(ui::lpLeft);
    const int editHeight = focus_->sizeHint().height();
    focus_->setGeometry((FormWidth - 30) / 2, FormHeight - 2 - editHeight, 30, editHeight);
    focus_->SetCaption(QStringLiteral("Focus"));
    // Connected last, so the setup calls above cannot reach FocusChanged.
    focus_->OnChange = [this](ui::TEditControl*) { FocusChanged(); };
}

double TRatioForm::FocusValue() const {
    return focus_->GetValue();
}

void TRatioForm::RatioClicked(int tag) {
    QRadioButton* button = Ratio(tag);
    // Clicking the ratio already chosen sends nothing. SelectedIndex is set before the command,
    // since RatioIndex returns it to the module.
    if (Updating || !button->isChecked() || tag == SelectedIndex) return;
    SelectedIndex = tag;
    SendToActiveModule(foundation::cmModifySnapshot, nullptr);
}

void TRatioForm::FocusChanged() {
    if (Updating) return;
    // A number outside the bounds is refused while it is typed: the snapshot keeps its focus.
    const std::string text = focus_->text().toStdString();
    double typed = 0;
    if (!ui::TryParseNumber(text, ui::CommaFormat, typed) &&
        !ui::TryParseNumber(text, ui::PointFormat, typed))
        return;
    // Both bounds are allowed. While 120 is typed, 1 and 12 are below 50 and send nothing; only
    // 120 sends the command.
    if (typed < MinFocus || typed > MaxFocus) return;
    SendToActiveModule(foundation::cmSetSnapshotFocus, nullptr);
}

void TRatioForm::ShowAt(QWidget* view, const QPoint& leftTop, const QPoint& right, bool keepControls,
                        double focus, int index) {
    if (!keepControls) {
        // Setting the focus value can raise the change event, which must not be sent back as if
        // the user had typed it.
        Updating = true;
        if (index < 0 || index > 2) {
            for (QRadioButton* button : ratios_) {
                // An exclusive group does not let its checked button be unchecked, so exclusivity
                // is lifted for the moment of clearing.
                button->setAutoExclusive(false);
                button->setChecked(false);
                button->setAutoExclusive(true);
            }
        } else {
            QRadioButton* button = Ratio(index);
            button->setChecked(true);
            if (isVisible()) button->setFocus();
        }
        SelectedIndex = index;
        focus_->SetValue(focus);
        Updating = false;
    }
    // With x from 100 to 400 the form starts at 100 + (300 - 160) / 2 = 170. A span narrower than
    // the form gives a negative offset, and the form sticks out equally on both sides.
    const int left = leftTop.x() + (right.x() - leftTop.x() - FormWidth) / 2;
    move(ToScreen(view, QPoint(left, leftTop.y())));
    show();
    if (view && !focus_->hasFocus()) view->setFocus();
}

void TRatioForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- both forms for the module

TPrintFloatingForms::TPrintFloatingForms() : zoom_(new TPrnZForm()), ratio_(new TRatioForm()) {
    // Sized like the zoom form, which its slider fills, so the picture is drawn without scaling.
    picture_.SetSize(zoom_->width(), zoom_->height());
}

// The forms have no parent widget, so Qt does not free them and they are deleted here.
TPrintFloatingForms::~TPrintFloatingForms() {
    delete zoom_;
    delete ratio_;
}

QWidget* TPrintFloatingForms::View() {
    return app::ProjectController ? dynamic_cast<QWidget*>(app::ProjectController->ViewWindow) : nullptr;
}

void TPrintFloatingForms::Hide() {
    zoom_->hide();
    ratio_->hide();
}

// The picture stays owned by this object, and each call wipes what was drawn before. Drawing must
// therefore be finished and shown before the next call.
void* TPrintFloatingForms::ZoomBitmap() {
    std::fill(picture_.Pixels.begin(), picture_.Pixels.end(), 0xFFFFFFFFu);
    return &picture_;
}

double TPrintFloatingForms::ZoomValue() {
    return zoom_->Slider()->Value;
}

int TPrintFloatingForms::RatioIndex() {
    return ratio_->SelectedIndex;
}

double TPrintFloatingForms::FocusValue() {
    return ratio_->FocusValue();
}

bool TPrintFloatingForms::FocusFieldHasFocus() {
    return ratio_->Focus()->hasFocus();
}

void TPrintFloatingForms::ShowZoomAt(double x, double y, double value, double upper, double lower) {
    // The side view the answering image drew into the picture.
    if (picture_.Width > 0 && picture_.Height > 0) {
        // The pixels are copied, so whitening the picture later does not change the one on screen.
        // Copying goes row by row because scanLine gives the start of each image row.
        QImage image(picture_.Width, picture_.Height, QImage::Format_RGB32);
        for (int row = 0; row < picture_.Height; ++row)
            std::copy_n(picture_.Pixels.data() + static_cast<std::size_t>(row) * picture_.Width,
                        picture_.Width, reinterpret_cast<std::uint32_t*>(image.scanLine(row)));
        zoom_->Slider()->Picture = image;
    }
    zoom_->ShowAt(View(), {x, y}, value, upper, lower);
}

void TPrintFloatingForms::ShowRatioAt(const foundation::TVec3d& leftTop, const foundation::TVec3d& right,
                                      bool keepControls, double focus, int index) {
    // Only x and y are used, rounded to whole pixels; z is dropped.
    auto point = [](const foundation::TVec3d& v) {
        return QPoint(static_cast<int>(std::lround(v.x)), static_cast<int>(std::lround(v.y)));
    };
    ratio_->ShowAt(View(), point(leftTop), point(right), keepControls, focus, index);
}

} // namespace print
