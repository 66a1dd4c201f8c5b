/*
 * Hosts a client widget in a scroll area without scroll bars and funnels resizes and layout mode
 * changes into one virtual hook, AlignCustom, which derived panels override to place their
 * contents.
 */
#include "app/TileCatalogPanel.h"

#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLibraryBox.h"

#include <QResizeEvent>

namespace app {

TCustomTileCatalogPanel::TCustomTileCatalogPanel(QWidget* owner) : TModulePanel(owner) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ClientArea = new QWidget;
    setWidget(ClientArea);
}

void TCustomTileCatalogPanel::SetLayoutMode(int mode) {
    // Stored before the hook runs, so an override of AlignCustom already sees the new mode.
    Mode = mode;
    AlignCustom();
}

void TCustomTileCatalogPanel::AlignCustom() {}

void TCustomTileCatalogPanel::resizeEvent(QResizeEvent* event) {
    // The base class handles the resize first, so AlignCustom works after that handling is done.
    TModulePanel::resizeEvent(event);
    AlignCustom();
}

TTileCatalogPanel::TTileCatalogPanel(QWidget* owner, const TContext& context)
    : TCustomTileCatalogPanel(owner), Context(context) {}

TTileCatalogPanel::~TTileCatalogPanel() = default;

void TTileCatalogPanel::OpenCatalogPath(const std::string&) {}
void TTileCatalogPanel::ReopenCatalog() {}
std::string TTileCatalogPanel::CatalogPath() const {
    return {};
}
void TTileCatalogPanel::SetTileSet(catalogue::TTileLib*) {}
void TTileCatalogPanel::AlignCustom() {
    TCustomTileCatalogPanel::AlignCustom();
}

} // namespace app
