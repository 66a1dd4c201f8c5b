#include "ui/LayoutPanel.h"

#include "ui/Theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <vector>

namespace ui {

namespace {

void SetBackground(QWidget& widget, TColor color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// A vertical row root measures its content height, any other row its content width.
void AxisOfRowRoot(const Ref<ILayout>& root, int32_t& w, int32_t& h, bool& vertical, bool& isRow) {
    isRow = false;
    vertical = false;
    if (auto row = As<IRowLayout>(root)) {
        isRow = true;
        vertical = row->GetDirection() == rdDown || row->GetDirection() == rdUp;
        if (vertical)
            h = 0;
        else
            w = 0;
    }
}

} // namespace

// ---- TLayoutPanel -----------------------------------------------------------------------------

TLayoutPanel::TLayoutPanel(QWidget* parent) : QWidget(parent), Manager(TLayoutManager::Create(this)) {}

TLayoutPanel::~TLayoutPanel() {
    // The child widgets go with the panel now (Qt would delete them next anyway); clearing the
    // builder first would only take them off the panel and leave them to a later event loop.
    // A child may free siblings of its own as it goes (an edit its labels): each is deleted only
    // while it still lives.
    std::vector<QPointer<QWidget>> children;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        children.emplace_back(child);
    for (const QPointer<QWidget>& child : children)
        delete child.data();
    Manager->Clear();
}

void TLayoutPanel::ResizeHandling() {
    // Placing the controls or taking the content's size resizes the panel again: that resize
    // is this one's own doing.
    if (Resizing) return;
    Resizing = true;
    int32_t w = width();
    int32_t h = height();
    bool vertical = false;
    bool isRow = false;
    AxisOfRowRoot(Manager->GetRoot(), w, h, vertical, isRow);
    Manager->Measure(w, h);
    Manager->MoveTo(0, 0);
    if (isRow) {
        if (vertical)
            resize(width(), h);
        else
            resize(w, height());
    }
    Resizing = false;
    if (OnResize) OnResize();
}

QSize TLayoutPanel::NegotiateSize(QSize proposed) {
    int32_t w = proposed.width();
    int32_t h = proposed.height();
    Manager->Measure(w, h);
    return QSize(w, h);
}

void TLayoutPanel::SetBounds(int x, int y, int width, int height) {
    setGeometry(QRect(QPoint(x, y), NegotiateSize(QSize(width, height))));
}

void TLayoutPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResizeHandling();
}

// ---- TRollPanel -------------------------------------------------------------------------------

TRollPanel::TRollPanel(QWidget* parent) : QWidget(parent) {
    SetBackground(*this, ThemeLineColor);

    HeaderPanel = new QWidget(this);
    SetBackground(*HeaderPanel, ThemeLineColor);
    HeaderPanel->setCursor(Qt::PointingHandCursor);
    HeaderPanel->installEventFilter(this);

    CaptionLabel = new QLabel(HeaderPanel);
    QFont font = CaptionLabel->font();
    ApplyFontName(font, ThemeFontName);
    font.setPointSizeF(10);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    CaptionLabel->setFont(font);
    QPalette captionPalette = CaptionLabel->palette();
    captionPalette.setColor(QPalette::WindowText, ToQColor(ThemeRollFontColor));
    CaptionLabel->setPalette(captionPalette);
    CaptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CaptionLabel->installEventFilter(this);

    ToggleButton = new TCustomStyleButton(HeaderPanel);
    ToggleButton->SetFontColor(ThemeButtonFontColor);
    ToggleButton->SetCaption(QStringLiteral("-"));
    ToggleButton->resize(20, 20);
    ToggleButton->OnClick = [this] { Toggle(); };

    ClientPanel = new TLayoutPanel(this);
    SetBackground(*ClientPanel, ThemeFaceColor);
    ClientPanel->setCursor(Qt::PointingHandCursor);
    ClientPanel->installEventFilter(this);
    ClientPanel->OnResize = [this] { ContentResized(); };

    PlaceChildren();
}

void TRollPanel::PlaceChildren() {
    const int w = width();
    HeaderPanel->setGeometry(0, 0, w, HeaderHeight);
    CaptionLabel->setGeometry(10, 0, std::max(0, w - 10), HeaderHeight);
    ToggleButton->move(w - ToggleButton->width() - 5, (HeaderHeight - 20) / 2);
    // The content stands below the header, as wide as the group; its own resize handling may then
    // take the height its tree needs. (A group made at the content's width still moves it down.)
    if (ClientPanel->pos() != QPoint(0, HeaderHeight)) ClientPanel->move(0, HeaderHeight);
    if (ClientPanel->width() != w) ClientPanel->resize(w, ClientPanel->height());
}

void TRollPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceChildren();
}

void TRollPanel::ContentResized() {
    ToggleButton->move(width() - ToggleButton->width() - 5, ToggleButton->y());
    const bool shown = !ClientPanel->isHidden();
    ToggleButton->SetCaption(shown ? QStringLiteral("-") : QStringLiteral("+"));
    int h = HeaderHeight;
    if (auto root = ClientPanel->GetManager()->GetRoot()) {
        if (shown) h += root->GetHeight()->GetMeasured();
    } else {
        h += ClientPanel->height();
    }
    if (h != height()) resize(width(), h);
}

void TRollPanel::Toggle() {
    ClientPanel->setVisible(ClientPanel->isHidden());
    if (auto* host = dynamic_cast<TLayoutPanel*>(parentWidget())) {
        ContentResized();
        for (QWidget* p = host; auto* panel = dynamic_cast<TLayoutPanel*>(p); p = p->parentWidget())
            panel->ResizeHandling();
    }
    if (OuterPanel) OuterPanel->ResizeHandling();
}

QScrollArea* TRollPanel::EnclosingScrollArea() const {
    // The group's host panel is the scroll area's widget: its parent is the area's viewport.
    QWidget* host = parentWidget();
    if (!host || !host->parentWidget()) return nullptr;
    if (auto* area = qobject_cast<QScrollArea*>(host->parentWidget())) return area;
    return qobject_cast<QScrollArea*>(host->parentWidget()->parentWidget());
}

bool TRollPanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            Dragging = true;
            DragStartY = int(mouse->globalPosition().y());
        }
        break;
    }
    case QEvent::MouseMove: {
        if (!Dragging) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int y = int(mouse->globalPosition().y());
        if (QScrollArea* area = EnclosingScrollArea()) {
            QScrollBar* bar = area->verticalScrollBar();
            bar->setValue(bar->value() + DragStartY - y);
        }
        DragStartY = y;
        break;
    }
    case QEvent::MouseButtonRelease: Dragging = false; break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
