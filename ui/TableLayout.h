#pragma once
// The table layout: a grid of columns and rows with dividers (gaps) before, between and after
// them, sized by fixed sizes, weights and the content of single cells; table areas cover
// rectangles of cells and lay out their own children inside them.
#include "ui/Layouts.h"

#include <array>

namespace ui {

// The size of a column, row or divider: a layout dimension with a proportional weight.
class TTableDimension : public TLayoutDimension {
public:
    bool HasWeight() const { return Weight > 0; }
    int32_t GetWeight() const { return Weight; }
    // Sets the weight; clears the fixed size and the auto flag.
    void SetWeight(int32_t w) {
        Weight = w;
        Fixed = 0;
        Auto = false;
    }

private:
    int32_t Weight = 0;
};
using ITableDimension = TTableDimension;

// A column (or a divider of the column direction), a row (or a divider of the row direction).
template <class Kind>
class TTableEntry {
public:
    TTableEntry() = default;
    TTableEntry(const TTableEntry&) = delete;
    TTableEntry& operator=(const TTableEntry&) = delete;

    const Ref<TTableDimension>& GetDimension() const { return Dimension; }

private:
    TTableDimension DimensionValue;
    Ref<TTableDimension> Dimension = detail::InnerRef(&DimensionValue);
};
struct TTableColumnKind;
struct TTableRowKind;
using TTableColumn = TTableEntry<TTableColumnKind>;
using TTableRow = TTableEntry<TTableRowKind>;
using ITableColumn = TTableColumn;
using ITableRow = TTableRow;

template <class Entry>
using TTableEntryList = std::vector<Ref<Entry>>;

namespace detail {
void CheckValueCount(size_t values, size_t entries);
} // namespace detail

// Every second entry of a grid's list, from list index Offset: the columns (rows) for Offset 1,
// the dividers for Offset 0. Entry i is list index 2i + Offset.
template <class Entry, int Offset>
class TTableEntryView {
public:
    explicit TTableEntryView(TTableEntryList<Entry>& list) : List(list) {}
    TTableEntryView(const TTableEntryView&) = delete;
    TTableEntryView& operator=(const TTableEntryView&) = delete;

    const Ref<Entry>& First() const { return Get(0); }
    const Ref<Entry>& Last() const { return Get(Count() - 1); }
    int32_t Count() const { return static_cast<int32_t>((List.size() + 1 - Offset) / 2); }
    const Ref<Entry>& Get(int32_t i) const {
        if (i < 0 || i >= Count()) throw std::out_of_range("table entry index out of range");
        return List[2 * static_cast<size_t>(i) + Offset];
    }
    int32_t TotalMeasured() const {
        int64_t sum = 0;
        for (int32_t i = 0; i < Count(); ++i)
            sum += Get(i)->GetDimension()->GetMeasured();
        return static_cast<int32_t>(sum);
    }
    // The sum of the weights of the entries that have one.
    int64_t TotalWeight() const {
        int64_t sum = 0;
        for (int32_t i = 0; i < Count(); ++i)
            if (Get(i)->GetDimension()->HasWeight()) sum += Get(i)->GetDimension()->GetWeight();
        return sum;
    }
    void SetAllFixed(int32_t v) {
        for (int32_t i = 0; i < Count(); ++i)
            Get(i)->GetDimension()->SetFixed(v);
    }
    void SetAllWeights(int32_t v) {
        for (int32_t i = 0; i < Count(); ++i)
            Get(i)->GetDimension()->SetWeight(v);
    }
    // values[i] for entry i; there must be a value for every entry.
    void SetFixedSizes(std::span<const int32_t> values) {
        detail::CheckValueCount(values.size(), static_cast<size_t>(Count()));
        for (int32_t i = 0; i < Count(); ++i)
            Get(i)->GetDimension()->SetFixed(values[static_cast<size_t>(i)]);
    }
    void SetWeights(std::span<const int32_t> values) {
        detail::CheckValueCount(values.size(), static_cast<size_t>(Count()));
        for (int32_t i = 0; i < Count(); ++i)
            Get(i)->GetDimension()->SetWeight(values[static_cast<size_t>(i)]);
    }

protected:
    TTableEntryList<Entry>& List;
};

// The columns (rows) of a grid: list index 2i+1 for column i.
template <class Entry>
class TTableEntryCollection : public TTableEntryView<Entry, 1> {
public:
    using TTableEntryView<Entry, 1>::TTableEntryView;

