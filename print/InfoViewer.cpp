/*
 * Shows a scrolling tree of collapsible categories, each with a grid of checkable cells, and
 * handles its mouse and keyboard input. TInfoViewer owns the root category and converts events to
 * content coordinates; each category subtracts its own top left corner and offers the point to its
 * children before its own cells and header. Layout is lazy: a change calls Invalidate, which marks
 * the category and its ancestors, and EnsureLayout recomputes before painting or mouse handling.
 * Check states run through all of it as 0 for nothing to check, 1 for off, 2 for on and 3 for
 * mixed. Derived categories hook in through the virtual Item methods, so state changes have to go
 * through these.
 */
#include "print/InfoViewer.h"

#include "catalogue/CatalogGrid.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/JournalHooks.h"
#include "print/PrnInfo.h"
#include "ui/GridItems.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace print {

using foundation::TBaseClass;
using foundation::TBaseObject;

namespace {

// A collapsed category takes this height whatever its HeaderHeight or content.
constexpr int CollapsedHeight = 20;
const QColor GreyedNameColor(192, 192, 192);

// The index into a category's Buttons. Other buttons give -1, and callers then record no press for
// them.
int ButtonIndex(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return -1;
    }
}

// Null for an item that has no check state; callers treat such an item as not checkable.
IInfoCheck* CheckOf(foundation::TObject* item) {
    return dynamic_cast<IInfoCheck*>(item);
}

// The undo journal's lock around a check-all: the commits asked for meanwhile happen once at its end.
class TJournalLock {
public:
    // With no current journal, or one of another type, the pointer is null and the lock does
    // nothing.
    TJournalLock() : monitor_(dynamic_cast<foundation::TChangeMonitor*>(foundation::CurrentJournal())) {
        if (monitor_) monitor_->BeginUpdate();
    }
    ~TJournalLock() {
        if (monitor_) monitor_->EndUpdate();
    }
    // A copy would call EndUpdate a second time for one BeginUpdate.
    TJournalLock(const TJournalLock&) = delete;
    TJournalLock& operator=(const TJournalLock&) = delete;

private:
    foundation::TChangeMonitor* monitor_;
};

} // namespace

// The point must match exactly and the time must lie in the half-open interval. With an interval
// of 400, a press at 1000 followed by one at 1399 is a double click, and one at 1400 is not. A
// time running backwards is refused.
bool IsDoubleClick(bool hadPress, const QPoint& lastPoint, std::int64_t lastTime, const QPoint& point,
                   std::int64_t time, int interval) {
    return hadPress && point == lastPoint && time - lastTime >= 0 && time - lastTime < interval;
}

// --- the category

void TInfoCategory::InitTracking(foundation::TObject* owner) {
    TItemInfoList::InitTracking(owner);
    // What the chooser lists is made again from the model's offers: it is never part of a step.
    Tracked = false;
}

// A changed item list needs a new number of cells, so the layout is dropped as well.
void TInfoCategory::Changed() {
    TItemInfoList::Changed();
    Invalidate();
}

// The category leaves its parent first, so no sibling chain keeps a pointer to it, and then frees
// its whole subtree. Viewer is cleared before the inherited Destroy so that an Invalidate from
// there no longer touches the widget.
void TInfoCategory::Destroy() {
    Unlink();
    while (FirstChild) {
        TInfoCategory* child = FirstChild;
        child->Unlink();
        foundation::FreeObject(child);
    }
    Viewer = nullptr;
    TItemInfoList::Destroy();
}

// Merges the states of the items and of the children that are not Independent. Zeros are skipped,
// the first other state is taken, and a differing one makes the result 3: items 2, 0, 2 give 2,
// while 2, 1 gives 3. The lambda returns true only when the answer is settled as mixed.
int TInfoCategory::GetCheckState() {
    int state = 0;
    auto take = [&state](int next) {
        if (next == 0) return false;
        if (state == 0) {
            state = next;
        } else if (next != state) {
            state = 3;
            return true;
        }
        return false;
    };
    for (int i = 0; i < Count; ++i)
        if (IInfoCheck* check = CheckOf(Items[i]))
            if (take(check->GetCheckState())) return 3;
    for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
        if (!child->Independent && take(child->GetCheckState())) return 3;
    return state;
}

