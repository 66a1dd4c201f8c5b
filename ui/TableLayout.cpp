#include "ui/TableLayout.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace ui {

void detail::CheckValueCount(size_t values, size_t entries) {
    if (values < entries) throw std::out_of_range("fewer table sizes than entries");
}

namespace {

// Fixed sizes first, then the space that remains shared by weight, in list order. What the
// rounding leaves over goes to nobody; an entry that would overdraw the space takes what is left
// and every later weighted entry gets nothing.
template <class Entry>
void SizeGrid(const TTableGrid<Entry>& grid, const TLayoutDimension& own, int32_t marginSum) {
    const auto& list = grid.GetList();
    for (auto& e : list)
        e->GetDimension()->SetMeasured(0);
    int64_t remaining = own.GetAuto() ? 0 : int64_t{own.GetBase()} - marginSum;
    for (auto& e : list) {
        TTableDimension& d = *e->GetDimension();
        if (d.IsFixed()) {
            d.SetMeasured(d.GetFixed());
            remaining -= d.GetFixed();
        }
    }
    const int64_t totalWeight = grid.TotalWeight();
    if (remaining <= 0 || totalWeight <= 0) return;
    int64_t pool = remaining;
    for (auto& e : list) {
        TTableDimension& d = *e->GetDimension();
        if (!d.HasWeight()) continue;
        int64_t size = RoundHalfEvenDiv(d.GetWeight() * pool, totalWeight);
        remaining -= size;
        if (remaining < 0) {
            size += remaining;
            remaining = 0;
            pool = 0;
        }
        d.SetMeasured(static_cast<int32_t>(size));
    }
}

// Grows the entries from..to (list indices) by extra pixels, in proportion to their sizes. The
// entries without a fixed size that already have room take the growth; failing those, the fixed
// ones that have room; failing those, all others. The last entry of the group takes what the
// rounding leaves.
template <class Entry>
void GrowSpan(const TTableGrid<Entry>& grid, int32_t from, int32_t to, int32_t extra) {
    std::vector<int32_t> groups[3];
    for (int32_t i = from; i <= to; ++i) {
        const TTableDimension& d = grid.Dim(i);
        if (d.GetMeasured() >= 1)
            groups[d.IsFixed() ? 1 : 0].push_back(i);
        else
            groups[2].push_back(i);
    }
    const auto* group = &groups[0];
    if (group->empty()) group = groups[1].empty() ? &groups[2] : &groups[1];
    if (group->empty()) return;

    int64_t sum = 0;
    for (int32_t i : *group)
        sum += grid.Dim(i).GetMeasured();
    if (sum <= 0) {
        // Nothing to be proportional to: the columns (rows) of the group share the growth
        // equally, the first ones a pixel more; the dividers stay.
        std::vector<int32_t> entries;
        for (int32_t i : *group)
            if (i % 2 == 1) entries.push_back(i);
        if (entries.empty()) entries = *group;
        const int64_t n = static_cast<int64_t>(entries.size());
        for (int64_t k = 0; k < n; ++k) {
            TTableDimension& d = grid.Dim(entries[static_cast<size_t>(k)]);
            const int64_t add = extra / n + (k < extra % n ? 1 : 0);
            d.SetMeasured(static_cast<int32_t>(d.GetMeasured() + add));
        }
        return;
    }
    const int64_t target = sum + extra;
    int64_t running = 0;
    for (int32_t i : *group) {
        TTableDimension& d = grid.Dim(i);
        int64_t size = RoundHalfEvenDiv(d.GetMeasured() * target, sum);
        running += size;
        if (running > target) {
            size -= running - target;
            running = target;
        }
        d.SetMeasured(static_cast<int32_t>(size));
    }
    // What the rounding left short goes to the last entry of the group, so the area always fits.
    if (running < target) {
        TTableDimension& last = grid.Dim(group->back());
        last.SetMeasured(static_cast<int32_t>(last.GetMeasured() + (target - running)));
    }
}

// The single-cell contents of the areas among the visible children of a table, entering
// shared-grid areas with their offsets.
void GatherCells(const TTableLayout& table, int32_t colOffset, int32_t rowOffset,
                 std::vector<TTableChildrenContainer>& out) {
    for (int32_t i = 0; i < table.GetChildCount(); ++i) {
        auto child = table.GetChild(i);
        if (!child->GetVisible()) continue;
        auto* area = dynamic_cast<TTableArea*>(child.get());
        if (!area) continue;
        if (area->IsSingleCell() && area->GetChildCount() == 1)
            out.push_back({area->GetChild(0).get(), area->GetFirstCol() + colOffset,
                           area->GetFirstRow() + rowOffset, area});
        else if (area->SharesParentGrid())
            GatherCells(*area, colOffset + area->GetFirstCol(), rowOffset + area->GetFirstRow(), out);
    }
}

// sums[i]: the measured sizes of the entries before list index i, for i = 0 .. Count().
template <class Entry>
std::vector<int64_t> RunningSums(const TTableGrid<Entry>& grid) {
    std::vector<int64_t> sums(static_cast<size_t>(grid.Count()) + 1, 0);
    for (int32_t i = 0; i < grid.Count(); ++i)
        sums[static_cast<size_t>(i) + 1] = sums[static_cast<size_t>(i)] + grid.Dim(i).GetMeasured();
    return sums;
}

// As TTableGrid::SumMeasured(from, to) over the sums: 0 when to < from.
int32_t SpanOf(const std::vector<int64_t>& sums, int32_t from, int32_t to) {
    if (to < from) return 0;
    if (from < 0 || static_cast<size_t>(to) + 1 >= sums.size())
        throw std::out_of_range("table grid index out of range");
    return static_cast<int32_t>(sums[static_cast<size_t>(to) + 1] - sums[static_cast<size_t>(from)]);
}

int32_t AlignedOffset(uint8_t alignment, int32_t cell, int32_t measured) {
    switch (alignment) {
    case laCenter: return (cell - measured) / 2;
    case laEnd: return cell - measured;
    default: return 0;
    }
}

} // namespace

