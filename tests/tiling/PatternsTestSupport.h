#pragma once
// The kit of the pattern tests: catalogue tiles of the project's tile set with a picture of one
// colour, library-made patterns with their slots filled, Shift held through the usage log's key
// state, and the sub-tiles' boxes in a pattern's frame.
#include "RowsTestSupport.h"
#include "common/Pictures.h"

#include "catalogue/ComputeServices.h"
#include "services/UserActionsLog.h"
#include "tiling/BlockPatterns.h"
#include "tiling/DecorPatterns.h"
#include "tiling/GridPatterns.h"
#include "tiling/PatternCells.h"
#include "ui/LogHooks.h"

#include <QBuffer>
#include <QImage>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace tilingtest {

// The system's key state with the keys the test holds.
class THeldKeys : public services::ILogEnvironment {
public:
    std::set<int> Down;
    std::int16_t KeyState(int key) override { return static_cast<std::int16_t>(Down.count(key) ? -128 : 0); }
};

// Shift held for the guard's lifetime.
class TShiftHeld {
public:
    explicit TShiftHeld(bool held = true) {
        if (held) keys_.Down.insert(ui::VK_SHIFT);
        services::SetLogEnvironment(&keys_);
    }
    ~TShiftHeld() { services::SetLogEnvironment(nullptr); }
    TShiftHeld(const TShiftHeld&) = delete;
    TShiftHeld& operator=(const TShiftHeld&) = delete;

private:
    THeldKeys keys_;
};

// A PNG picture of one colour.
inline std::vector<std::uint8_t> SolidPicture(QRgb colour, int w = 8, int h = 8) {
    return testpictures::SolidPng(colour, w, h);
}

// A tile of w x h millimetres in the scene's tile set (the project's, while the scene is made),
// its picture of one colour when one is given.
inline catalogue::TTilePattern* SetTile(TProjectScene& project, double w, double h, const std::string& name,
                                        QRgb colour = 0) {
    catalogue::TTilePattern* pattern = project.Tile(w, h, name);
    if (colour) pattern->Tile->Images->Add()->GetStream()->Assign(SolidPicture(colour));
    return pattern;
}

// A pattern as the library makes it (owned by the caller), each slot given its tile in order
// (nil leaves the slot empty).
template <class T>
TOwned<T> Pattern(std::initializer_list<catalogue::TTilePattern*> slotTiles = {}) {
    TOwned<T> pattern(TDynamicCell::CreateForLibrary<T>(nullptr));
    int slot = 0;
    for (catalogue::TTilePattern* tile : slotTiles) {
        if (tile) pattern->SetSlotTile(slot, tile);
        ++slot;
    }
    return pattern;
}

// A sub-tile's box under its placement (the pattern's frame).
inline TBox3d PlacedBox(TDynamicCell* pattern, int index) {
    TPatternRowCell* sub = pattern->Sub(index);
    return sub ? sub->BoxUnder(IdentityMat4d) : EmptyBox3d;
}

// A sub-tile's centre in the pattern's frame.
inline TVec3d SubCentre(TDynamicCell* pattern, int index) {
    return pattern->Sub(index)->Position->GetValue();
}

// The codes of the sub-tiles in order.
inline std::vector<int> Codes(TDynamicCell* pattern) {
    std::vector<int> codes;
    for (int i = 0; i < pattern->SubCells->Count; ++i)
        codes.push_back(pattern->Sub(i)->Orientation);
    return codes;
}

// The names of the sub-tiles' tiles in order ("-" for none).
inline std::vector<std::string> TileNames(TDynamicCell* pattern) {
    std::vector<std::string> names;
    for (int i = 0; i < pattern->SubCells->Count; ++i) {
        TPatternRowCell* sub = pattern->Sub(i);
        names.push_back(sub->Tile ? sub->Tile->Tile->TileName : "-");
    }
    return names;
}

// The pattern cells of a surface, band by band, row by row.
inline std::vector<TDynamicCell*> PatternCellsOf(TTileSurface* s) {
    std::vector<TDynamicCell*> out;
    TTileAreas* bands = Bands(s);
    for (int b = 0; bands && b < bands->Count; ++b)
        for (TDynamicCell* cell : bands->Band(b)->PatternCells())
            out.push_back(cell);
    return out;
}

} // namespace tilingtest
