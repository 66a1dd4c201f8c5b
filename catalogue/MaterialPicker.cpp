/*
 * Lets the user choose a project material in a field that shows its preview and name and opens a
 * pop-up grid of previews. The selector keeps the choice in a material link, and its button's down
 * state decides whether the pop-up is open. Opening binds the library box to the current project
 * list, sizes the form and marks the chosen material. A selection in the box travels back through
 * Pick into the link and then to OnMaterialChanged. Double-clicking or activating an unrelated
 * window closes the pop-up and releases the button.
 */
#include "catalogue/MaterialPicker.h"

#include "render/Materials.h"
#include "render/RenderServices.h"
#include "services/UserActionsLog.h"
#include "ui/LayoutManager.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include "foundation/UIText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>

namespace catalogue {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A material's preview drawn into a size x size picture on white.
QImage MaterialPreview(render::TMaterial* material, int size) {
    // At least 1 x 1, because a painter cannot work on an empty image. A missing material, or one
    // without Info, leaves a plain white square.
    QImage image(std::max(size, 1), std::max(size, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    if (material && material->Info && size > 0) {
        QPainter painter(&image);
        material->Info->DrawPreview(painter, size);
    }
    return image;
}

} // namespace

// ---- TDropDownButton --------------------------------------------------------------------------

TDropDownButton::TDropDownButton(QWidget* parent) : ui::TCustomStyleButton(parent) {
    // A click latches the button down, the next one releases it.
    SetAllowAllUp(true);
}

// The order sets the priority: disabled beats everything, and a latched button looks pressed even
// with the mouse over it.
TDropDownButton::TDrawState TDropDownButton::DrawState() const {
    if (!isEnabled()) return dsDisabled;
    if (Down() || FaceState() == ui::bfsDown) return dsPressed;
    if (Hovered()) return dsHot;
    return dsNormal;
}

void TDropDownButton::PaintButton(QPainter& painter) {
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.rect = rect();
    option.subControls = QStyle::SC_ComboBoxArrow;
    option.editable = false;
    option.frame = false;
    // initFrom takes over the widget's own mouse and pressed state. Clearing it leaves DrawState
    // alone to decide the look.
    option.state &= ~(QStyle::State_Sunken | QStyle::State_MouseOver | QStyle::State_On);
    option.activeSubControls = QStyle::SC_None;
    switch (DrawState()) {
    case dsDisabled: option.state &= ~QStyle::State_Enabled; break;
    case dsPressed:
        option.state |= QStyle::State_Sunken | QStyle::State_On;
        option.activeSubControls = QStyle::SC_ComboBoxArrow;
        break;
    case dsHot:
        option.state |= QStyle::State_MouseOver;
        option.activeSubControls = QStyle::SC_ComboBoxArrow;
        break;
    case dsNormal: break;
    }
    style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
}

// ---- TMaterialListIterator --------------------------------------------------------------------

int32_t TMaterialListIterator::GetCount() {
    return List ? List->Count : 0;
}

// The index is stored even when it is out of range, so CurrentMaterial checks it again. That also
// covers a list that shrinks after the move.
bool TMaterialListIterator::MoveTo(int32_t index) {
    Current = index;
    return index >= 0 && index < GetCount();
}

render::TMaterial* TMaterialListIterator::CurrentMaterial() const {
    if (!List || Current < 0 || Current >= List->Count) return nullptr;
    return List->Material(Current);
}

// Null when the index is out of range, the slot holds no material or its Info is not a grid item.
ui::IGridItem* TMaterialListIterator::GetItemAt(int32_t index) {
    if (!List || index < 0 || index >= List->Count) return nullptr;
    render::TMaterial* material = List->Material(index);
    return material ? dynamic_cast<ui::IGridItem*>(material->Info) : nullptr;
}

// Fills the template's node for the current material and draws it; MoveTo must have chosen that
// material before. True means the node was drawn here, false that the tag, the node type or the
// material did not fit.
bool TMaterialListIterator::DrawItem(int32_t tag, ui::ILayoutCanvas& canvas, const ui::Ref<ui::ILayout>& node,
                                     int32_t x, int32_t y, uint8_t state) {
    render::TMaterial* material = CurrentMaterial();
    if (!material || !node) return false;
    if (tag == tagMaterialPreview) {
        auto image = ui::As<ui::TImageLayout>(node);
        if (!image) return false;
        // The picture is 6 pixels smaller than the node: a measured width of 64 gives a preview of
        // 58.
        const QImage preview = MaterialPreview(material, image->GetWidth()->GetMeasured() - 6);
        image->SetImage(&preview);
        image->Draw(&canvas, x, y, state);
        return true;
    }
    if (tag == tagMaterialCaption) {
        auto text = ui::As<ui::TTextLayout>(node);
        if (!text) return false;
        text->SetText(material->GetDisplayName());
        text->Draw(&canvas, x, y, state);
        return true;
    }
    return false;
}

// ---- TMaterialLibraryBox ----------------------------------------------------------------------

TMaterialLibraryBox::TMaterialLibraryBox(QWidget* parent)
    : ui::TMultibox(parent), iterator_(std::make_shared<TMaterialListIterator>()) {
    SetBackColor(ui::VclColorToGPColor(ui::clWindow));
    ItemColor = ui::VclColorToGPColor(ui::clWindow);
    SetHoverColor(ui::VclColorToGPColor(ui::ThemeHotColor));
    SetSelectedColor(ui::VclColorToGPColor(ui::ThemeDownColor));
    SetSelectedHoverColor(ui::VclColorToGPColor(ui::ThemeHotDownColor));
    StretchItems = 0;
    SetItemLayout(MakeItemLayout());
    // The box keeps its own hold on the iterator, since binding another list later only changes
    // the iterator's List.
    SetIterator(iterator_);
}

// The list may outlive the box, so its handlers are removed first; otherwise it would call into a
// destroyed object.
TMaterialLibraryBox::~TMaterialLibraryBox() {
    Detach();
    ReleaseItemLayout(GetItemLayout());
}

void TMaterialLibraryBox::ReleaseItemLayout(const ui::Ref<ui::ILayout>& layout) {
    if (!layout) return;
    if (ui::Ref<ui::ILayoutManager> manager = layout->GetManager()) manager->Clear();
}

// Builds the template for one item, a preview with its caption in a row. The two tags are what
// DrawItem tells the nodes apart by, so both places must agree.
ui::Ref<ui::ILayout> TMaterialLibraryBox::MakeItemLayout() {
    auto manager = ui::TLayoutManager::Create();
    auto row = manager->BeginRow(ui::rdRight, "MaterialItem");
    row->GetMargins()->SetAll(5);
    auto image = manager->AddImage(tagMaterialPreview);
    image->GetWidth()->SetFixed(64);
    image->GetHeight()->SetFixed(64);
    image->SetTransparent(false);
    image->SetColor(0xFFFFFFFFu);
    manager->AddSpacing(4);
    auto text = manager->AddTaggedText(tagMaterialCaption, ui::ThemeFontName, 8);
    // At a screen resolution of 121 or more the caption gets 84 units instead of 64.
    text->GetWidth()->SetFixed(ui::ScreenResolution() >= 121 ? 84 : 64);
    text->GetHeight()->SetFixed(38);
    text->SetTextColor(ui::VclColorToGPColor(ui::ThemeFontColor));
    text->SetTextColor1(ui::VclColorToGPColor(ui::ThemeGridSelectedFontColor));
    text->SetTextColor2(ui::VclColorToGPColor(ui::ThemeHotFontColor));
    text->SetTextColor3(ui::VclColorToGPColor(ui::ThemeGridSelectedFontColor));
    manager->EndRow();
    // Only the root is handed out; ReleaseItemLayout gets back to the manager through it.
    ui::Ref<ui::ILayout> root = manager->GetRoot();
    int32_t w = 0, h = 0;
    manager->Measure(w, h);
    return root;
}

// Takes back both registrations made in SetMaterials, with the same method and object pairs. The
// list pointer and the iterator's copy are cleared together so that neither outlasts the other.
void TMaterialLibraryBox::Detach() {
    if (!materials_) return;
    materials_->RemoveChangeHandler({&TMaterialLibraryBox::ListChanged, this});
    materials_->RemoveNotification(foundation::MakeNotifyEvent<&TMaterialLibraryBox::ListFreed>(this));
    materials_ = nullptr;
    iterator_->List = nullptr;
}

void TMaterialLibraryBox::SetMaterials(render::TMaterialList* list) {
    // Binding the same list again only refreshes, so the handlers are not registered twice.
    // Passing null unbinds the box.
    if (list != materials_) {
        Detach();
        materials_ = list;
        if (list) {
            list->AddNotification(foundation::MakeNotifyEvent<&TMaterialLibraryBox::ListFreed>(this));
            list->AddChangeHandler({&TMaterialLibraryBox::ListChanged, this});
        }
    }
    iterator_->List = materials_;
    Refresh();
}

void TMaterialLibraryBox::ListFreed(foundation::TBaseObject* sender) {
    // A notification from a list that is no longer bound must not clear the present one.
    if (sender != materials_) return;
    // The dying list is told nothing more: it drops its handlers itself.
    materials_ = nullptr;
    // Cleared before the selection and the refresh, so that whatever they ask of the iterator
    // finds an empty list and not the dying one.
    iterator_->List = nullptr;
    ClearSelection();
    Refresh();
}

// Static because the list stores a plain function with an object pointer; self is the box given at
// registration. A box whose window is not created yet is not refreshed.
void TMaterialLibraryBox::ListChanged(void* self, render::TMaterialList*) {
    auto* box = static_cast<TMaterialLibraryBox*>(self);
    if (box->testAttribute(Qt::WA_WState_Created)) box->Refresh();
}

// Each call writes a log entry, with an empty name when nothing is selected, so this is meant for
// a real pick and not for a casual look at the selection.
render::TMaterial* TMaterialLibraryBox::SelectedMaterial() {
    render::TMaterial* material = nullptr;
    const int32_t index = GetItemIndex();
    if (materials_ && index >= 0 && index < materials_->Count) material = materials_->Material(index);
    services::Log(services::LOG_PICKMATERIAL, material ? material->Name : std::string());
    return material;
}

void TMaterialLibraryBox::mouseDoubleClickEvent(QMouseEvent* event) {
    ui::TMultibox::mouseDoubleClickEvent(event);
    if (OnDoubleClick) OnDoubleClick(this);
}

// ---- TPopupForm -------------------------------------------------------------------------------

TPopupForm::TPopupForm(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint) {
    // Closing must not delete the form, since the selector keeps it and opens it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    grip_ = new QSizeGrip(this);
    hide();
}

void TPopupForm::ShowFor(QWidget* control) {
    control_ = control;
    show();
    raise();
    activateWindow();
}

// Decides by the window that took over. The form stays open if that is the form itself or the
// window holding its control, where the button can still close it. Anything else hides it,
// including a null newActive, as when another application comes to the front.
void TPopupForm::Deactivated(QWidget* newActive) {
    if (isHidden()) return;
    if (newActive && newActive->window() == window()) return;
    if (control_ && newActive && newActive->window() == control_->window()) return;
    hide();
    if (auto* selector = dynamic_cast<TMaterialSelector*>(control_.data()))
        if (TDropDownButton* button = selector->DropDownButton()) {
            // The form closed without a click on the button, so the button is released here. Left
            // down, its next click would only release it and open nothing.
            button->SetDown(false);
            button->update();
        }
    control_ = nullptr;
}

bool TPopupForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        // The window that takes over is known once the activation has moved.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the activation may have come back in the meantime. Passing
            // this as the timer's context drops the call if the form is destroyed first.
            if (!isActiveWindow()) Deactivated(QApplication::activeWindow());
        });
    }
    return QWidget::event(event);
}

void TPopupForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize s = grip_->sizeHint();
    grip_->setGeometry(width() - s.width(), height() - s.height(), s.width(), s.height());
    // Keeps the grip above the form's content, which would otherwise cover it and take its mouse
    // input.
    grip_->raise();
}

// ---- TPickMaterialBoxForm ---------------------------------------------------------------------

TPickMaterialBoxForm::TPickMaterialBoxForm(QWidget* owner)
    : TPopupForm(owner), box_(new TMaterialLibraryBox(this)) {
    // The base class made the grip first, so the newer box would lie on top of it.
    box_->lower();
}

int TPickMaterialBoxForm::ScrollBarExtent() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

// Computes the form's rectangle for n items of w x h in rows of ten, with border b and scroll bar
// extent v. It is static in nature: everything it uses comes in as arguments. With n = 23, w = 70,
// h = 80, b = 2 and v = 17 it gets 3 rows, a width of 4 + 700 + 17 = 721 and a height of 4 + 240 +
// 17 = 261.
QRect TPickMaterialBoxForm::ComputeBounds(const QRect& control, const QRect& desktop, int n, int w, int h,
                                          int b, int v) {
    // Rounds up to whole rows: 23 items make 3 and 10 make 1. An empty list still gets one row.
    const int rows = std::max(1, (n + 9) / 10);
    const int width = 2 * b + 10 * w + v;
    auto height = [&](int r) { return 2 * b + r * h + v; };
    // Edges as exclusive bottoms and rights, the way the desktop's bounds are compared.
    const int controlBottom = control.top() + control.height();
    const int deskBottom = desktop.top() + desktop.height();
    int top = controlBottom;
    int bottom = top + height(rows);
    // No room below, so the form goes above the control. A control at top 500 with height 26 on a
    // desktop ending at 768 would need 526 + 261 = 787, so the form spans 239 to 500 instead.
    if (bottom > deskBottom) {
        bottom = control.top();
        top = bottom - height(rows);
    }
    // It fits neither way, so it is cut to the space above the control. If not even one row fits
    // there, it takes the desktop's full height and covers the control.
    if (top < desktop.top()) {
        top = desktop.top();
        if (bottom - top < height(1)) bottom = deskBottom;
    }
    return QRect(control.left(), top, width, bottom - top);
}

