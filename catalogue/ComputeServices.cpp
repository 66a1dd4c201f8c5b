/*
 * Holds two plain pointers for the calculation to read; neither is owned, and installing another
 * frees nothing.
 */
#include "catalogue/ComputeServices.h"

namespace catalogue {

namespace {
TPrice* gPriceList = nullptr;
TTileLib* gProjectTileSet = nullptr;
} // namespace

TPrice* PriceList() {
    return gPriceList;
}

void SetPriceList(TPrice* price) {
    gPriceList = price;
}

TTileLib* ProjectTileSet() {
    return gProjectTileSet;
}

void SetProjectTileSet(TTileLib* tiles) {
    gProjectTileSet = tiles;
}

} // namespace catalogue
