/*
 * Collects the tile set entries that form one picture, keeps a table of where their tiles go, and
 * turns both into a wall inset. Fill empties the panel, then lists and links the matching entries
 * and places their tiles; BuildIntoInset later sets the joint in the table, lays plain rows and
 * corrects them cell by cell. In between, when a listed entry goes away, Unlink takes it off the
 * list and clears the cells that no remaining entry accounts for.
 */
#include "tiling/PanelPatterns.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "tiling/SurfaceInsets.h"

#include <string>

namespace tiling {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// TPannoPattern

void TPannoPattern::DropEntries() {
    // Taken from the end so the remaining indexes hold. The item is read before Delete removes it,
    // and its link is broken once the list has let it go.
    while (Count > 0) {
        auto* entry = dynamic_cast<TBaseObject*>(Items[Count - 1]);
        Delete(Count - 1);
        if (entry) BreakLink(this, entry);
    }
}

void TPannoPattern::Destroy() {
    DropEntries();
    FreeAndNil(Table);
    TBaseList::Destroy();
}

void TPannoPattern::Unlink(TBaseObject* other) {
    // A freed entry leaves the panel, and its tile the table's cells (the entry's own tile may be
    // gone by now: the cells keep only the tiles of the entries left).
    const int index = IndexOf(other);
    if (index >= 0) {
        Delete(index);
        if (Table)
            for (int r = 0; r < Table->Count; ++r) {
                catalogue::TItemInfoTableRow* row = Table->RowAt(r);
                for (int c = 0; c < row->Count; ++c) {
                    catalogue::TItemInfoTableCell* cell = row->CellAt(c);
                    bool kept = false;
                    for (int i = 0; i < Count && !kept; ++i)
                        kept = Entry(i) && Entry(i)->TileInfo() == cell->Tile;
                    if (!kept) cell->Tile = nullptr;
                }
            }
    }
    TBaseList::Unlink(other);
}

catalogue::TTilePattern* TPannoPattern::Entry(int index) const {
    return index >= 0 && index < Count ? dynamic_cast<catalogue::TTilePattern*>(Items[index]) : nullptr;
}

catalogue::TItemInfoTable* TPannoPattern::EnsureTable() {
    if (!Table) Table = New<catalogue::TItemInfoTable>(this);
    return Table;
}

void TPannoPattern::Fill(catalogue::TTilePattern* keyTile, catalogue::TTileLib* tileSet) {
    DropEntries();
    EnsureTable()->Clear();
    catalogue::TPatternTileInfo* key = keyTile ? keyTile->TileInfo() : nullptr;
    // Without a key tile or a tile set the panel stays empty with a cleared table, and
    // BuildIntoInset then does nothing.
    if (!key || !tileSet) return;
    for (int i = 0; i < tileSet->Count; ++i) {
        catalogue::TTilePattern* entry = tileSet->Pattern(i);
        catalogue::TPatternTileInfo* tile = entry ? entry->TileInfo() : nullptr;
        if (!tile || !key->MatchesSize(tile) || !tile->HasDBRecord()) continue;
        std::string positions;
        if (!catalogue::GetTilePanelPositions(tile, positions)) continue;
        Add(entry);
        Link(this, entry);
        // One entry may fill several cells: "0,0;1,2" puts its tile in row 0, column 0 and in row
        // 1, column 2, while the list holds the entry once.
        Table->PlaceTile(tile, positions);
    }
    // Laid out at once: a later joint width equal to the table's lays nothing out again.
    Table->Relayout();
}

catalogue::TTilePattern* TPannoPattern::EntryForTile(catalogue::TTileInfo* tile) const {
    if (!tile) return nullptr;
    for (int i = 0; i < Count; ++i)
        if (catalogue::TTilePattern* entry = Entry(i);
            entry && entry->TileInfo() && entry->TileInfo()->IsSameTile(tile))
            return entry;
    return nullptr;
}

void TPannoPattern::BuildIntoInset(TObject* insetObject, double gap) {
    if (Count == 0 || !Table) return;
    auto* inset = dynamic_cast<ISurfaceInset*>(insetObject);
    catalogue::TTilePattern* first = Entry(0);
    if (!inset || !first) return;
    // 1. The table at the joint width.
    Table->SetGap(gap);
    // Read after SetGap, since the joints count in the table's size.
    const double width = Table->Width, height = Table->Height;
    // 2.
    inset->SetSize(width, height);
    // 3. One row of the first piece per table row, from the start corner.
    const int rows = Table->Count;
    TAddRowParams row;
    row.SetSource(first);
    row.Alignment = PackAlignment(0, 0);
    row.RowCount = rows;
    row.DigitDown = 1;
    row.Gap = gap;
    inset->ExecuteCommand(cmAddRow, &row);
    // 4. Every cell its own piece, every empty cell a hole.
    for (int i = 0; i < rows; ++i) {
        catalogue::TItemInfoTableRow* tableRow = Table->RowAt(i);
        for (int j = 0; j < tableRow->Count; ++j) {
            catalogue::TItemInfoTableCell* cell = tableRow->CellAt(j);
            if (cell->Tile) {
                // With 3 rows, table row 0 goes to inset row 2 and table row 2 to inset row 0.
                inset->ReplaceTile(rows - 1 - i, j, EntryForTile(cell->Tile));
                continue;
            }
            // The table measures from its top left corner, the inset from its centre with y
            // upwards. In a 60 by 40 table with gap 2, a cell from 20 to 40 across and 0 to 20
            // down is cut from (-11, 21) to (11, -1).
            const double x0 = cell->X0 - gap / 2, x1 = cell->X1 + gap / 2;
            const double y0 = cell->Y0 - gap / 2, y1 = cell->Y1 + gap / 2;
            inset->CutRectangle(x0 - width / 2, height / 2 - y0, x1 - width / 2, height / 2 - y1);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TPannoPatternFactory

TObject* TPannoPatternFactory::CreatePanel(TObject* keyTile) {
    auto* key = dynamic_cast<catalogue::TTilePattern*>(keyTile);
    if (!key) return nullptr;
    // Made without an owner; a panel that finds no matching entries is still returned, with Count
    // 0.
    TPannoPattern* panel = TBaseObject::New<TPannoPattern>(nullptr);
    panel->Fill(key, catalogue::ProjectTileSet());
    return panel;
}

} // namespace tiling