// ---- TTableLayout -----------------------------------------------------------------------------

TTableLayout::TTableLayout(TCreateKey key, Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                           int32_t colCount, int32_t rowCount, std::string name)
    : TLayout(key, std::move(manager), parent, std::move(name) + "_Table"), ColumnsValue(colCount),
      RowsValue(rowCount) {}

Ref<TTableLayout> TTableLayout::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                                       int32_t colCount, int32_t rowCount, std::string name) {
    return Make<TTableLayout>(std::move(manager), parent, colCount, rowCount, std::move(name));
}

Ref<TLayout> TTableLayout::NewOfSameKind() {
    return Create(Manager, GetParent(), Columns->GetColumns().Count(), Rows->GetRows().Count(), Name);
}

void TTableLayout::Assign(TLayout& source) {
    TLayout::Assign(source);
    auto* table = dynamic_cast<TTableLayout*>(&source);
    if (!table || table == this) return;
    // The copy starts from fresh entries: a grid of the source's size (this node's own when the
    // sizes agree, its entries reset).
    auto copyGrid = [](const auto& from, auto& to) {
        using TGrid = std::remove_cvref_t<decltype(*to)>;
        const int32_t count = from.Count() / 2; // the columns (rows) of the source
        if (to->Count() == 2 * count + 1) {
            for (int32_t i = 0; i < to->Count(); ++i)
                to->Dim(i) = TTableDimension();
        } else {
            to = std::make_shared<TGrid>(count);
        }
        for (int32_t i = 0; i < from.Count(); ++i) {
            const TTableDimension& s = from.Dim(i);
            TTableDimension& d = to->Dim(i);
            if (s.HasWeight()) d.SetWeight(s.GetWeight());
            if (s.IsFixed()) d.SetFixed(s.GetFixed());
            d.SetAuto(s.GetAuto());
            d.SetAssigned(s.GetAssigned());
            d.SetMeasured(s.GetMeasured());
        }
    };
    copyGrid(*table->Columns, Columns);
    copyGrid(*table->Rows, Rows);
}