void TPickMaterialBoxForm::ShowFor(QWidget* control) {
    auto* selector = dynamic_cast<TMaterialSelector*>(control);
    // The project's list may have been replaced since the form was made, so it is compared each
    // time the form opens.
    if (box_->Materials() != render::ProjectMaterials) box_->SetMaterials(render::ProjectMaterials);
    // The item width and height read below come from the template, so it is measured first.
    box_->MeasureTemplate();
    const int n = box_->Iterator()->GetCount();
    QRect controlRect;
    // Used when there is no control or its screen is unknown.
    QRect desktop(0, 0, 1024, 768);
    if (control) {
        controlRect = QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
        if (QScreen* screen = control->screen()) desktop = screen->availableGeometry();
    }
    const QRect bounds = ComputeBounds(controlRect, desktop, n, box_->GetItemWidth(), box_->GetItemHeight(),
                                       BorderWidth(), ScrollBarExtent());
    setGeometry(bounds);
    SetOpenedFor(control);
    show();
    raise();
    activateWindow();
    // Removes the mark left from the last opening. If the selector's name is not in the list,
    // nothing is marked.
    box_->ClearSelection();
    if (selector && box_->Materials()) {
        const int index = box_->Materials()->IndexOfName(selector->MaterialName());
        // Shown as selected without counting as a pick: opening the pop-up changes nothing.
        if (index >= 0) box_->SetItemIndexQuiet(index);
    }
}

