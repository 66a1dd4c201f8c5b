#pragma once
// Panels: pictures made of several catalogue tiles sold as one set. Every piece carries, in its
// catalogue record's "panpos", the positions it takes in the panel's table (";"-separated
// "row,column" pairs). A panel is no row cell: dropped on a wall, it builds the whole picture into
// a new inset, one row per table row, each cell replaced by its own piece and the empty cells cut
// out of the inset.
//
// TPannoPattern lists the tile set entries that belong to the panel (not owned; an entry that is
// freed leaves the panel) and owns the panel's table. TPannoPatternFactory makes a panel for a
// catalogue tile from the current project's tile set; the design module hands it to the tiles it
// drags. Panels are not stored: the inset they build is. UI thread only.
#include "catalogue/ItemInfoTable.h"
#include "foundation/BaseLists.h"
#include "foundation/TilePattern.h"

namespace catalogue {
class TTileLib;
class TTilePattern;
} // namespace catalogue

namespace tiling {

class TPannoPattern : public foundation::TBaseList, public foundation::IPannoPattern {
public:
    catalogue::TItemInfoTable* Table = nullptr; // owned, made on first use

    void Destroy() override;
    void Unlink(foundation::TBaseObject* other) override;

    catalogue::TTilePattern* Entry(int index) const;
    catalogue::TItemInfoTable* EnsureTable();
    // Empties the panel and its table, then takes every entry of the tile set that has the key
    // tile's size, name and code and whose record holds a "panpos" text, placing its tile at each
    // position the text lists.
    void Fill(catalogue::TTilePattern* keyTile, catalogue::TTileLib* tileSet);
    // The entry whose tile is the same tile (size, name, code and variant), nil when none is.
    catalogue::TTilePattern* EntryForTile(catalogue::TTileInfo* tile) const;

    // The table laid out at the gap sizes the inset (centred); a row of the first entry per table
    // row goes in from the inset's start corner, every cell with a tile takes its entry (table row
    // 0 at the top, the inset's rows counted from the bottom), every empty cell is cut out with
    // half a joint on each side.
    void BuildIntoInset(foundation::TObject* inset, double gap) override;

private:
    // The entries leave the list and their links go.
    void DropEntries();
};

class TPannoPatternFactory : public foundation::IPannoPatternFactory {
public:
    // A new panel for the key tile (a catalogue tile pattern) filled from the project's tile set.
    foundation::TObject* CreatePanel(foundation::TObject* keyTile) override;
};

} // namespace tiling