void TTableLayout::Arrange() {
    TLayoutDimension& width = *Width;
    TLayoutDimension& height = *Height;
    // Already arranged for this size.
    if (width.GetAssigned() == width.GetMeasured() && height.GetAssigned() == height.GetMeasured() &&
        width.GetAssigned() != 0 && height.GetAssigned() != 0)
        return;

    const int32_t mx = Margins->GetHorzSum();
    const int32_t my = Margins->GetVertSum();
    TTableColumnGrid& cols = *Columns;
    TTableRowGrid& rows = *Rows;

    if (!KeepsParentSizes()) {
        SizeGrid(cols, width, mx);
        SizeGrid(rows, height, my);
    }

    // Columns and rows grow to the content of their single cells.
    std::vector<TTableChildrenContainer> cells;
    GatherCells(*this, 0, 0, cells);
    for (const TTableChildrenContainer& cell : cells) {
        TTableDimension& col = *cols.GetColumns().Get(cell.Col)->GetDimension();
        TTableDimension& row = *rows.GetRows().Get(cell.Row)->GetDimension();
        TLayoutDimension& cw = *cell.Content->GetWidth();
        TLayoutDimension& ch = *cell.Content->GetHeight();
        cw.SetAssigned(col.GetMeasured());
        ch.SetAssigned(row.GetMeasured());
        cell.Content->Arrange();
        if (cw.GetMeasured() > cw.GetAssigned() && col.GetMeasured() < cw.GetMeasured())
            col.SetMeasured(cw.GetMeasured());
        if (ch.GetMeasured() > ch.GetAssigned() && row.GetMeasured() < ch.GetMeasured())
            row.SetMeasured(ch.GetMeasured());
        cell.Area->GetColumns()->GetColumns().Get(0)->GetDimension()->SetMeasured(cw.GetMeasured());
        cell.Area->GetRows()->GetRows().Get(0)->GetDimension()->SetMeasured(ch.GetMeasured());
    }

    std::vector<TTableArea*> areas;
    for (auto& child : Children)
        if (child->GetVisible())
            if (auto* area = dynamic_cast<TTableArea*>(child.get())) areas.push_back(area);
    auto colFrom = [](const TTableArea& a) { return TTableColumnGrid::GridIndex(a.GetFirstCol()); };
    auto colTo = [](const TTableArea& a) { return TTableColumnGrid::GridIndex(a.GetLastCol()); };
    auto rowFrom = [](const TTableArea& a) { return TTableRowGrid::GridIndex(a.GetFirstRow()); };
    auto rowTo = [](const TTableArea& a) { return TTableRowGrid::GridIndex(a.GetLastRow()); };
    auto arrangeInSpan = [&](TTableArea& area, int32_t& colSpan, int32_t& rowSpan) {
        colSpan = cols.SumMeasured(colFrom(area), colTo(area));
        rowSpan = rows.SumMeasured(rowFrom(area), rowTo(area));
        area.GetWidth()->SetAssigned(colSpan);
        area.GetHeight()->SetAssigned(rowSpan);
        area.Arrange();
    };

    // The entries under an area grow where the area needs more room than they give it.
    for (TTableArea* area : areas) {
        int32_t colSpan = 0;
        int32_t rowSpan = 0;
        arrangeInSpan(*area, colSpan, rowSpan);
        const int32_t w = area->GetWidth()->GetMeasured();
        if (w > colSpan) GrowSpan(cols, colFrom(*area), colTo(*area), w - colSpan);
        const int32_t h = area->GetHeight()->GetMeasured();
        if (h > rowSpan) GrowSpan(rows, rowFrom(*area), rowTo(*area), h - rowSpan);
    }
    // From here on the grid's sizes stay: spans and offsets come from running sums (a table of
    // thousands of cells would otherwise add its rows up again for every cell).
    const std::vector<int64_t> colSums = RunningSums(cols);
    const std::vector<int64_t> rowSums = RunningSums(rows);
    auto colSum = [&](int32_t from, int32_t to) { return SpanOf(colSums, from, to); };
    auto rowSum = [&](int32_t from, int32_t to) { return SpanOf(rowSums, from, to); };
    for (TTableArea* area : areas) {
        area->GetWidth()->SetAssigned(colSum(colFrom(*area), colTo(*area)));
        area->GetHeight()->SetAssigned(rowSum(rowFrom(*area), rowTo(*area)));
        area->Arrange();
    }

    // Children that are not areas and that nobody else arranges take the node's rectangle less
    // its margins; a larger one widens the node, so that its parent grows the cells under it.
    const bool arrangesLoose = ArrangesLooseChildren();
    int32_t looseW = 0;
    int32_t looseH = 0;
    if (arrangesLoose) {
        const int32_t innerW =
            std::max(0, width.GetAuto() ? cols.TotalMeasured() : int32_t{width.GetBase() - mx});
        const int32_t innerH =
            std::max(0, height.GetAuto() ? rows.TotalMeasured() : int32_t{height.GetBase() - my});
        for (auto& child : Children) {
            if (!child->GetVisible() || dynamic_cast<TTableArea*>(child.get())) continue;
            child->GetWidth()->SetAssigned(innerW);
            child->GetHeight()->SetAssigned(innerH);
            child->Arrange();
            looseW = std::max(looseW, child->GetWidth()->GetMeasured());
            looseH = std::max(looseH, child->GetHeight()->GetMeasured());
        }
    }

    width.SetMeasured(std::max(cols.TotalMeasured(), looseW) + mx);
    height.SetMeasured(std::max(rows.TotalMeasured(), looseH) + my);

    const int32_t lastCol = cols.Count() - 2;
    const int32_t lastRow = rows.Count() - 2;
    for (auto& child : Children) {
        if (!child->GetVisible()) continue;
        int32_t left;
        int32_t top;
        int32_t cellW;
        int32_t cellH;
        if (auto* area = dynamic_cast<TTableArea*>(child.get())) {
            cellW = colSum(colFrom(*area), colTo(*area));
            cellH = rowSum(rowFrom(*area), rowTo(*area));
            left = colSum(0, colFrom(*area) - 1);
            top = rowSum(0, rowFrom(*area) - 1);
        } else if (arrangesLoose) {
            cellW = width.GetMeasured() - mx;
            cellH = height.GetMeasured() - my;
            left = 0;
            top = 0;
        } else {
            // Not in a cell: the whole inside of the table, the outer dividers excluded.
            cellW = colSum(1, lastCol);
            cellH = rowSum(1, lastRow);
            left = cols.Count() > 0 ? cols.Dim(0).GetMeasured() : 0;
            top = rows.Count() > 0 ? rows.Dim(0).GetMeasured() : 0;
        }
        const auto& alignment = *child->GetAlignment();
        child->SetLeft(
            left + Margins->GetLeft() +
            AlignedOffset(alignment.GetHorz()->GetValue(), cellW, child->GetWidth()->GetMeasured()));
        child->SetTop(
            top + Margins->GetTop() +
            AlignedOffset(alignment.GetVert()->GetValue(), cellH, child->GetHeight()->GetMeasured()));
    }
}