// Covers this category's own items only; ApplyCheckState goes down to the children. Each item
// passes through the virtual SetItemCheckState, so a derived category can react to each change.
void TInfoCategory::SetCheckState(int state) {
    for (int i = 0; i < Count; ++i)
        SetItemCheckState(i, state);
}

void TInfoCategory::DrawItem(catalogue::TItemInfo* item, const QRect& r, QPainter& canvas, bool selected) {
    const QColor textColor = ui::ToQColor(ui::ThemeFontColor);
    if (selected) {
        canvas.setBrush(ui::ToQColor(ui::ThemeHotColor));
        canvas.fillRect(r, ui::ToQColor(ui::ThemeHotColor));
    } else {
        canvas.setBrush(ui::ToQColor(ui::ThemeFaceColor));
    }
    // The preview is a square as wide as the cell, at its top.
    if (catalogue::TPreviewBitmap* preview = catalogue::GetPreview(item, r.width()))
        if (!preview->Image.isNull())
            canvas.drawImage(QRect(r.topLeft(), QSize(r.width(), r.width())), preview->Image);
    // The name gets what is left below the square. QRect::bottom() is the last row inside, hence
    // the + 1: a cell 64 wide and 80 high leaves a strip of 16. CellCheckBox computes the same
    // strip and must stay in step with this.
    QRect name(r.left(), r.top() + r.width(), r.width(), r.bottom() + 1 - (r.top() + r.width()));
    if (name.height() <= 0 || name.width() <= 0) return;
    QColor nameColor = selected ? QColor(Qt::white) : textColor;
    if (CheckBox)
        if (IInfoCheck* check = CheckOf(item)) {
            const int state = check->GetCheckState();
            if (state != 0) {
                const int glyph = catalogue::CheckBoxGlyphSize().width();
                // Maps check states to glyph numbers: 1 to 0, 2 to 1 and 3 to 2. State 0 has no
                // glyph and leaves the name its full width.
                catalogue::DrawCheckBox(canvas, QRect(name.left(), name.top(), glyph, name.height()),
                                        state == 2   ? 1
                                        : state == 3 ? 2
                                                     : 0,
                                        true, Viewer);
                name.setLeft(name.left() + glyph);
            }
            // A selected name stays white even when greyed, to remain readable on the highlight
            // colour.
            if (!selected) nameColor = check->IsGreyed() ? GreyedNameColor : textColor;
        }
    canvas.setPen(nameColor);
    const QString text = QString::fromStdString(item->GetDisplayName());
    if (selected) {
        // A selected name is shown in full and may run past its cell; the clip set in Paint ends
        // it at the category's edge. Other names are shortened to fit.
        canvas.drawText(QRect(name.left(), name.top(), 10000, name.height()),
                        Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
    } else {
        const QString shown = canvas.fontMetrics().elidedText(text, Qt::ElideRight, name.width());
        canvas.drawText(name, Qt::TextSingleLine | Qt::AlignHCenter | Qt::AlignVCenter, shown);
    }
    canvas.setPen(selected ? QColor(Qt::white) : textColor);
}

// A hook for derived categories. MouseRelease counts a release over a cell as handled even though
// nothing happens here.
void TInfoCategory::ItemMouseUp(int, Qt::MouseButton, const QPoint&) {}

// With a selection every key counts as used, which stops KeyDown and keeps the key from the scroll
// area.
bool TInfoCategory::ItemKeyDown(int selected, int, Qt::KeyboardModifiers) {
    return selected >= 0;
}

void TInfoCategory::ItemSelected(int) {
    if (Viewer) Viewer->viewport()->update();
}

// Ignores an index out of range and an item without a check state, so overrides calling this first
// must do their own checks before using the item.
void TInfoCategory::SetItemCheckState(int index, int state) {
    if (index < 0 || index >= Count) return;
    if (IInfoCheck* check = CheckOf(Items[index])) check->SetCheckState(state);
    if (Viewer) Viewer->viewport()->update();
}

// Starts from the root, so selecting a cell in one category also removes the selection in the
// others.
void TInfoCategory::ClearSelection() {
    Root()->ClearSelectionBelow();
    if (Viewer) Viewer->viewport()->update();
}

void TInfoCategory::ClearSelectionBelow() {
    for (TInfoCell& cell : Cells)
        cell.Selected = false;
    for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
        child->ClearSelectionBelow();
}

TInfoCategory* TInfoCategory::Root() {
    // The viewer has no root while its destructor runs, and a category may have no viewer; then
    // the top is found through the parents.
    if (Viewer && Viewer->Root()) return Viewer->Root();
    TInfoCategory* top = this;
    while (top->Parent)
        top = top->Parent;
    return top;
}

// --- the tree

TInfoCategory* TInfoCategory::AddSubcategory(const TBaseClass* cls) {
    const TBaseClass& base = foundation::ClassOf<TInfoCategory>();
    TInfoCategory* child = nullptr;
    // The requested class is tried first, then the viewer's own category class; a plain
    // TInfoCategory is made when neither can supply one.
    for (const TBaseClass* candidate : {cls, Viewer ? Viewer->CategoryClass : nullptr}) {
        if (!candidate || !candidate->InheritsFrom(base) || !candidate->CanCreate()) continue;
        TBaseObject* made = candidate->Create(nullptr);
        child = dynamic_cast<TInfoCategory*>(made);
        if (child) break;
        // An object that turns out not to be a category is freed before the next candidate is
        // tried.
        foundation::FreeObject(made);
    }
    if (!child) child = TBaseObject::New<TInfoCategory>(nullptr);
    child->Parent = this;
    child->Viewer = Viewer;
    // Walking the links themselves lets an empty list and a filled one be handled alike. The child
    // goes to the end, so categories appear in the order they were added.
    TInfoCategory** slot = &FirstChild;
    while (*slot)
        slot = &(*slot)->NextSibling;
    *slot = child;
    Invalidate();
    return child;
}

// Looks at direct children only and returns the first with this caption. The class matters only
// when a child has to be made; an existing one is returned whatever its class.
TInfoCategory* TInfoCategory::FindOrAddSubcategory(const std::string& caption, const TBaseClass* cls) {
    for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
        if (child->Caption == caption) return child;
    TInfoCategory* child = AddSubcategory(cls);
    child->SetCaption(caption);
    return child;
}

// A category does not count as its own descendant.
bool TInfoCategory::IsDescendantOf(const TInfoCategory* other) const {
    for (const TInfoCategory* up = Parent; up; up = up->Parent)
        if (up == other) return true;
    return false;
}

void TInfoCategory::MoveAfter(TInfoCategory* other) {
    // Moving behind one of its own descendants would cut the subtree off in a loop, so that is
    // refused, as are null, itself and the place it already has.
    if (!other || other == this || other->IsDescendantOf(this) || other->NextSibling == this) return;
    // Takes the category out of its old list and marks the old parent for layout; the Invalidate
    // below does the same for the new one. From A, B, C, moving C after A gives A, C, B.
    Unlink();
    Parent = other->Parent;
    NextSibling = other->NextSibling;
    other->NextSibling = this;
    Invalidate();
}

// Only detaches: nothing is freed and the category keeps its own children. Without a parent it
// just clears the links, so a repeated call does no harm.
void TInfoCategory::Unlink() {
    TInfoCategory* parent = Parent;
    if (parent) {
        TInfoCategory** slot = &parent->FirstChild;
        while (*slot && *slot != this)
            slot = &(*slot)->NextSibling;
        if (*slot == this) *slot = NextSibling;
    }
    Parent = nullptr;
    NextSibling = nullptr;
    // The former parent is marked through the saved pointer, as Parent is already null by now.
    if (parent) parent->Invalidate();
}

void TInfoCategory::SetCaption(const std::string& caption) {
    if (Caption == caption) return;
    Caption = caption;
    Invalidate();
}

void TInfoCategory::SetExpanded(bool expanded) {
    if (Expanded == expanded) return;
    Expanded = expanded;
    // Children keep their cells while hidden, so a selection left in them would show up again on
    // the next expansion.
    if (!expanded) ClearSelectionBelow();
    Invalidate();
}

// The ancestors are marked too, because Layout returns at once from a valid category and would
// never reach a changed child below it. A new height also shifts whatever follows it.
void TInfoCategory::Invalidate() {
    for (TInfoCategory* up = this; up; up = up->Parent)
        up->LayoutValid = false;
    if (Viewer) Viewer->viewport()->update();
}

// Needed when the width changes: a child still marked valid would otherwise keep cells laid out
// for the old width.
void TInfoCategory::InvalidateAll() {
    for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
        child->InvalidateAll();
    Invalidate();
}

// --- layout

void TInfoCategory::Layout(int width) {
    if (!Visible || LayoutValid) return;
    // Each level loses Indent from its width, so deep nesting in a narrow window can go below
    // zero: 10 with an Indent of 16 passes -6 down. Such a category is left out of stacking,
    // painting and hit tests.
    if (width < 0) {
        Clipped = true;
        return;
    }
    Clipped = false;
    const QSize glyph = catalogue::CheckBoxGlyphSize();
    // A QRect made from two points includes both: (0, 0) to (16, 20) measures 17 by 21 until the
    // adjust calls below cut it to 16 by 20.
    ExpanderArea = QRect(QPoint(0, 0), QPoint(Indent, HeaderHeight));
    const int boxBottom = std::max(glyph.height() + 2, HeaderHeight);
    CheckBoxArea = QRect(QPoint(Indent + 2, 0), QPoint(Indent + glyph.width() + 4, boxBottom));
    // Has to be read before the adjust calls, while right() is still the exclusive edge, so that
    // the caption starts exactly where the check box ends.
    const int captionLeft = CheckBox && Indent > 0 ? CheckBoxArea.right() : Indent;
    CaptionArea = QRect(QPoint(captionLeft, 0), QPoint(width, boxBottom));
    // The areas are stored as edge pairs (right and bottom exclusive, as the hit tests read them).
    ExpanderArea.adjust(0, 0, -1, -1);
    CheckBoxArea.adjust(0, 0, -1, -1);
    CaptionArea.adjust(0, 0, -1, -1);
    // Only the size is set here; the position comes from the parent, which moves the category
    // after laying it out.
    Bounds.setWidth(width);

    if (!Expanded) {
        FullHeight = CollapsedHeight;
        // Without cells there is nothing left to hit, and a selection here goes with them.
        Cells.clear();
    } else {
        // Visible children are stacked below the header, and this category's own cells follow
        // under the last of them.
        QPoint at(Indent, HeaderHeight);
        bool placed = false;
        for (TInfoCategory* child = FirstChild; child; child = child->NextSibling) {
            if (!child->Visible) continue;
            child->Layout(width - Indent);
            if (child->Clipped) continue;
            child->Bounds.moveTopLeft(at);
            at.ry() += child->Height() + ChildSpacing;
            placed = true;
        }
        // The last child has no successor, so its trailing gap is taken back.
        if (placed) at.ry() -= ChildSpacing;
        ItemsOrigin = at;
        ContentWidth = width;

        const int pitchX = CellWidth + ColumnGap;
        const int pitchY = CellHeight + RowGap;
        // At least one column is kept even when the width is smaller than a cell. With a width of
        // 200, Indent 16, cells of 64 and a gap of 8, the pitch is 72 and 184 / 72 gives 2
        // columns; 5 items then need 3 rows.
        Columns = std::max(1, (width - Indent) / pitchX);
        const int rows = std::max(1, (Count + Columns - 1) / Columns);
        FullHeight = Count > 0 ? rows * pitchY + ItemsOrigin.y() : ItemsOrigin.y();
        // Centres the columns in the leftover width and starts half a gap in: with the numbers
        // above, (184 - 144) / 2 + 16 + 4 = 40, so the cells begin at 40 and 112.
        const int x0 = (width - Indent - pitchX * Columns) / 2 + Indent + ColumnGap / 2;
        const int y0 = ItemsOrigin.y() + RowGap / 2;
        // Resizing keeps the Selected flags of the remaining positions, so a selection belongs to
        // an index and not to an item.
        Cells.resize(static_cast<std::size_t>(Count));
        for (int i = 0; i < Count; ++i)
            Cells[static_cast<std::size_t>(i)].Rect =
                QRect(x0 + (i % Columns) * pitchX, y0 + (i / Columns) * pitchY, CellWidth, CellHeight);
    }
    // A MaximumHeight of 0 means no limit. A smaller limit than the full height cuts the category
    // off, and Paint clips to it.
    const int height = MaximumHeight != 0 && MaximumHeight < FullHeight ? MaximumHeight : FullHeight;
    Bounds.setHeight(height);
    LayoutValid = true;
}

int TInfoCategory::SelectedIndex() const {
    for (int i = static_cast<int>(Cells.size()); i-- > 0;)
        if (Cells[static_cast<std::size_t>(i)].Selected) return i;
    return -1;
}

// Expects a point relative to this category's top left corner.
int TInfoCategory::CellAt(const QPoint& point) const {
    if (!Expanded) return -1;
    // Items may have been added or removed since the last layout, so the smaller of both counts is
    // the limit.
    const int n = std::min(Count, static_cast<int>(Cells.size()));
    for (int i = 0; i < n; ++i)
        if (Cells[static_cast<std::size_t>(i)].Rect.contains(point)) return i;
    return -1;
}

// The check box area within the name strip DrawItem paints: as wide as the glyph, as high as the
// strip. Without a check box the result is an empty rectangle, which contains no point, so callers
// need no test of their own.
QRect TInfoCategory::CellCheckBox(int index) {
    if (!CheckBox || index < 0 || index >= Count || index >= static_cast<int>(Cells.size())) return {};
    if (!CheckOf(Items[index])) return {};
    const QRect r = Cells[static_cast<std::size_t>(index)].Rect;
    const QRect name(r.left(), r.top() + r.width(), r.width(), r.bottom() + 1 - (r.top() + r.width()));
    if (name.height() <= 0) return {};
    return QRect(name.left(), name.top(), catalogue::CheckBoxGlyphSize().width(), name.height());
}

// --- painting

void TInfoCategory::Paint(QPainter& painter, const QPoint& origin, const QRect& region) {
    if (!Visible || Clipped) return;
    const QPoint at = origin + Bounds.topLeft();
    if (!QRect(at, Bounds.size()).intersects(region)) return;
    painter.save();
    // Intersecting keeps the clip of the parent in force, so a child can't paint outside a parent
    // cut off by MaximumHeight.
    painter.setClipRect(QRect(at, Bounds.size()), Qt::IntersectClip);
    // A category without Indent, such as the root, has no room for a box and shows none.
    if (CheckBox && Indent > 0) {
        const int state = GetCheckState();
        if (state >= 1 && state <= 3)
            catalogue::DrawCheckBox(painter, CheckBoxArea.translated(at), state - 1, true, Viewer);
    }
    if (Expanded) {
        for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
            child->Paint(painter, at, region);
        const int n = std::min(Count, static_cast<int>(Cells.size()));
        // Painting backwards lets the long name of a selected cell lie over its right neighbour,
        // which has already been drawn.
        for (int i = n; i-- > 0;) {
            const TInfoCell& cell = Cells[static_cast<std::size_t>(i)];
            const QRect r = cell.Rect.translated(at);
            if (!r.intersects(region)) continue;
            // DrawItem leaves its pen and brush changed, so each cell gets its own saved state.
            painter.save();
            DrawItem(Item(i), r, painter, cell.Selected);
            painter.restore();
        }
    }
    painter.setPen(ui::ToQColor(ui::ThemeFontColor));
    painter.drawText(CaptionArea.translated(at).adjusted(4, 2, -4, -2),
                     Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(Caption));
    if (HasContent())
        painter.drawText(ExpanderArea.translated(at),
                         Qt::TextSingleLine | Qt::AlignHCenter | Qt::AlignVCenter,
                         Expanded ? QStringLiteral("-") : QStringLiteral("+"));
    painter.restore();
}

// --- mouse and keys

bool TInfoCategory::MousePress(Qt::MouseButton button, const QPoint& point, std::int64_t time) {
    if (!Visible || Clipped || !Bounds.contains(point)) return false;
    const QPoint p = point - Bounds.topLeft();
    const int b = ButtonIndex(button);
    if (b >= 0) {
        // The press is noted at every level on the way down, in that category's own coordinates,
        // because the release and the next press are compared with it there.
        TInfoButtonState& state = Buttons[b];
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        state.DoubleClick = IsDoubleClick(state.HasPressed, state.Point, state.Time, p, time, interval);
        state.Pressed = true;
        state.HasPressed = true;
        state.Time = time;
        state.Point = p;
    }
    const bool doubleClick = b >= 0 && Buttons[b].DoubleClick;
    if (Expanded) {
        for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
            if (child->MousePress(button, p, time)) return true;
        const int cell = CellAt(p);
        if (cell >= 0) {
            if (button == Qt::LeftButton && CellCheckBox(cell).contains(p)) {
                const int state = CheckOf(Items[cell])->GetCheckState();
                // A box that is on goes off, and off or mixed goes on. This also happens on the
                // second press of a double click, where only the selection below is skipped.
                SetItemCheckState(cell, state == 2 ? 1 : 2);
            }
            if (!doubleClick) {
                // The old selection is cleared across the tree before the new flag is set; the
                // other way round would wipe the new one too. ItemSelected comes last and finds
                // the cell already selected.
                ClearSelection();
                Cells[static_cast<std::size_t>(cell)].Selected = true;
                ItemSelected(cell);
                if (Viewer) Viewer->viewport()->update();
            }
            return true;
        }
    }
    const bool onHeader = ExpanderArea.contains(p) || CaptionArea.contains(p) || CheckBoxArea.contains(p);
    // A press on empty space drops the selection, while one on the header keeps it.
    if (!onHeader) ClearSelection();
    return true;
}

bool TInfoCategory::MouseRelease(Qt::MouseButton button, const QPoint& point) {
    if (!Visible || Clipped || !Bounds.contains(point)) return false;
    const QPoint p = point - Bounds.topLeft();
    const int b = ButtonIndex(button);
    bool handled = false;
    if (Expanded) {
        // A child reports any release within its bounds as handled, so a click on its header
        // doesn't also toggle this category.
        for (TInfoCategory* child = FirstChild; child && !handled; child = child->NextSibling)
            handled = child->MouseRelease(button, p);
        if (!handled) {
            const int cell = CellAt(p);
            if (cell >= 0) {
                ItemMouseUp(cell, button, p);
                handled = true;
            }
        }
    }
    if (!handled && button == Qt::LeftButton && b >= 0 && Buttons[b].Pressed) {
        const QPoint pressed = Buttons[b].Point;
        // The box goes by where the button was pressed, whereas expanding or collapsing needs both
        // press and release on the caption or expander.
        if (CheckBox && Indent > 0 && CheckBoxArea.contains(pressed)) {
            ToggleCheckAll();
        } else if ((CaptionArea.contains(p) || ExpanderArea.contains(p)) &&
                   (CaptionArea.contains(pressed) || ExpanderArea.contains(pressed))) {
            // Collapsing is possible at any time, expanding only with something to show.
            if (Expanded)
                SetExpanded(false);
            else if (HasContent())
                SetExpanded(true);
        }
    }
    if (b >= 0) Buttons[b].Pressed = false;
    return true;
}

void TInfoCategory::ToggleCheckAll() {
    const int state = GetCheckState();
    // Nothing checkable in here, so no journal update is opened.
    if (state == 0) return;
    {
        TJournalLock lock;
        // On turns off; off and mixed both turn on. The block ends the lock before the repaint
        // below.
        ApplyCheckState(state == 2 ? 1 : 2);
    }
    if (Viewer) Viewer->viewport()->update();
}

void TInfoCategory::ApplyCheckState(int state) {
    SetCheckState(state);
    for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
        if (!child->Independent) child->ApplyCheckState(state);
}

bool TInfoCategory::MouseMove(const QPoint& point, const QPoint& origin) {
    if (!Visible || Clipped || !Bounds.contains(point)) return false;
    const QPoint p = point - Bounds.topLeft();
    // The origin is carried along in viewport coordinates, since the cell's place on the screen is
    // needed for the preview below.
    const QPoint at = origin + Bounds.topLeft();
    if (!Expanded) return false;
    for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
        if (child->MouseMove(p, at)) return true;
    const int cell = CellAt(p);
    // False tells the viewer that no cell is under the mouse, and it then hides the large preview.
    if (cell < 0) return false;
    if (Viewer && Viewer->ShowLargePreviewFlag)
        if (ui::IPreviewWindows* windows = ui::PreviewWindows()) {
            const QRect local = Cells[static_cast<std::size_t>(cell)].Rect.translated(at);
            const QRect screen(Viewer->viewport()->mapToGlobal(local.topLeft()), local.size());
            windows->ShowLargePreview(Item(cell), Viewer->LargePreviewOwner, Viewer->LargePreviewSize,
                                      Viewer->LargePreviewAbove, Viewer->LargePreviewToolWindow, screen);
        }
    return true;
}

bool TInfoCategory::KeyDown(int key, Qt::KeyboardModifiers shift) {
    // The category gets its selected index, or -1. The inherited ItemKeyDown refuses -1, so the
    // key travels on through expanded children to the one holding the selection.
    if (ItemKeyDown(SelectedIndex(), key, shift)) return true;
    if (Expanded)
        for (TInfoCategory* child = FirstChild; child; child = child->NextSibling)
            if (child->KeyDown(key, shift)) return true;
    return false;
}

// --- the control

TInfoViewer::TInfoViewer(QWidget* parent, const TBaseClass* categoryClass) : QAbstractScrollArea(parent) {
    CategoryClass = categoryClass;
    const TBaseClass& base = foundation::ClassOf<TInfoCategory>();
    // A class that can't be created or isn't a category falls back to a plain TInfoCategory, so
    // the viewer has a root from here on.
    if (categoryClass && categoryClass->InheritsFrom(base) && categoryClass->CanCreate()) {
        TBaseObject* made = categoryClass->Create(nullptr);
        root_ = dynamic_cast<TInfoCategory*>(made);
        if (!root_) foundation::FreeObject(made);
    }
    if (!root_) root_ = TBaseObject::New<TInfoCategory>(nullptr);
    root_->Viewer = this;
    // The root shows neither header nor check box, and it starts expanded because it has no
    // expander to click.
    root_->Indent = 0;
    root_->HeaderHeight = 0;
    root_->Expanded = true;
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Without tracking, move events arrive only while a button is held, and hovering could not
    // bring up the preview.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(1);
}

TInfoViewer::~TInfoViewer() {
    HideLargePreviewIfShown();
    TInfoCategory* root = root_;
    // Cleared before freeing, so that Root() called from a category being destroyed no longer
    // returns the dying root through the viewer.
    root_ = nullptr;
    foundation::FreeObject(root);
}

int TInfoViewer::ScrollX() const {
    return horizontalScrollBar()->value();
}

int TInfoViewer::ScrollY() const {
    return verticalScrollBar()->value();
}

void TInfoViewer::SetScrollY(int value) {
    verticalScrollBar()->setValue(value); // the bar clamps to 0 ... the range's end
}

// The inverse of the origin used for painting: scrolled down by 100, a click at y 30 is at 130 in
// the content.
QPoint TInfoViewer::ContentPoint(const QPoint& clientPoint) const {
    return QPoint(clientPoint.x() - root_->Indent + ScrollX(),
                  clientPoint.y() + ScrollY() - root_->HeaderHeight);
}

void TInfoViewer::EnsureLayout() {
    if (root_->LayoutValid) return;
    root_->Layout(viewport()->width());
    // The ranges follow from the height just computed. A scroll bar appearing or vanishing may
    // resize the viewport, and resizeEvent then lays out again.
    UpdateScrollRanges();
}

void TInfoViewer::UpdateScrollRanges() {
    const int contentHeight = root_->Height() + root_->HeaderHeight;
    const int contentWidth = root_->Bounds.width() + root_->Indent;
    QScrollBar* v = verticalScrollBar();
    v->setPageStep(std::max(1, viewport()->height()));
    // Content of 500 in a viewport of 300 scrolls from 0 to 200; content that fits gives an empty
    // range.
    v->setRange(0, std::max(0, contentHeight - viewport()->height()));
    QScrollBar* h = horizontalScrollBar();
    h->setPageStep(std::max(1, viewport()->width()));
    h->setRange(0, std::max(0, contentWidth - viewport()->width()));
}

void TInfoViewer::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    // Must precede the origin below, because new ranges can clamp the scroll positions it is made
    // from.
    EnsureLayout();
    const QPoint origin(-ScrollX() + root_->Indent, -ScrollY() + root_->HeaderHeight);
    root_->Paint(painter, origin, event->rect());
}