void TPickMaterialBoxForm::closeEvent(QCloseEvent* event) {
    // Closing only hides the form.
    event->ignore();
    hide();
}

void TPickMaterialBoxForm::resizeEvent(QResizeEvent* event) {
    const int b = BorderWidth();
    box_->setGeometry(b, b, std::max(0, width() - 2 * b), std::max(0, height() - 2 * b));
    // Called after the box is placed, so the base class puts the grip in the corner and raises it
    // above the box.
    TPopupForm::resizeEvent(event);
}

// ---- TMaterialSelector ------------------------------------------------------------------------

TMaterialSelector::TMaterialSelector(QWidget* parent) : TLabeledCustomControl(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the background, so paintEvent has to fill the whole client area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    link_ = foundation::TBaseObject::New<render::TMaterialLink>(nullptr);
    link_->OnChange = {&TMaterialSelector::LinkChanged, this};
    button_ = new TDropDownButton(this);
    button_->OnClick = [this] { ButtonClicked(); };
    popup_ = new TPickMaterialBoxForm(this);
    popup_->setWindowTitle(Q(std::string(foundation::UIText(foundation::uitext::MaterialList))));
    popup_->Box()->SetMaterials(render::ProjectMaterials);
    // A selection leaves the pop-up open, so several materials can be tried in turn; the double
    // click below closes it.
    popup_->Box()->OnSelect = [this](ui::TMultibox*, int32_t) { Pick(); };
    popup_->Box()->OnDoubleClick = [this](TMaterialLibraryBox*) { ClosePopup(); };
    // One pixel above and one below the preview leave room for the frame.
    setFixedHeight(previewSize_ + 2);
    setGeometry(0, 0, 100, previewSize_ + 2);
}

