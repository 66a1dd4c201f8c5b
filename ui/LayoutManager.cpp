/*
 * Builds layout trees around a cursor and keeps the registry of control kinds that the builder
 * makes widgets from. A Begin call creates a node under the current one and moves the cursor into
 * it, the matching End moves back to the parent, and the Add calls leave the cursor where it is.
 * Control nodes are made in one place, reached either with a new widget from a registered factory
 * or with a widget handed in. After building, the tree is measured first and moved second, which
 * places the controls. OpenManager gives a second builder that continues in the same tree with its
 * own cursor.
 */
#include "ui/LayoutManager.h"

#include "ui/LayoutPanel.h"
#include "ui/WidgetControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMetaProperty>
#include <QPushButton>
#include <QRadioButton>
#include <QVariant>

#include <map>

namespace ui {

// ---- Control kinds ----------------------------------------------------------------------------

namespace {

// One entry serves both directions: the factory turns a name into a widget, and the class turns a
// widget back into its name.
struct TControlKind {
    const QMetaObject* WidgetClass = nullptr;
    TControlFactory Factory;
};

std::map<std::string, TControlKind>& ControlKinds() {
    // The map is built on first use, so kinds can be registered from static initialisers in other
    // source files whatever order those run in.
    static std::map<std::string, TControlKind> kinds = [] {
        std::map<std::string, TControlKind> k;
        // The pointer argument only carries the type W into the lambda; it is null and is not
        // dereferenced.
        auto add = [&k]<class W>(const char* name, W*) {
            k[name] = {&W::staticMetaObject, [](QWidget* parent) -> QWidget* { return new W(parent); }};
        };
        add("TLabel", static_cast<QLabel*>(nullptr));
        add("TButton", static_cast<QPushButton*>(nullptr));
        add("TCheckBox", static_cast<QCheckBox*>(nullptr));
        add("TRadioButton", static_cast<QRadioButton*>(nullptr));
        add("TComboBox", static_cast<QComboBox*>(nullptr));
        add("TEdit", static_cast<QLineEdit*>(nullptr));
        add("TPanel", static_cast<QWidget*>(nullptr));
        add("TLayoutPanel", static_cast<TLayoutPanel*>(nullptr));
        return k;
    }();
    return kinds;
}

// The caption becomes the widget's text where it has one (labels, buttons, edits), else its
// window title.
void SetCaption(QWidget& widget, const std::string& caption) {
    const QString text = QString::fromStdString(caption);
    // Combo boxes are handled first because QComboBox has no "text" property and would otherwise
    // get a window title. An editable one takes the caption as its edit text, another shows it as
    // a placeholder while nothing is selected.
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setPlaceholderText(text);
        return;
    }
    // The property is looked up first because setProperty with an undeclared name would just
    // attach a dynamic property that nothing displays.
    const int index = widget.metaObject()->indexOfProperty("text");
    if (index >= 0 && widget.metaObject()->property(index).isWritable())
        widget.setProperty("text", text);
    else
        widget.setWindowTitle(text);
}

} // namespace

void RegisterControlKind(const std::string& className, const QMetaObject* widgetClass,
                         TControlFactory factory) {
    ControlKinds()[className] = {widgetClass, std::move(factory)};
}

TControlFactory FindControlKind(const std::string& className) {
    auto& kinds = ControlKinds();
    auto it = kinds.find(className);
    return it == kinds.end() ? TControlFactory() : it->second.Factory;
}

std::string ControlClassName(const QWidget& widget) {
    const QMetaObject* cls = widget.metaObject();
    // Only the exact class matches, so a class derived from QPushButton is not reported as TButton
    // unless it is registered itself. If two names share a class, the one that sorts first in the
    // map is returned.
    for (const auto& [name, kind] : ControlKinds())
        if (kind.WidgetClass == cls) return name;
    return cls->className();
}

// ---- TLayoutManager ---------------------------------------------------------------------------

TLayoutManager::TLayoutManager(TLayoutPanel* hostPanel) : HostPanel(hostPanel) {}

TLayoutManager::~TLayoutManager() {
    Clear();
}

