#pragma once
// The quantity calculation: how many tiles, boxes and square metres of each tile the laid room
// needs and what they cost.
//
// A run empties a TComputeList, sends cmCompute with a TComputeParams on that list to the project
// scene (every laid tile cell adds its visible piece to the row of its tile through
// ComputeInfoForTile and AddVisiblePiece), then Finish regroups the rows by tile (size, name and
// code; variants of one tile share a row, a panel's pieces make one panel row) and appends the
// total row. Each row's figures and texts are computed on first use (EnsureTexts) from the tile's
// own DB record, the price record of its code in the installed price list and the waste of its
// entry in the project tile set.
//
// Number texts use the process's decimal separator; roundings to one decimal round half to even.
// UI thread only.
#include "catalogue/TileLib.h"
#include "foundation/Commands.h"

#include <cstdint>
#include <string>
#include <vector>

namespace catalogue {

class TComputeList;
class TComputeInfo;
class TDBRecord;

// The parameters of cmCompute: the list the laid tile cells fill. The sender owns and frees them.
class TComputeParams : public foundation::TCommandParamsBase {
public:
    explicit TComputeParams(TComputeList* list) : List(list) {}
    TComputeList* List = nullptr; // not owned
};

// An owning list of calculation rows.
class TComputeList : public TTilesList {
public:
    TComputeInfo* Item(int index) const;
    // Rows by sort key (tile rows and groups 0, the total 1); rows of one key keep their order.
    int CompareItems(render::TItemInfo* a, render::TItemInfo* b) override;
    void SortRows();
    // Regroups the rows by tile (variants together, see the file comment) and appends the total
    // row when asked for and the price list has records.
    void Finish(bool withTotal);
    // Tells every row that the row changed.
    void RowChanged(TComputeInfo* row);
};

class TComputeInfo : public TTileInfo {
public:
    // Fields, in order.
    bool TextsValid = false;
    bool CountingKnown = false;
    bool CountsByPieces = false;
    bool WasteKnown = false;
    double Waste = 0.0; // fraction (0.05 for 5 %)
    std::string SizeText, UnitText, GroupText;
    double Price = 0.0, SqMetresPerBox = 0.0, PricePerSqMetre = 0.0, PricePerBox = 0.0;
    std::int32_t PiecesPerBox = 0, TileCount = 0, Boxes = 0, Remainder = 0;
    double TileArea = 0.0;     // m², the tile's full area rounded to three decimals
    double PieceAreaSum = 0.0; // m², what the laid cells reported
    double Cost = 0.0, Area = 0.0;
    std::int32_t SortKey = 0;
    std::string BoxesText, PriceText, PricePerSqMetreText, PricePerBoxText, CountText, WastePercentText,
        AreaText, CostText, SqMetresPerBoxText, PiecesPerBoxText;

    // --- virtual operations, in slot order
    // Fills every figure and text of the row.
    virtual void ComputeTexts();
    // Some row of the same list changed (nothing for a tile row).
    virtual void RowChanged(TComputeInfo* row);
    virtual bool IsGroupable() { return true; }

    // All fields above, then the tile's.
    void Assign(foundation::TBaseObject* source) override;
    // cmRefresh drops the texts; then the base.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;

    // Counts, sums and the texts-valid flag back to zero.
    void ResetCounts();
    // ComputeTexts unless the texts are valid.
    void EnsureTexts();
    // One line for the printed quantity table from the display flags, the parts joined by the
    // separator; with units the prices, area, count, boxes and cost carry their unit names.
    std::string BuildDescription(bool withUnits, const std::string& separator);
    // The waste of the row's tile set entry (0 without one), looked up once.
    double WasteFraction();
    // Flips a display flag and copies the flags into the row's tile set entries.
    void ToggleDisplayFlag(int bit);
    // The edited waste percent ("." or "," as separator) into the row's tile set entries; the
    // row and the rows of its list see the change. False (nothing changed) when it does not read.
    bool SetWastePercent(const std::string& text);
    // The price record of the tile's code (of its name when the code is empty), or nil.
    TDBRecord* PriceRecord();
    // The tile's own DB record, or nil when it has none.
    TDBRecord* OwnRecord();
    // The tile set entries that stand for the row (each once): the entry of the same tile.
    virtual void CollectSetEntries(std::vector<TTileInfo*>& entries);
};

// The shown row of one tile or panel: the sum of its members (the variants of the tile, or the
// pieces of the panel).
class TGroupInfo : public TComputeInfo {
public:
    TComputeList* Members = nullptr; // owned
    bool WholePanel = false;
    double PanelWidth = 0.0, PanelHeight = 0.0; // millimetres

    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    // From a group: its members and panel fields, then the row fields. From any other row: the
    // row's fields, and every picture renamed "Group_" + its name so that the panel picture drawn
    // into it never replaces the tile's own.
    void Assign(foundation::TBaseObject* source) override;
    void ComputeTexts() override;

    // Clears the variant; for a panel (its record's "тип" holds "панно") sets the panel's area
    // and draws its pieces from the project tile set into the first picture.
    void BuildPanel();
    // The member of the row's tile gets the row's piece area sum.
    void AddMember(TComputeInfo* row);
    // The entries of the members (a group has no variant of its own).
    void CollectSetEntries(std::vector<TTileInfo*>& entries) override;
};

// The total row: the sums of every other row of its list.
class TTotalInfo : public TComputeInfo {
public:
    void Create(foundation::TObject* owner) override;
    bool ShowsPreview() override { return false; }
    void ComputeTexts() override;
    void RowChanged(TComputeInfo*) override { TextsValid = false; }
    bool IsGroupable() override { return false; }
};

// The last row of the list for the same tile, else a new row for it (appended, list sorted).
TComputeInfo* ComputeInfoForTile(TComputeList* list, TTileInfo* tile);
// Adds a visible piece of the row's tile: its own area when the tile counts by pieces and the
// piece is at most half a tile, else a whole tile. A piece without area adds nothing.
void AddVisiblePiece(TComputeInfo* row, const geometry::TContours* contours);
// Whether the row counts cut pieces by their area (kept in the row).
bool IsCountedByPieces(TComputeInfo* row);
// Whole tiles of tileArea that cover area (0 when the tile area is not positive).
std::int32_t PieceCount(double area, double tileArea);

// One run without the calculation window: the list emptied, cmCompute to the project scene,
// Finish; answers whether any laid tile cell took part.
bool Compute(TComputeList* list, bool withTotal = true);

// Texts of numbers as the calculation writes them (the process's decimal separator).
std::string FormatGeneral(double value);
double RoundHalfEven(double value, int decimals);
// The quotient as boxes: rounded to single precision, then truncated (0 when not finite).
std::int32_t TruncSingle(double value);

void RegisterComputeClasses();

} // namespace catalogue