    // Appends a column and the divider after it.
    void Add() {
        auto& list = this->List;
        if (list.empty()) // keep the divider before the first column
            list.push_back(std::make_shared<Entry>());
        list.push_back(std::make_shared<Entry>());
        list.push_back(std::make_shared<Entry>());
    }
};

// The dividers of a grid: list index 2i for divider i.
template <class Entry>
class TTableDividerCollection : public TTableEntryView<Entry, 0> {
public:
    using TTableEntryView<Entry, 0>::TTableEntryView;

    // Dividers come with the columns.
    void Add() {}
    // The gaps between the columns.
    void SetInnerFixed(int32_t v) {
        for (int32_t i = 1; i < this->Count() - 1; ++i)
            this->Get(i)->GetDimension()->SetFixed(v);
    }
    // The gaps before the first and after the last column.
    void SetOuterFixed(int32_t v) {
        if (this->Count() == 0) return;
        this->First()->GetDimension()->SetFixed(v);
        this->Last()->GetDimension()->SetFixed(v);
    }
};

// The 2n+1 entries of one direction of a table: dividers at the even indices, columns (rows) at
// the odd ones. The entries made with the grid live in it (those of a single column or row inside
// the grid object itself); entries added later are allocated one by one.
template <class Entry>
class TTableGrid {
public:
    explicit TTableGrid(int32_t count) : Entries(List), Dividers(List) {
        if (count < 0) return;
        const size_t n = 2 * static_cast<size_t>(count) + 1;
        Entry* storage = Inline.data();
        if (n > Inline.size()) {
            Spill = std::make_unique<Entry[]>(n);
            storage = Spill.get();
        }
        List.reserve(n);
        for (size_t i = 0; i < n; ++i)
            List.push_back(detail::InnerRef(storage + i));
    }
    TTableGrid(const TTableGrid&) = delete;
    TTableGrid& operator=(const TTableGrid&) = delete;

    TTableDividerCollection<Entry>& GetDividers() { return Dividers; }
    int32_t Count() const { return static_cast<int32_t>(List.size()); }
    const Ref<Entry>& Get(int32_t index) const {
        if (index < 0 || index >= Count()) throw std::out_of_range("table grid index out of range");
        return List[static_cast<size_t>(index)];
    }
    TTableDimension& Dim(int32_t index) const { return *Get(index)->GetDimension(); }
    int32_t TotalMeasured() const { return Dividers.TotalMeasured() + Entries.TotalMeasured(); }
    void SetAllFixed(int32_t v) {
        for (auto& e : List)
            e->GetDimension()->SetFixed(v);
    }
    void SetAllWeights(int32_t v) {
        for (auto& e : List)
            e->GetDimension()->SetWeight(v);
    }
    int64_t TotalWeight() const { return Dividers.TotalWeight() + Entries.TotalWeight(); }
    // The measured sizes of the entries from..to, both included; 0 when to < from.
    int32_t SumMeasured(int32_t from, int32_t to) const {
        int64_t sum = 0;
        for (int32_t i = from; i <= to; ++i)
            sum += Dim(i).GetMeasured();
        return static_cast<int32_t>(sum);
    }
    static int32_t GridIndex(int32_t column) { return 2 * column + 1; }
    const TTableEntryList<Entry>& GetList() const { return List; }

protected:
    std::array<Entry, 3> Inline;
    std::unique_ptr<Entry[]> Spill;
    TTableEntryList<Entry> List;
    TTableEntryCollection<Entry> Entries;
    TTableDividerCollection<Entry> Dividers;
};

class TTableColumnGrid : public TTableGrid<TTableColumn> {
public:
    using TTableGrid::TTableGrid;
    TTableEntryCollection<TTableColumn>& GetColumns() { return Entries; }
};
class TTableRowGrid : public TTableGrid<TTableRow> {
public:
    using TTableGrid::TTableGrid;
    TTableEntryCollection<TTableRow>& GetRows() { return Entries; }
};
using TTableColumnCollection = TTableEntryCollection<TTableColumn>;
using TTableRowCollection = TTableEntryCollection<TTableRow>;
using TTableHorzDividerCollection = TTableDividerCollection<TTableColumn>;
using TTableVertDividerCollection = TTableDividerCollection<TTableRow>;
using ITableColumnGrid = TTableColumnGrid;
using ITableRowGrid = TTableRowGrid;
using ITableColumnCollection = TTableColumnCollection;
using ITableRowCollection = TTableRowCollection;
using ITableHorzDividerCollection = TTableHorzDividerCollection;
using ITableVertDividerCollection = TTableVertDividerCollection;

class TTableArea;

// The grid node.
class TTableLayout : public TLayout {
public:
    TTableLayout(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent, int32_t colCount,
                 int32_t rowCount, std::string name);