Ref<TLayoutManager> TLayoutManager::Create(TLayoutPanel* hostPanel) {
    return std::make_shared<TLayoutManager>(hostPanel);
}

TLayoutPanel* TLayoutManager::GetHostPanel() const {
    // The pointer is set only by the constructor, from a TLayoutPanel, so the cast back holds.
    // QPointer turns null once the widget is destroyed.
    return static_cast<TLayoutPanel*>(HostPanel.data());
}

Ref<ILayoutManager> TLayoutManager::GetOwnerManager() {
    // New nodes are given the outer builder as their manager, not the temporary one that created
    // them. An opened builder takes over the owner of the one it continues, so nested openings all
    // lead to the same outermost builder. Without an owner the builder must itself be held by a
    // shared_ptr, as Create ensures.
    if (OwnerManager) return OwnerManager;
    return shared_from_this();
}

void TLayoutManager::Continue(const Ref<ILayout>& root, const Ref<ILayout>& current,
                              const Ref<ILayoutManager>& owner, std::string namePrefix) {
    Root = root;
    Current = current;
    OwnerManager = owner;
    NamePrefix = std::move(namePrefix);
}

Ref<ILayoutMargins> TLayoutManager::GetCurrentMargins() const {
    return Current ? Current->GetMargins() : nullptr;
}

Ref<ILayoutAlignment> TLayoutManager::GetCurrentAlignment() const {
    return Current ? Current->GetAlignment() : nullptr;
}

Ref<ITableColumnGrid> TLayoutManager::GetTableColumns() const {
    auto table = As<ITableLayout>(Current);
    return table ? table->GetColumns() : nullptr;
}

Ref<ITableRowGrid> TLayoutManager::GetTableRows() const {
    auto table = As<ITableLayout>(Current);
    return table ? table->GetRows() : nullptr;
}

void TLayoutManager::End() {
    // An End without a current node is ignored.
    if (Current) Current = Current->GetParent();
}

void TLayoutManager::Enter(const Ref<ILayout>& node, bool mayBeRoot) {
    Current = node;
    // Root is set once, by the first node allowed to be one, and later nodes do not replace it.
    if (mayBeRoot && !Root) Root = node;
}

Ref<ITableLayout> TLayoutManager::BeginTable(int32_t columns, int32_t rows, const std::string& name) {
    auto table = TTableLayout::Create(GetOwnerManager(), Current, columns, rows, Named(name));
    Enter(table, true);
    return table;
}

Ref<ITableArea> TLayoutManager::BeginArea(int32_t column, int32_t row, const std::string& name) {
    auto area =
        TTableArea::Create(GetOwnerManager(), Current, column, row, column, row, akOrdinary, Named(name));
    Enter(area, true);
    return area;
}

Ref<ITableArea> TLayoutManager::BeginAreaSpan(int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                                              int32_t lastRow, uint8_t kind, const std::string& name) {
    auto area = TTableArea::Create(GetOwnerManager(), Current, firstColumn, firstRow, lastColumn, lastRow,
                                   kind, Named(name));
    // A spanning area does not become the root, even when there is none yet.
    Enter(area, false);
    return area;
}

Ref<ILayout> TLayoutManager::BeginRow(uint8_t direction, const std::string& name) {
    auto row = TRowLayout::Create(GetOwnerManager(), Current, direction, Named(name));
    Enter(row, true);
    return row;
}

Ref<ILayout> TLayoutManager::BeginFlow(bool vertical, bool rightToLeft, bool bottomToTop,
                                       const std::string& name) {
    auto flow =
        TFlowLayout::Create(GetOwnerManager(), Current, vertical, rightToLeft, bottomToTop, Named(name));
    Enter(flow, true);
    return flow;
}

Ref<IControlLayout> TLayoutManager::MakeControlNode(const Ref<ILayout>& parent, QWidget* widget, bool owns,
                                                    const std::string& className,
                                                    const std::string& caption) {
    // With the prefix "Main", a new TLabel captioned "Width" is named "Main:Control_TLabel_Width",
    // and a QLabel handed in is named "Main:Control_TLabel".
    std::string name = Named("Control_" + className);
    if (owns) name += "_" + caption;
    auto node = TControlLayout::Create(GetOwnerManager(), parent, std::move(name));
    node->SetControl(TWidgetControl::Create(widget));
    // Widgets made by the builder are marked as owned by the node; adopted ones are not.
    node->SetOwnsControl(owns);
    return node;
}

