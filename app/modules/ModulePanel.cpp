/*
 * Builds the widgets of a module's side panel and moves them in and out of the row beside the
 * view. Panels and buttons keep no module of their own: at each press or click they go through the
 * global ProjectController to the view or the active module, and do nothing while it is nil.
 * Property editors come in two steps: the scene fills a list through cmGetProperties, then the
 * list builds its editors into a roll panel's client.
 */
#include "app/modules/ModulePanel.h"

#include "app/modules/Modules.h"
#include "app/shell/Processor.h"

#include "foundation/BaseClass.h"
#include "foundation/Commands.h"
#include "scene/Scene.h"
#include "ui/LayoutPanel.h"
#include "ui/PropertyList.h"
#include "ui/PropertyListContract.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

namespace app {

namespace {
// Only counts up, so a number is not given out again when its button is gone: the first button is
// TCommandBtn0, and Counter then answers 1.
int& ButtonCounter() {
    static int counter = 0;
    return counter;
}
} // namespace

TModulePanel::TModulePanel(QWidget* owner) : QScrollArea(owner) {
    setFrameShape(QFrame::NoFrame);
    setLineWidth(0);
    setWidgetResizable(true);
}

void TModulePanel::mousePressEvent(QMouseEvent* event) {
    QScrollArea::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && ProjectController && ProjectController->ViewWindow)
        ProjectController->ViewWindow->FocusView();
}

TPropertyPanel::TPropertyPanel(QWidget* owner) : QScrollArea(owner) {
    setFrameShape(QFrame::NoFrame);
    setLineWidth(0);
    setWidgetResizable(true);
}

TPropertyPanel::~TPropertyPanel() {
    FreePropertyList();
}

ui::TPropertyList* TPropertyPanel::MakePropertyList() {
    if (!list_ && ListFactory) list_ = ListFactory();
    return list_;
}

void TPropertyPanel::FreePropertyList() {
    foundation::FreeAndNil(list_);
}

TCommandBtn::TCommandBtn(QWidget* owner) : ui::TCustomStyleButton(owner) {
    setObjectName(QStringLiteral("TCommandBtn%1").arg(ButtonCounter()++));
    SetCaption(QString());
    SetFlat(true);
    // The code and the active module are read at the click, so CommandCode may be set after
    // construction, as the second constructor does.
    OnClick = [this] {
        if (ProjectController && ProjectController->ActiveModule)
            ProjectController->ActiveModule->ExecuteCommand(CommandCode, nullptr);
    };
}

TCommandBtn::TCommandBtn(QWidget* layoutPanel, std::uint8_t commandCode, const QString& hint,
                         const QString& caption)
    : TCommandBtn(layoutPanel) {
    SetCaption(caption);
    CommandCode = commandCode;
    setToolTip(hint);
}

int TCommandBtn::Counter() {
    return ButtonCounter();
}

// A show without a box row to put the part in ends like a hide: the part is hidden and detached.
void PlaceBesideView(QWidget* view, QWidget* part, bool show) {
    if (!part) return;
    QWidget* client = view ? view->parentWidget() : nullptr;
    auto* row = client ? qobject_cast<QBoxLayout*>(client->layout()) : nullptr;
    if (show && row) {
        if (row->indexOf(part) < 0) row->addWidget(part);
        part->show();
        return;
    }
    if (row) row->removeWidget(part);
    part->hide();
    // Qt deletes a widget with its parent; from here the part has none, so whoever holds it must
    // delete it.
    part->setParent(nullptr);
}

QLabel* ThemedLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    ui::ApplyFontName(f, ui::ThemeFontName);
    label->setFont(f);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
    label->setPalette(palette);
    return label;
}

ui::Ref<ui::IControlLayout> AddSizedControl(ui::TLayoutManager& manager, QWidget* control) {
    auto node = manager.AddControlInstance(control);
    // The size is read once, so the control needs its final size before this call.
    node->GetWidth()->SetFixed(control->width());
    node->GetHeight()->SetFixed(control->height());
    return node;
}

void LayOutPropertyList(ui::TPropertyList* list, ui::TRollPanel* roll) {
    if (!list || !roll) return;
    ui::TLayoutPanel* host = roll->GetClientPanel();
    if (!host) return;
    list->BuildPanel(host->GetManager());
    host->ResizeHandling();
    roll->ContentResized();
}

void RefreshPropertyList(ui::TPropertyList* list, scene::TScene* scene,
                         const std::vector<std::int32_t>& shown, ui::TRollPanel* roll) {
    if (!list) return;
    std::vector<std::int32_t> withoutMaterials;
    for (std::int32_t id : shown)
        if (id != foundation::cmMaterials) withoutMaterials.push_back(id);
    // With shown = {5, 67} the scene is asked with {5} only; the caller's full set returns after
    // the layout, also when there is no roll panel. Without a scene the list is laid out empty.
    list->SetFilter(withoutMaterials);
    list->Clear();
    foundation::TGetPropertiesParams props;
    props.PropertyList = list;
    if (scene) scene->ExecuteCommand(foundation::cmGetProperties, &props);
    LayOutPropertyList(list, roll);
    list->SetFilter(shown);
}

} // namespace app
