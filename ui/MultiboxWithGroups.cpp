#include "ui/MultiboxWithGroups.h"

#include "ui/PainterCanvas.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWheelEvent>

#include <algorithm>

namespace ui {

// ---- TSortedHashList --------------------------------------------------------------------------

TSortedHashList::TSortedHashList(int32_t initialCapacity, int32_t growthStep)
    : InitialCapacity(std::max(0, initialCapacity)), GrowthStep(std::max(1, growthStep)) {
    Values.resize(static_cast<size_t>(InitialCapacity));
}

void TSortedHashList::Clear() {
    Values.resize(static_cast<size_t>(InitialCapacity));
    Values.shrink_to_fit();
    Count = 0;
}

bool TSortedHashList::Find(uint32_t value, int32_t& index) const {
    if (Count == 0 || value < Values[0]) {
        index = 0;
        return false;
    }
    if (value > Values[static_cast<size_t>(Count - 1)]) {
        index = Count;
        return false;
    }
    const auto begin = Values.begin();
    const auto it = std::lower_bound(begin, begin + Count, value);
    index = static_cast<int32_t>(it - begin);
    return *it == value;
}

bool TSortedHashList::Contains(uint32_t value) const {
    int32_t index = 0;
    return Find(value, index);
}

void TSortedHashList::Add(uint32_t value) {
    int32_t index = 0;
    if (Find(value, index)) return;
    if (Count >= static_cast<int32_t>(Values.size()))
        Values.resize(Values.size() + static_cast<size_t>(GrowthStep));
    std::copy_backward(Values.begin() + index, Values.begin() + Count, Values.begin() + Count + 1);
    Values[static_cast<size_t>(index)] = value;
    ++Count;
}

void TSelectionList::Clear() {
    List.clear();
    Grid.viewport()->update();
}

// ---- The grid ---------------------------------------------------------------------------------

namespace {

QColor Argb(TColor32 c) {
    return QColor::fromRgba(c);
}

TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, bool doubleClick) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    if (doubleClick) s |= ssDouble;
    return s;
}

} // namespace

TMultiboxWithGroups::TMultiboxWithGroups(QWidget* parent)
    : TScrollGrid(parent), Builder(TLayoutManager::Create()), Selection(*this) {}

TMultiboxWithGroups::~TMultiboxWithGroups() {
    HitList.clear();
    SelectedNode = HoverNode = HoverGroup = HoverExpander = PressedNode = nullptr;
    Builder->Clear();
}

void TMultiboxWithGroups::SetIterator(Ref<IMultiboxCascadeIterator> source) {
    Iterator = std::move(source);
    if (Iterator) Iterator->SetOwner(this);
    Rebuild();
    viewport()->update();
}

void TMultiboxWithGroups::SetItemLayout(Ref<ILayout> layout) {
    ItemLayout = std::move(layout);
    CellWidth = CellHeight = 0;
    if (ItemLayout) {
        ItemLayout->GetWidth()->SetAssigned(0);
        ItemLayout->GetHeight()->SetAssigned(0);
        ItemLayout->Arrange();
        CellWidth = ItemLayout->GetWidth()->GetMeasured();
        CellHeight = ItemLayout->GetHeight()->GetMeasured();
        ItemLayout->SetHitTestMode(htAlways | htMouseButton);
    }
    Rebuild();
    viewport()->update();
}

void TMultiboxWithGroups::SetGroupLayout(Ref<ILayout> layout) {
    GroupLayout = std::move(layout);
    Rebuild();
    viewport()->update();
}

void TMultiboxWithGroups::SetExpanderLayout(Ref<ILayout> layout) {
    ExpanderLayout = std::move(layout);
    Rebuild();
    viewport()->update();
}

bool TMultiboxWithGroups::CanDragItem(Qt::KeyboardModifiers, int32_t, int32_t,
                                      const Ref<IMultiboxCascadeIterator>&) {
    return true;
}