Ref<IControlLayout> TLayoutManager::NewControl(const Ref<ILayout>& parent, const std::string& controlClass,
                                               const std::string& caption) {
    TControlFactory factory = FindControlKind(controlClass);
    if (!factory) return nullptr;
    QWidget* host = HostPanel.data();
    QWidget* widget = factory(host);
    if (!widget) return nullptr;
    // A registered factory may ignore the parent it is given, so the widget is moved under the
    // host if needed.
    if (widget->parentWidget() != host) widget->setParent(host);
    if (!caption.empty()) SetCaption(*widget, caption);
    // Qt keeps a child hidden when it is added to a parent that is already visible, so it must be
    // shown. Without a host, show would open it as a separate window.
    if (host) widget->show();
    return MakeControlNode(parent, widget, true, controlClass, caption);
}

Ref<IControlLayout> TLayoutManager::AdoptControl(const Ref<ILayout>& parent, QWidget* control) {
    if (!control) return nullptr;
    QWidget* host = HostPanel.data();
    if (control->parentWidget() != host) {
        // This is read before setParent, which itself hides the widget. A widget that was not
        // shown yet also counts as hidden, so the attribute is needed to tell a deliberate hide
        // from that.
        const bool hidden = control->testAttribute(Qt::WA_WState_ExplicitShowHide) && control->isHidden();
        control->setParent(host);
        if (host && !hidden) control->show();
    }
    return MakeControlNode(parent, control, false, ControlClassName(*control), {});
}

Ref<IControlLayout> TLayoutManager::AddControl(const std::string& controlClass, const std::string& caption) {
    return NewControl(Current, controlClass, caption);
}

Ref<IControlLayout> TLayoutManager::AddControlInstance(QWidget* control) {
    return AdoptControl(Current, control);
}

Ref<ITableArea> TLayoutManager::CellArea(int32_t firstColumn, int32_t firstRow, int32_t lastColumn,
                                         int32_t lastRow) {
    if (!As<ITableLayout>(Current)) return nullptr;
    return TTableArea::Create(GetOwnerManager(), Current, firstColumn, firstRow, lastColumn, lastRow,
                              akOrdinary, {});
}

Ref<IControlLayout> TLayoutManager::AddCellControl(int32_t column, int32_t row,
                                                   const std::string& controlClass,
                                                   const std::string& caption) {
    return AddCellControlSpan(column, row, column, row, controlClass, caption);
}

Ref<IControlLayout> TLayoutManager::AddCellControlInstance(int32_t column, int32_t row, QWidget* control) {
    // The control is checked before CellArea runs, because that call already adds an area to the
    // table and a null control would leave it empty.
    if (!As<ITableLayout>(Current) || !control) return nullptr;
    return AdoptControl(CellArea(column, row, column, row), control);
}

Ref<IControlLayout> TLayoutManager::AddCellControlSpan(int32_t firstColumn, int32_t firstRow,
                                                       int32_t lastColumn, int32_t lastRow,
                                                       const std::string& controlClass,
                                                       const std::string& caption) {
    // The kind is looked up ahead of NewControl for the same reason: an unknown name must not
    // leave an empty area behind.
    if (!As<ITableLayout>(Current) || !FindControlKind(controlClass)) return nullptr;
    return NewControl(CellArea(firstColumn, firstRow, lastColumn, lastRow), controlClass, caption);
}

Ref<ILayout> TLayoutManager::AddEmpty() {
    return TLayout::Create(GetOwnerManager(), Current);
}

void TLayoutManager::AddLayout(const Ref<ILayout>& layout) {
    if (!Current || !layout) return;
    // SetParent lists the node with its new parent (it refuses what would close a cycle).
    layout->SetParent(Current);
}

Ref<ITextLayout> TLayoutManager::AddText(const std::string& text) {
    auto node = TTextLayout::Create(GetOwnerManager(), Current);
    node->SetText(text);
    return node;
}