// ---- TTableArea -------------------------------------------------------------------------------

TTableArea::TTableArea(TCreateKey key, Ref<ILayoutManager> manager, const Ref<ILayout>& parent,
                       int32_t firstCol, int32_t firstRow, int32_t lastCol, int32_t lastRow, uint8_t areaKind,
                       std::string name)
    : TTableLayout(key, std::move(manager), parent, lastCol - firstCol + 1, lastRow - firstRow + 1,
                   std::move(name) + "_Area"),
      AreaKind(areaKind), FirstCol(firstCol), FirstRow(firstRow), LastCol(lastCol), LastRow(lastRow) {
    // A single cell of an ordinary area takes over the fixed size and the weight of the parent's
    // column and row.
    auto* table = dynamic_cast<TTableLayout*>(parent.get());
    if (!table || !IsSingleCell() || AreaKind != akOrdinary) return;
    auto takeOver = [](const TTableDimension& from, TTableDimension& to) {
        if (from.IsFixed()) to.SetFixed(from.GetFixed());
        if (from.HasWeight()) to.SetWeight(from.GetWeight());
    };
    takeOver(*table->GetColumns()->GetColumns().Get(FirstCol)->GetDimension(),
             *Columns->GetColumns().Get(0)->GetDimension());
    takeOver(*table->GetRows()->GetRows().Get(FirstRow)->GetDimension(),
             *Rows->GetRows().Get(0)->GetDimension());
}

Ref<TTableArea> TTableArea::Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, int32_t firstCol,
                                   int32_t firstRow, int32_t lastCol, int32_t lastRow, uint8_t areaKind,
                                   std::string name) {
    return Make<TTableArea>(std::move(manager), parent, firstCol, firstRow, lastCol, lastRow, areaKind,
                            std::move(name));
}

Ref<TLayout> TTableArea::NewOfSameKind() {
    return Create(Manager, GetParent(), FirstCol, FirstRow, LastCol, LastRow, AreaKind, Name);
}

bool TTableArea::ArrangesLooseChildren() const {
    if (AreaKind != akOrdinary) return false;
    const bool arrangedByParent = IsSingleCell() && GetChildCount() == 1 &&
                                  dynamic_cast<const TTableLayout*>(GetParent().get()) != nullptr;
    return !arrangedByParent;
}

void TTableArea::Assign(TLayout& source) {
    TTableLayout::Assign(source);
    if (auto* area = dynamic_cast<TTableArea*>(&source)) {
        FirstCol = area->FirstCol;
        FirstRow = area->FirstRow;
        LastCol = area->LastCol;
        LastRow = area->LastRow;
    }
}

} // namespace ui