void TMultiboxWithGroups::ResetLayouts() {
    HitList.clear();
    HoverNode = HoverGroup = HoverExpander = SelectedNode = PressedNode = nullptr;
    GroupBoxIDs.Clear();
    Builder->Clear();
}

Ref<IMultiboxCascadeIterator> TMultiboxWithGroups::SourceOf(const Ref<ILayout>& node) {
    // Only this grid binds objects to the nodes it places: copies of its sources.
    return node ? std::static_pointer_cast<IMultiboxCascadeIterator>(node->GetBoundObject()) : nullptr;
}

bool TMultiboxWithGroups::IsCell(const Ref<ILayout>& node) const {
    if (!node) return false;
    return (ItemLayout && node->GetID() == ItemLayout->GetID()) ||
           (GroupLayout && node->GetID() == GroupLayout->GetID());
}

bool TMultiboxWithGroups::IsHeader(const Ref<ILayout>& node) const {
    return node && ExpanderLayout && node->GetID() == ExpanderLayout->GetID();
}

// ---- Geometry and building ----------------------------------------------------------------------

QRect TMultiboxWithGroups::GetNodeRect(const Ref<ILayout>& node, bool inner) const {
    if (!node) return {};
    const TLayoutPoint p = node->GetAbsolutePosition();
    QRect r(p.x, p.y, node->GetWidth()->GetMeasured(), node->GetHeight()->GetMeasured());
    if (inner) {
        const int32_t dx = node->GetMargins()->GetLeft() / 2;
        const int32_t dy = node->GetMargins()->GetTop() / 2;
        r.adjust(dx, dy, -dx, -dy);
    }
    return r;
}

QRect TMultiboxWithGroups::GetSelectedRect() const {
    if (!SelectedNode) return {};
    return GetNodeRect(SelectedNode, false).translated(-ScrollX, -ScrollY);
}

QRect TMultiboxWithGroups::GetHoverRect() const {
    if (!HoverNode) return {};
    return GetNodeRect(HoverNode, false).translated(-ScrollX, -ScrollY);
}

void TMultiboxWithGroups::Rebuild() {
    if (Rebuilding) return;
    Rebuilding = true;
    // The tree is first arranged for the vertical bar of the last rebuild: when that guess holds,
    // the second arrangement for the bar's width is the one already made.
    const bool guessVertBar = VertScrollBarShown;
    ResetLayouts();
    if (Iterator && ItemLayout) {
        ++RebuildCount;
        const int32_t cell = std::max(1, CellWidth);
        HorzScrollBarShown = VertScrollBarShown = false;
        Columns = std::max(1, AvailableWidth(false) / cell);
        int32_t arrangedWidth = AvailableWidth(guessVertBar);
        BuiltNodes.clear();
        BuildLayouts(arrangedWidth);
        auto root = Builder->GetRoot();
        VertScrollBarShown = root && root->GetHeight()->GetMeasured() > AvailableHeight(false);
        const int32_t c = std::max(1, AvailableWidth(VertScrollBarShown) / cell);
        if (c != Columns) {
            Columns = c;
            arrangedWidth = AvailableWidth(VertScrollBarShown);
            // The cells do not depend on the columns: the second build takes the first build's
            // nodes out of the old tree and places them again.
            for (const auto& node : BuiltNodes)
                if (node) node->SetParent(nullptr);
            ReusingNodes = true;
            ReusedNodes = 0;
            BuildLayouts(arrangedWidth);
            ReusingNodes = false;
        } else if (root && arrangedWidth != AvailableWidth(VertScrollBarShown)) {
            arrangedWidth = AvailableWidth(VertScrollBarShown);
            root->GetWidth()->SetAssigned(arrangedWidth);
            root->GetHeight()->SetAssigned(0);
            root->Arrange();
        }
        BuiltNodes.clear();
        root = Builder->GetRoot();
        if (root) {
            const bool v = root->GetHeight()->GetMeasured() > AvailableHeight(HorzScrollBarShown);
            const bool h = root->GetWidth()->GetMeasured() > AvailableWidth(VertScrollBarShown);
            if ((v != VertScrollBarShown || h != HorzScrollBarShown) && AvailableWidth(v) != arrangedWidth) {
                root->GetWidth()->SetAssigned(AvailableWidth(v));
                root->GetHeight()->SetAssigned(0);
                root->Arrange();
            }
            VertScrollBarShown = v;
            HorzScrollBarShown = h;
            SetScrollBars(root->GetWidth()->GetMeasured(), root->GetHeight()->GetMeasured());
        }
    } else {
        HorzScrollBarShown = VertScrollBarShown = false;
        SetScrollBars(0, 0);
    }
    Rebuilding = false;
}