Ref<ITextLayout> TLayoutManager::AddTextEx(const std::string& fontName, const std::string& text,
                                           float fontSize) {
    auto node = TTextLayout::Create(GetOwnerManager(), Current);
    node->SetFontName(fontName);
    node->SetFontSize(fontSize);
    node->SetText(text);
    return node;
}

Ref<ITextLayout> TLayoutManager::AddTaggedText(int32_t tag, const std::string& fontName, float fontSize) {
    auto node = AddTextEx(fontName, {}, fontSize);
    // The tag is what DrawWithDrawer hands to the drawer, which can use it to tell the nodes of a
    // template apart.
    node->SetTag(tag);
    return node;
}

Ref<IImageLayout> TLayoutManager::AddImage(int32_t tag) {
    auto node = TImageLayout::Create(GetOwnerManager(), Current);
    node->SetTag(tag);
    return node;
}

void TLayoutManager::AddSpacing(int32_t size) {
    auto row = As<IRowLayout>(Current);
    if (!row) return;
    auto spacing = TLayout::Create(GetOwnerManager(), Current, Named("Spacing"));
    const uint8_t direction = row->GetDirection();
    // Only the main axis is fixed: a spacing of 4 in a rdDown row gets a height of 4, and its
    // width is left alone.
    if (direction == rdRight || direction == rdLeft)
        spacing->GetWidth()->SetFixed(size);
    else
        spacing->GetHeight()->SetFixed(size);
}

void TLayoutManager::Measure(int32_t& width, int32_t& height) {
    if (!Root) return;
    // The parameters carry the available size in and the measured size out. They must be assigned
    // before Arrange and read after it; without a root they stay unchanged.
    Root->GetWidth()->SetAssigned(width);
    Root->GetHeight()->SetAssigned(height);
    Root->Arrange();
    width = Root->GetWidth()->GetMeasured();
    height = Root->GetHeight()->GetMeasured();
}

void TLayoutManager::MoveTo(int32_t x, int32_t y) {
    if (Root) Root->MoveTo(x, y);
}

void TLayoutManager::EnumerateControls(bool includeHidden, const TEnumControlsCallback& callback) {
    if (Root) Root->EnumerateControls(includeHidden, callback);
}

void TLayoutManager::FitHostPanel() {
    QWidget* host = HostPanel.data();
    if (!host) return;
    int32_t w = host->width();
    int32_t h = host->height();
    if (auto row = As<IRowLayout>(Root)) {
        // The main axis is passed as 0, so the host's present size there does not enter the
        // measurement. A host of 300 by 200 with a rdDown root is measured with 300 and 0.
        const uint8_t direction = row->GetDirection();
        if (direction == rdDown || direction == rdUp)
            h = 0;
        else
            w = 0;
    }
    Measure(w, h);
    MoveTo(0, 0);
    // Only the height follows the content; the host keeps its width even when the root row is
    // horizontal.
    host->resize(host->width(), h);
}

void TLayoutManager::Clear() {
    Current = nullptr;
    // A builder opened for an outer builder never empties the outer builder's tree.
    if (!OwnerManager && Root) Root->ClearChildren();
    Root = nullptr;
    OwnerManager = nullptr;
}

// ---- OpenManager ------------------------------------------------------------------------------

Ref<ILayoutManager> TLayout::OpenManager(std::string namePrefix, const Ref<ILayoutManager>& manager) {
    // A builder passed in takes precedence over the one this node was made with.
    const Ref<ILayoutManager>& from = manager ? manager : Manager;
    if (from) {
        auto opened = TLayoutManager::Create(from->GetHostPanel());
        // The new builder starts at the other builder's current node, not at this one. The cursor
        // is copied, so its Begin and End calls do not move the outer cursor.
        opened->Continue(from->GetRoot(), from->GetCurrent(), from->GetOwnerManager(), std::move(namePrefix));
        return opened;
    }
    auto opened = TLayoutManager::Create();
    // With no builder to continue, this node is both root and cursor, and new nodes go under it.
    // As there is no owner, the opened builder becomes their manager, and its Clear empties this
    // node's children.
    opened->Continue(shared_from_this(), shared_from_this(), nullptr, std::move(namePrefix));
    return opened;
}

} // namespace ui