// The pop-up's callbacks capture this selector, so it is deleted while the link and button still
// exist. OnChange is cleared before the link is freed, so that freeing it cannot call back into a
// half-destroyed selector.
TMaterialSelector::~TMaterialSelector() {
    delete popup_.data();
    link_->OnChange = {};
    foundation::FreeObject(link_);
    link_ = nullptr;
}

void TMaterialSelector::SetPreviewSize(int size) {
    previewSize_ = std::max(1, size);
    // The new height brings a resize event, which also fits the button to the new preview size.
    setFixedHeight(previewSize_ + 2);
    update();
}

// Setting the name from code does not call OnMaterialChanged; only Pick does.
void TMaterialSelector::SetMaterialName(const std::string& name) {
    link_->SetMaterialName(name);
}

std::string TMaterialSelector::MaterialName() const {
    return link_->MaterialName;
}

void TMaterialSelector::LinkChanged(void* self, render::TMaterialLink*) {
    static_cast<TMaterialSelector*>(self)->update();
}

void TMaterialSelector::resizeEvent(QResizeEvent* event) {
    TLabeledCustomControl::resizeEvent(event);
    // The button is 21 wide and sits inside the one-pixel frame: a selector 100 wide puts it at x
    // = 78.
    button_->setGeometry(width() - 1 - 21, 1, 21, previewSize_);
}

void TMaterialSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    painter.fillRect(client, palette().window());
    painter.fillRect(QRect(0, 0, button_->x(), height()), Qt::white);
    // Without a material behind the link the field stays white, with no picture or text.
    if (render::TMaterial* material = link_->Material) {
        painter.drawImage(1, 1, MaterialPreview(material, previewSize_));
        // The text starts 3 pixels after the preview, at 36 for a preview of 32, and is shortened
        // with dots where it would reach the button.
        const int left = 1 + previewSize_ + 3;
        const QRect textRect(left, 0, std::max(0, button_->x() - left), height());
        painter.setPen(palette().color(QPalette::WindowText));
        const QString text =
            painter.fontMetrics().elidedText(Q(material->GetDisplayName()), Qt::ElideRight, textRect.width());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    // The focus rectangle takes the place of the grey frame; the two are not drawn together.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = client;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    } else {
        painter.setPen(QColor(128, 128, 128));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(client.adjusted(0, 0, -1, -1));
    }
}

// A left click anywhere on the field works like the button. The button must be toggled before
// ButtonClicked, which reads its state to choose between opening and closing.
void TMaterialSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return TLabeledCustomControl::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    button_->SetDown(!button_->Down());
    ButtonClicked();
}

void TMaterialSelector::ToggleDropDown() {
    button_->SetDown(!button_->Down());
    ButtonClicked();
}

void TMaterialSelector::ButtonClicked() {
    if (button_->Down())
        popup_->ShowFor(this);
    else
        popup_->hide();
}

// Without a selected material the old choice stands. The link is updated before OnMaterialChanged
// runs, so a listener that asks for MaterialName gets the new name.
void TMaterialSelector::Pick() {
    render::TMaterial* material = popup_->Box()->SelectedMaterial();
    if (!material) return;
    link_->SetMaterialName(material->Name);
    setToolTip(Q(link_->MaterialName));
    if (OnMaterialChanged) OnMaterialChanged(this);
}

void TMaterialSelector::ClosePopup() {
    // Released here because Deactivated returns at once for a form that is already hidden and
    // would leave the button down.
    button_->SetDown(false);
    button_->repaint();
    popup_->hide();
}

} // namespace catalogue