void TMultiboxWithGroups::BeginItemTable() {
    Builder->BeginTable(Columns, 1, "");
    auto cols = Builder->GetTableColumns();
    if (StretchColumns & siHorizontal) {
        cols->GetColumns().SetAllWeights(1);
        cols->GetDividers().SetAllFixed(GapWidth);
    } else {
        cols->GetColumns().SetAllFixed(ColumnWidth);
        cols->GetDividers().SetAllWeights(1);
        if (Columns > 2) cols->GetDividers().SetOuterFixed(GapWidth);
    }
    TableOpen = true;
}

void TMultiboxWithGroups::CloseTable() {
    if (auto rows = Builder->GetTableRows()) rows->GetDividers().SetAllFixed(RowGap);
    Builder->EndTable();
    TableOpen = false;
}

Ref<ILayout> TMultiboxWithGroups::CellNode(const Ref<IMultiboxCascadeIterator>& source,
                                           const Ref<ILayout>& layoutTemplate) {
    if (ReusingNodes && ReusedNodes < BuiltNodes.size()) return BuiltNodes[ReusedNodes++];
    auto layout = source->BuildItemLayouts(layoutTemplate);
    if (layout) layout->SetBoundObject(source->Clone());
    if (!ReusingNodes) BuiltNodes.push_back(layout);
    return layout;
}

void TMultiboxWithGroups::AddCell(const Ref<IMultiboxCascadeIterator>& source, int32_t& count) {
    if (auto rows = Builder->GetTableRows()) {
        while (rows->GetRows().Count() < count / Columns + 1)
            rows->GetRows().Add();
    }
    auto layout = CellNode(source, source->IsGroup() ? GroupLayout : ItemLayout);
    Builder->BeginArea(count % Columns, count / Columns, "");
    Builder->AddLayout(layout);
    Builder->EndArea();
    ++count;
}

void TMultiboxWithGroups::BuildLayouts(int32_t rootWidth) {
    Builder->Clear();
    Builder->BeginRow(rdDown, "");
    TableOpen = false;
    int32_t count = 0;
    bool afterGroup = false;
    auto addHeader = [this](const Ref<IMultiboxCascadeIterator>& walker) {
        auto header = CellNode(walker, ExpanderLayout);
        if (header) Builder->AddLayout(header);
    };
    auto walker = Iterator->Clone();
    for (bool ok = walker && walker->First(); ok; ok = walker->Next()) {
        const bool group = walker->IsGroup();
        const bool expanded = group && walker->IsExpanded();
        if (!group || (!expanded && CollapsedGroupsAsCells)) {
            if (!TableOpen) {
                if (afterGroup) {
                    Builder->AddSpacing(GroupSpacing);
                    auto separator = Builder->AddEmpty();
                    separator->GetHeight()->SetFixed(2 * GroupSpacing);
                    separator->SetTransparent(false);
                    separator->SetColor(ExpanderColor);
                    Builder->AddSpacing(GroupSpacing);
                }
                BeginItemTable();
            }
            AddCell(walker, count);
            continue;
        }
        if (TableOpen) {
            CloseTable();
            count = 0;
        }
        afterGroup = true;
        if (!expanded) {
            Builder->AddSpacing(GroupSpacing);
            addHeader(walker);
            continue;
        }
        auto items = walker->GetGroupItems();
        Builder->AddSpacing(GroupSpacing);
        auto box = Builder->BeginRow(rdDown, "");
        box->SetTransparent(false);
        box->SetColor(GroupColor);
        box->SetHitTestMode(htAlways);
        GroupBoxIDs.Add(static_cast<uint32_t>(box->GetID()));
        addHeader(walker);
        BeginItemTable();
        int32_t inner = 0;
        for (bool more = items && items->First(); more; more = items->Next())
            AddCell(items, inner);
        CloseTable();
        Builder->EndRow();
        count = 0;
    }
    if (TableOpen) CloseTable();
    Builder->EndRow();
    if (auto root = Builder->GetRoot()) {
        root->GetWidth()->SetAssigned(rootWidth);
        root->GetHeight()->SetAssigned(0);
        root->Arrange();
    }
}