void TInfoViewer::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The cells depend on the width, so every level is laid out anew, not just the root.
    root_->InvalidateAll();
    EnsureLayout();
}

void TInfoViewer::scrollContentsBy(int, int) {
    // Nothing is moved on the screen; painting takes the new offsets from the scroll bars.
    viewport()->update();
}

void TInfoViewer::mousePressEvent(QMouseEvent* event) {
    EnsureLayout();
    if (!root_->MousePress(event->button(), ContentPoint(event->position().toPoint()),
                           static_cast<std::int64_t>(event->timestamp())))
        QAbstractScrollArea::mousePressEvent(event);
}

void TInfoViewer::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: the category tells it by its time and point.
    mousePressEvent(event);
}

void TInfoViewer::mouseReleaseEvent(QMouseEvent* event) {
    EnsureLayout();
    if (!root_->MouseRelease(event->button(), ContentPoint(event->position().toPoint())))
        QAbstractScrollArea::mouseReleaseEvent(event);
}

void TInfoViewer::mouseMoveEvent(QMouseEvent* event) {
    EnsureLayout();
    const QPoint origin(-ScrollX() + root_->Indent, -ScrollY() + root_->HeaderHeight);
    // Over a cell the preview has just been requested, so it must not be hidden below.
    if (root_->MouseMove(ContentPoint(event->position().toPoint()), origin)) return;
    QAbstractScrollArea::mouseMoveEvent(event);
    HideLargePreviewIfShown();
}

void TInfoViewer::keyPressEvent(QKeyEvent* event) {
    // Keys the tree doesn't use go to the scroll area, which scrolls with them.
    if (root_->KeyDown(event->key(), event->modifiers())) return;
    QAbstractScrollArea::keyPressEvent(event);
}

void TInfoViewer::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    HideLargePreviewIfShown();
}

void TInfoViewer::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    HideLargePreviewIfShown();
}

void TInfoViewer::HideLargePreviewIfShown() {
    // With the flag off this viewer requests no previews, so it leaves the shared preview window
    // alone.
    if (!ShowLargePreviewFlag) return;
    if (ui::IPreviewWindows* windows = ui::PreviewWindows()) windows->HideLargePreview();
}

} // namespace print