    static Ref<TTableLayout> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, int32_t colCount,
                                    int32_t rowCount, std::string name = {});

    const Ref<ITableColumnGrid>& GetColumns() const { return Columns; }
    const Ref<ITableRowGrid>& GetRows() const { return Rows; }

    void Arrange() override;
    void Assign(TLayout& source) override;

protected:
    Ref<TLayout> NewOfSameKind() override;
    // Whether step "fixed sizes and weights" is left out: an area over one cell keeps the sizes
    // its parent table gave its grid.
    virtual bool KeepsParentSizes() const { return false; }
    // Whether the children that are not areas are arranged to the node's rectangle less its
    // margins (else the table only places them).
    virtual bool ArrangesLooseChildren() const { return false; }

    // The grids made with the node live in it; Assign may replace them by grids of its own.
    TTableColumnGrid ColumnsValue;
    TTableRowGrid RowsValue;
    Ref<ITableColumnGrid> Columns = detail::InnerRef(&ColumnsValue);
    Ref<ITableRowGrid> Rows = detail::InnerRef(&RowsValue);
};

// Area kinds.
constexpr uint8_t akOrdinary = 0;
constexpr uint8_t akSharedGrid = 1; // its single-cell areas size the arranging table's grid

// A table node that covers a rectangle of cells of its parent table.
class TTableArea : public TTableLayout {
public:
    TTableArea(TCreateKey, Ref<ILayoutManager> manager, const Ref<ILayout>& parent, int32_t firstCol,
               int32_t firstRow, int32_t lastCol, int32_t lastRow, uint8_t areaKind, std::string name);

    static Ref<TTableArea> Create(Ref<ILayoutManager> manager, const Ref<ILayout>& parent, int32_t firstCol,
                                  int32_t firstRow, int32_t lastCol, int32_t lastRow,
                                  uint8_t areaKind = akOrdinary, std::string name = {});

    uint8_t GetAreaKind() const { return AreaKind; }
    bool SharesParentGrid() const { return AreaKind == akSharedGrid; }
    bool IsSingleCell() const { return FirstCol == LastCol && FirstRow == LastRow; }
    int32_t GetFirstCol() const { return FirstCol; }
    void SetFirstCol(int32_t v) { FirstCol = v; }
    int32_t GetFirstRow() const { return FirstRow; }
    void SetFirstRow(int32_t v) { FirstRow = v; }
    int32_t GetLastCol() const { return LastCol; }
    void SetLastCol(int32_t v) { LastCol = v; }
    int32_t GetLastRow() const { return LastRow; }
    void SetLastRow(int32_t v) { LastRow = v; }

    void Assign(TLayout& source) override;

protected:
    Ref<TLayout> NewOfSameKind() override;
    bool KeepsParentSizes() const override { return IsSingleCell(); }
    // An ordinary area arranges the controls placed straight into it (the builder's spanning cell
    // controls), unless it is a single cell with one child, which its parent table arranges.
    bool ArrangesLooseChildren() const override;

private:
    uint8_t AreaKind;
    int32_t FirstCol;
    int32_t FirstRow;
    int32_t LastCol;
    int32_t LastRow;
};

using ITableLayout = TTableLayout;
using ITableArea = TTableArea;

// A single-cell content met while a table arranges itself: the content node, the column and row
// of the arranging table's grid it falls into, and the area that holds it.
struct TTableChildrenContainer {
    TLayout* Content = nullptr;
    int32_t Col = 0;
    int32_t Row = 0;
    TTableArea* Area = nullptr;
};

} // namespace ui
