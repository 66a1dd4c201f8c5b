#pragma once
// Tables on a sheet. TPrnTable is a grid of cells that asks its subclass for the number of rows and
// the content of each cell (a picture or a text), sizes every column to its widest content and,
// when a preferred row height is set and the rows do not fit, splits the rows into column blocks
// side by side. TPrnCount is the quantity table: one row per tile of the calculation, the tile's
// picture beside its description. TPrnTotalCount is the element placed on a sheet: the table with,
// when the price list has records, the line of the totals below it.
//
// Cells are children of the table in row-major order (row x columns + column, blocks one after
// another); the first visible print rectangle among a cell's children is its content. Cells and
// contents are kept from layout to layout; a content that its cell no longer shows is hidden.
#include "print/PrnDimension.h"
#include "print/PrnImages.h"
#include "tiling/SurfaceQuantities.h"

#include "catalogue/Compute.h"

#include <cstdint>
#include <string>

namespace print {

inline constexpr std::uint32_t tagPrnCellMargin = 0x1022C0;
inline constexpr std::uint32_t tagPrnColumns = 0x1022C1;
inline constexpr std::uint32_t tagPrnCountRows = 0x1022D0;

inline constexpr std::int32_t ekTotalCount = tiling::pkQuantityTable;

class TPrnTableCell : public TPrnRect {
public:
    std::int32_t Span = 0; // further columns to the right that the cell covers

    // Fits its content into its box less the table's cell margin.
    void SizeChanged() override;

    void SetSpan(std::int32_t span);
    // The first visible print rectangle among the children.
    TPrnRect* Content();
    template <class T>
    T* FirstChildOf() {
        for (int i = 0; ChildList && i < ChildList->Count; ++i)
            if (auto* item = dynamic_cast<T*>(ChildList->Items[i])) return item;
        return nullptr;
    }
};

class TPrnTable : public TPrnRect {
public:
    std::int32_t Nesting = 0;        // guard of the one repeated layout
    double PreferredRowHeight = 0.0; // mm; rows this high in blocks when > 0 (not saved)
    std::uint8_t Fitting = 0;        // set while FitToBounds runs
    double CellMargin = 0.0;         // mm between a cell's edge and its content
    std::int32_t Columns = 1;        // per block

    // --- virtual operations added, in slot order (a plain table has no rows)
    virtual int RowCount() { return 0; }
    // Makes or updates the content of the cell at (column, row) for the available height and
    // answers it, or nil for an empty cell; may set the cell's span.
    virtual TPrnRect* CellContent(int column, int row, TPrnTableCell* cell, double available) {
        (void)column, (void)row, (void)cell, (void)available;
        return nullptr;
    }

    void FitToBounds(double x1, double x2, double y1, double y2, double z1, double z2) override;
    void SizeChanged() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // Makes the contents, sizes the columns, sets the table's width and places the cells.
    void Layout();
    int CellCount() const { return ChildList ? ChildList->Count : 0; }
    TPrnTableCell* Cell(int index);

private:
    void EnsureCells(int count);
};

// The rows of a quantity table: every command goes to each row, then to the list itself.
class TPrnCountList : public catalogue::TComputeList {
public:
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
};

class TPrnCount : public TPrnTable, public tiling::IQuantityTable {
public:
    TPrnCountList* Rows = nullptr; // owned

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    std::string ElementName(std::int32_t number) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    int RowCount() override { return Rows ? Rows->Count : 0; }
    TPrnRect* CellContent(int column, int row, TPrnTableCell* cell, double available) override;

    // --- the quantity interface
    std::int32_t ElementKind() override { return ekTotalCount; }
    foundation::TElementLink Element() override { return ElementLink; }
    catalogue::TComputeList* CountList() override;

private:
    TPrnText* CellText(TPrnTableCell* cell, catalogue::TComputeInfo* row, double available);
};

class TPrnTotalCount : public TPrnRect, public tiling::IQuantityTable {
public:
    std::string ElementName(std::int32_t number) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void SizeChanged() override;

    // The first quantity table among the attached items, made with the element's link if missing.
    TPrnCount* Table();
    // The table over the item's height with the totals line under it (none without prices).
    void LayoutTotal();

    // --- the quantity interface
    std::int32_t ElementKind() override { return ekTotalCount; }
    foundation::TElementLink Element() override { return ElementLink; }
    catalogue::TComputeList* CountList() override { return Table()->CountList(); }
};

} // namespace print
