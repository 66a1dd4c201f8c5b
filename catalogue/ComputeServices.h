#pragma once
// What the quantity calculation reads of the running program: the loaded price list and the
// project's tile set. The shell installs both when it starts and when a project opens; tests
// install their own. Without them the calculation counts as with an empty price list and without
// tile set entries (no waste, no saved display flags, no panel pieces).
namespace catalogue {

class TPrice;
class TTileLib;

// The installed price list, or nil.
TPrice* PriceList();
// Installs the price list (nil: none); the object must outlive its installation.
void SetPriceList(TPrice* price);

// The installed tile set of the current project, or nil.
TTileLib* ProjectTileSet();
// Installs the tile set (nil: none); the object must outlive its installation.
void SetProjectTileSet(TTileLib* tiles);

} // namespace catalogue