void TMultiboxWithGroups::ScrollIntoView() {
    if (!SelectedNode) return;
    const QRect r = GetNodeRect(SelectedNode, false);
    const int32_t cw = AvailableWidth(VertScrollBarShown);
    const int32_t ch = AvailableHeight(HorzScrollBarShown);
    const int32_t right = r.x() + r.width();
    const int32_t bottom = r.y() + r.height();
    if (r.x() < ScrollX) ScrollX = r.x();
    if (r.y() < ScrollY) ScrollY = r.y();
    if (right > ScrollX + cw) ScrollX = std::min(MaxScrollX, right - cw);
    if (bottom > ScrollY + ch) ScrollY = std::min(MaxScrollY, bottom - ch);
    SyncBars();
}

// ---- Painting ---------------------------------------------------------------------------------

void TMultiboxWithGroups::paintEvent(QPaintEvent*) {
    PaintTo(*viewport());
}

void TMultiboxWithGroups::PaintTo(QPaintDevice& device) {
    QPainter painter(&device);
    const int32_t w = device.width();
    const int32_t h = device.height();
    painter.fillRect(QRect(0, 0, w, h), Argb(BackColor));
    auto root = Builder->GetRoot();
    if (!root) return;
    TPainterCanvas canvas(painter);
    root->DrawClipped(&canvas, -ScrollX, -ScrollY, {0, 0, w, h}, this);
    if (hasFocus() && SelectedNode) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = GetNodeRect(SelectedNode, true).translated(-ScrollX, -ScrollY);
        option.backgroundColor = Argb(SelectedColor);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TMultiboxWithGroups::StyleLayout(const Ref<ILayout>& node) {
    if (auto text = As<ITextLayout>(node)) {
        Ref<ILayout> cell;
        if (ItemLayout) cell = node->FindAncestorByID(ItemLayout->GetID());
        if (!cell && GroupLayout) cell = node->FindAncestorByID(GroupLayout->GetID());
        if (cell) {
            TColor32 color = TextColor;
            if (cell == HoverNode)
                color = cell == SelectedNode ? SelectedHoverTextColor : HoverTextColor;
            else if (cell == SelectedNode && hasFocus())
                // Without the focus the selected cell is only framed over the back colour: its
                // text keeps the plain colour (white on a light grid could not be read).
                color = SelectedTextColor;
            text->SetTextColor(color);
        }
    }
    if (ItemLayout && IsCell(node)) {
        node->SetBorderWidth(0);
        node->SetTransparent(true);
        if (node == HoverNode) {
            node->SetTransparent(false);
            node->SetColor(node == SelectedNode ? SelectedHoverColor : HoverColor);
        } else if (hasFocus()) {
            if (node == SelectedNode) {
                node->SetTransparent(false);
                node->SetColor(SelectedColor);
            } else {
                node->SetColor(ItemColor);
            }
        } else if (node == SelectedNode) {
            node->SetBorderWidth(1);
            node->SetBorderColor(SelectedColor);
        }
    }
    if (GroupBoxIDs.Contains(static_cast<uint32_t>(node->GetID())))
        node->SetColor(node == HoverGroup ? GroupHoverColor : GroupColor);
    if (IsHeader(node))
        node->SetColor(node->GetParent() == HoverGroup || node == HoverExpander ? ExpanderHoverColor
                                                                                : ExpanderColor);
}

// ---- Events -----------------------------------------------------------------------------------

bool TMultiboxWithGroups::event(QEvent* event) {
    const bool result = TScrollGrid::event(event);
    if (event->type() == QEvent::Resize && !Rebuilding) {
        Rebuild();
        viewport()->update();
    }
    return result;
}

void TMultiboxWithGroups::showEvent(QShowEvent* event) {
    TScrollGrid::showEvent(event);
    Rebuild();
}

void TMultiboxWithGroups::keyPressEvent(QKeyEvent* event) {
    auto root = Builder->GetRoot();
    if (!root || !Iterator || !ItemLayout) {
        event->ignore();
        return;
    }
    auto steps = [this](bool forward, int32_t n) {
        Ref<ILayout> node = SelectedNode;
        for (int32_t i = 0; i < n && node; ++i)
            node = forward ? node->GetNextSameID() : node->GetPreviousSameID();
        return node;
    };
    Ref<ILayout> next;
    switch (event->key()) {
    case Qt::Key_Home: next = root->FindFirstChildByID(ItemLayout->GetID(), true); break;
    case Qt::Key_End: next = root->FindLastChildByID(ItemLayout->GetID(), true); break;
    case Qt::Key_Left: next = steps(false, 1); break;
    case Qt::Key_Right: next = steps(true, 1); break;
    case Qt::Key_Up: next = steps(false, Columns); break;
    case Qt::Key_Down: next = steps(true, Columns); break;
    case Qt::Key_PageUp: next = steps(false, Columns * PageRows); break;
    case Qt::Key_PageDown: next = steps(true, Columns * PageRows); break;
    default: event->ignore(); return;
    }
    event->accept();
    if (next && next != SelectedNode) {
        SelectedNode = next;
        ScrollIntoView();
        viewport()->update();
    }
}

void TMultiboxWithGroups::Press(QMouseEvent* event, bool doubleClick) {
    PressedNode = nullptr;
    if (!TakeFocusForPress()) return;
    auto root = Builder->GetRoot();
    if (!root || !ItemLayout || !ExpanderLayout) return;
    const QPoint pos = event->position().toPoint();
    std::vector<Ref<ILayout>> hits;
    root->HitTest({pos.x() + ScrollX, pos.y() + ScrollY},
                  ShiftOf(event->buttons(), event->modifiers(), doubleClick), hits);
    for (const auto& node : hits) {
        auto source = SourceOf(node);
        if (IsCell(node) && source) {
            Selection.Clear();
            SelectedNode = node;
            if (event->button() == Qt::LeftButton) PressedNode = node;
            ScrollIntoView();
            viewport()->update();
        } else if (ToggleOnExpanderDoubleClick && doubleClick && IsHeader(node) && source &&
                   source->IsGroup()) {
            source->SetExpanded(!source->IsExpanded());
            Rebuild();
            viewport()->update();
            break; // the nodes found belong to the old tree
        }
    }
}

void TMultiboxWithGroups::mousePressEvent(QMouseEvent* event) {
    Press(event, false);
}
void TMultiboxWithGroups::mouseDoubleClickEvent(QMouseEvent* event) {
    Press(event, true);
}

void TMultiboxWithGroups::mouseMoveEvent(QMouseEvent* event) {
    HandleMouseMove(event->position().toPoint(), event->buttons(), event->modifiers());
}

void TMultiboxWithGroups::mouseReleaseEvent(QMouseEvent* event) {
    PressedNode = nullptr;
    TScrollGrid::mouseReleaseEvent(event);
}

void TMultiboxWithGroups::HandleMouseMove(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    auto root = Builder->GetRoot();
    if (!Iterator || !ItemLayout || !root || !ExpanderLayout || !OnActiveForm()) return;
    HitList.clear();
    root->HitTest({pos.x() + ScrollX, pos.y() + ScrollY}, 0, HitList);
    Ref<ILayout> group;
    Ref<ILayout> cell;
    Ref<ILayout> header;
    bool cellHit = false;
    for (const auto& node : HitList) {
        if (GroupBoxIDs.Contains(static_cast<uint32_t>(node->GetID()))) group = node;
        if (IsCell(node)) {
            cell = node;
            cellHit = true;
        }
        if (IsHeader(node)) header = node;
    }
    bool repaint = false;
    if (group != HoverGroup) {
        HoverGroup = group;
        repaint = true;
    }
    if (cell != HoverNode) {
        HoverNode = cell;
        repaint = true;
    }
    if (header != HoverExpander) {
        HoverExpander = header;
        repaint = true;
    }
    if (repaint || HoverNeedsRepaint()) viewport()->update();
    if ((buttons & Qt::LeftButton) && PressedNode && !Dragging && DragEnabled) {
        // The item pressed is dragged, once asked: the cell under a fast pointer's first move
        // may be another one.
        auto source = SourceOf(PressedNode);
        PressedNode = nullptr;
        if (source && CanDragItem(mods, pos.x(), pos.y(), source)) {
            DragStart = pos;
            BeginItemDrag(source);
            return;
        }
    }
    if (cellHit && HoverNode) {
        if (PreviewEnabled) UpdatePreview(HoverNode);
    } else if (!HoverExpander) {
        UpdatePreview(nullptr);
    } else if (PreviewEnabled) {
        UpdatePreview(HoverExpander);
    }
}

void TMultiboxWithGroups::BeginItemDrag(const Ref<IMultiboxCascadeIterator>&) {
    Dragging = true;
    auto* drag = new QDrag(this);
    drag->setMimeData(new QMimeData);
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    drag->deleteLater();
    Dragging = false;
}

void TMultiboxWithGroups::leaveEvent(QEvent* event) {
    TScrollGrid::leaveEvent(event);
    UpdatePreview(nullptr);
    for (Ref<ILayout>* node : {&HoverNode, &HoverGroup, &HoverExpander}) {
        if (*node) viewport()->update();
        *node = nullptr;
    }
    DoMouseLeave();
}

void TMultiboxWithGroups::wheelEvent(QWheelEvent* event) {
    const QPoint pos = event->position().toPoint();
    event->accept();
    if (!viewport()->rect().contains(pos)) return;
    ScrollY = std::min(MaxScrollY, std::max(0, ScrollY - event->angleDelta().y() / 2));
    viewport()->update();
    SyncBars();
    if (Dragging) QDrag::cancel();
    HandleMouseMove(pos, event->buttons(), event->modifiers());
}

void TMultiboxWithGroups::UpdatePreview(const Ref<ILayout>& node) {
    IPreviewWindows* windows = PreviewWindows();
    if (!windows) return;
    auto source = SourceOf(node);
    IGridItem* item = source ? source->GetCurrentItem() : nullptr;
    if (!item || !item->ShowsPreview()) {
        windows->HidePreview(PreviewWindowClass);
        return;
    }
    const QRect r = GetNodeRect(node, false).translated(-ScrollX, -ScrollY);
    const QRect screen(viewport()->mapToGlobal(r.topLeft()), r.size());
    const int32_t size = item->IsFolderWithPreview() ? FolderPreviewSize : PreviewSize;
    windows->ShowPreview(PreviewWindowClass, item, PreviewAnchor.data(), size, screen, PreviewAsToolWindow,
                         PreviewCornerAligned);
}

} // namespace ui
