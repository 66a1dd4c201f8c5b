// The tile catalogue panel over the fixture catalogue (tests/app/data/catalogue: tile folders by the
// folder grammar, one sub-folder, a price list): its width and its split between tileboard and
// catalogue part, the folder double click that opens a sub-folder and stores CatalogPath (reopened
// by the next panel), taking tiles into the tile set from the box, the tileboard's commands, and
// paths that must not leave the catalogue.
#include "app/design/TileCatalogPanel.h"

#include "app/shell/Registration.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "ui/PropertyList.h"

#include "foundation/TempFolder.h"

#include "common/VirtualFolderMirror.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app::TTileCatalogPanel;

fs::path Catalogue() {
    return fs::path(VALTIRO_TEST_DATA) / "catalogue";
}

using testsupport::MirrorFolder;

struct Sent {
    std::uint8_t Code;
    foundation::TObject* Tile;
};

// The project's tile set, the settings file and a module stand-in that records commands.
struct CatalogPanel : ::testing::Test {
    TempFolder temp;
    foundation::TOwned<foundation::TSettings> settings{
        foundation::TBaseObject::New<foundation::TSettings>(nullptr)};
    foundation::TOwned<catalogue::TTileLib> lib;
    std::vector<Sent> sent;
    int sampleDrags = 0;
    int refreshes = 0;
    foundation::TOwned<foundation::TVirtualDirectory> tilesDirectory{
        foundation::TBaseObject::New<foundation::TVirtualDirectory>(nullptr)};

    void SetUp() override {
        app::RegisterAllClasses();
        settings->Open((temp.path / "conf.ini").string());
        MirrorFolder(Catalogue(), *tilesDirectory);
        lib.reset(foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        catalogue::SetProjectTileSet(lib.get());
        catalogue::SetModuleCommandRoutine([this](std::uint8_t code, foundation::TCommandParamsBase* params) {
            auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params);
            if (params) params->Handled = true;
            // Asking for the current tile changes nothing: only the commands are noted.
            if (code == foundation::cmGetCurrentTile) return;
            sent.push_back({code, current ? current->Tile : nullptr});
        });
    }
    void TearDown() override {
        catalogue::SetModuleCommandRoutine(nullptr);
        catalogue::SetProjectTileSet(nullptr);
    }

    std::unique_ptr<TTileCatalogPanel> MakePanel() {
        TTileCatalogPanel::TContext context;
        context.TileSet = lib.get();
        context.Settings = settings.get();
        context.TilesRoot = Catalogue().string();
        context.TilesDirectory = tilesDirectory.get();
        context.OnSampleDragStart = [this] { ++sampleDrags; };
        context.OnRefreshRequest = [this] { ++refreshes; };
        auto panel = std::make_unique<TTileCatalogPanel>(nullptr, context);
        panel->resize(panel->width(), 700);
        return panel;
    }
    static void Show(TTileCatalogPanel& panel) {
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        QApplication::processEvents();
    }
    // The box's node of that name (its centre in viewport pixels); empty when none.
    static std::optional<QPoint> NodeCentre(catalogue::TTileCatalogBoxWithGroups& box,
                                            const std::string& name) {
        std::vector<ui::Ref<ui::ILayout>> stack{box.GetRoot()};
        while (!stack.empty()) {
            auto node = stack.back();
            stack.pop_back();
            if (!node) continue;
            if (node->GetName() == name) return box.GetNodeRect(node, false).center();
            for (int i = node->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(node->GetChild(i));
        }
        return std::nullopt;
    }
    static std::vector<std::string> Names(catalogue::TTilesList& list) {
        std::vector<std::string> names;
        for (int i = 0; i < list.Count; ++i)
            names.push_back(list.Item(i)->GetDisplayName());
        return names;
    }
};

TEST_F(CatalogPanel, TakesThePanelWidthAndSplitsTileboardAndCatalogue) {
    auto panel = MakePanel();
    EXPECT_EQ(panel->width(), ui::ScaledPanelWidth());
    EXPECT_EQ(panel->LayoutMode(), 1);
    Show(*panel);
    const int h = panel->Client()->height();
    const int b = panel->Navibar->height();
    EXPECT_GE(b, 20); // one line of the bar
    EXPECT_EQ(h, 700);
    // The tileboard takes (H - b) / 2 from the top, the catalogue part the rest.
    EXPECT_EQ(panel->Tileboard->geometry(), QRect(0, 0, panel->Client()->width(), (h - b) / 2));
    EXPECT_EQ(panel->CatalogPart->geometry(),
              QRect(0, (h - b) / 2, panel->Client()->width(), h - (h - b) / 2));
    EXPECT_EQ(panel->Toolbar->height(), b);
    EXPECT_EQ(panel->Box->geometry().top(), b);
    EXPECT_EQ(panel->Box->geometry().bottom(), panel->CatalogPart->height() - 1);
    // Odd heights: integer division.
    panel->resize(panel->width(), 501);
    QApplication::processEvents();
    EXPECT_EQ(panel->Tileboard->height(), (501 - b) / 2);
    // Modes 0 and 2: each custom-aligned child fills the panel.
    for (int mode : {0, 2}) {
        panel->SetLayoutMode(mode);
        EXPECT_EQ(panel->Tileboard->geometry(), panel->Client()->rect()) << mode;
        EXPECT_EQ(panel->CatalogPart->geometry(), panel->Client()->rect()) << mode;
    }
    EXPECT_EQ(panel->Tileboard->TileLib(), lib.get());
    EXPECT_EQ(panel->Tileboard->toolTip().toStdString(), foundation::UIText(foundation::uitext::Tileboard));
    // No update sources: the download button stays hidden; the root has no sample design.
    EXPECT_FALSE(panel->ManualUpdate->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->ManualUpdate->isEnabled());
    panel->ReopenCatalog();
    EXPECT_FALSE(panel->ShowDesign->isVisibleTo(panel.get()));
}

TEST_F(CatalogPanel, AFolderDoubleClickOpensItAndTheNextPanelReopensIt) {
    {
        auto panel = MakePanel();
        panel->ReopenCatalog(); // nothing stored: the root
        EXPECT_EQ(panel->CatalogPath(), "");
        catalogue::TTilesList& tiles = *panel->Box->Tiles();
        // The sub-folder and the three tile folders (the price list is no item).
        auto names = Names(tiles);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Border", "Floor", "Metro", "Metro"}));
        // The sub-folder is a group: its tiles scanned once on opening.
        EXPECT_EQ(panel->Box->GroupTiles("Floor")->Count, 1);
        EXPECT_EQ(panel->Box->GroupTiles("Floor")->Item(0)->GetDisplayName(), "Granite");
        panel->Box->ClearGroupCache();

        Show(*panel);
        const auto header = NodeCentre(*panel->Box, "Floor");
        ASSERT_TRUE(header);
        QTest::mouseDClick(panel->Box->viewport(), Qt::LeftButton, Qt::NoModifier, *header);
        EXPECT_EQ(panel->CatalogPath(), "Floor");
        EXPECT_EQ(settings->ReadString("ModDesign", "CatalogPath", "?"), "Floor");
        EXPECT_EQ(Names(*panel->Box->Tiles()), std::vector<std::string>{"Granite"});
        EXPECT_EQ(panel->Navibar->GetPath().substr(panel->Navibar->GetPath().size() - 6), "Floor\\");
        EXPECT_TRUE(sent.empty()); // a folder is no tile
    }
    // The next activation (a new panel on the same settings) opens the stored folder again.
    auto again = MakePanel();
    EXPECT_EQ(again->CatalogPath(), "");
    again->ReopenCatalog();
    EXPECT_EQ(again->CatalogPath(), "Floor");
    EXPECT_EQ(Names(*again->Box->Tiles()), std::vector<std::string>{"Granite"});

    // Backspace in the box goes back to the root, which is stored.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(again->Box, &back);
    EXPECT_EQ(again->CatalogPath(), "");
    EXPECT_EQ(settings->ReadString("ModDesign", "CatalogPath", "?"), "");
}

TEST_F(CatalogPanel, StoredPathsOutsideTheCatalogueOpenTheRoot) {
    auto panel = MakePanel();
    for (const char* stored : {"..", "..\\..\\etc", "Floor\\..\\..", "Missing", "/etc", "Floor\\\\..", "."}) {
        settings->WriteString("ModDesign", "CatalogPath", stored);
        panel->ReopenCatalog();
        EXPECT_EQ(panel->CatalogPath(), "") << stored;
        EXPECT_FALSE(panel->Box->Tiles()->Count == 0) << stored;
    }
    // A link inside the catalogue that leads out of it opens the root as well.
    const fs::path outside = temp.path / "outside";
    fs::create_directories(outside / "Elsewhere" / "X#Out+100+100");
    const fs::path catalogue = temp.path / "catalogue";
    fs::copy(Catalogue(), catalogue, fs::copy_options::recursive);
    fs::create_directory_symlink(outside / "Elsewhere", catalogue / "Link");
    TTileCatalogPanel::TContext context;
    context.Settings = settings.get();
    context.TilesRoot = catalogue.string();
    TTileCatalogPanel linked(nullptr, context);
    settings->WriteString("ModDesign", "CatalogPath", "Link");
    linked.ReopenCatalog();
    EXPECT_EQ(linked.CatalogPath(), "");
    settings->WriteString("ModDesign", "CatalogPath", "Floor");
    linked.ReopenCatalog();
    EXPECT_EQ(linked.CatalogPath(), "Floor");

    // Either separator, any case of the folder name.
    for (const char* stored : {"Floor", "floor/", "\\Floor\\"}) {
        settings->WriteString("ModDesign", "CatalogPath", stored);
        panel->ReopenCatalog();
        EXPECT_EQ(Names(*panel->Box->Tiles()), std::vector<std::string>{"Granite"}) << stored;
    }
}

TEST_F(CatalogPanel, TakingATileAddsItAndItsLikeTilesOnceAndTheTileboardSendsItsCommands) {
    auto panel = MakePanel();
    panel->ReopenCatalog();
    Show(*panel);
    // Start a drag on the first "Metro" cell: the sample source first, then the take.
    auto source = std::make_shared<catalogue::TTileCtgIterator>(panel->Box, true, panel->Box->Tiles());
    bool found = false;
    for (bool ok = source->First(); ok && !found; ok = source->Next())
        found = source->CurrentTile() && source->CurrentTile()->TileName == "Metro";
    ASSERT_TRUE(found);
    EXPECT_TRUE(panel->Box->CanDragItem(Qt::NoModifier, 0, 0, source));
    EXPECT_EQ(sampleDrags, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code, foundation::cmSetCurrentTile);
    // The white and the black Metro are variants of one tile, like tiles: both are in the set.
    EXPECT_EQ(lib->Count, 2);
    // Again: already in the set, refused and nothing added, but its entry becomes the current tile.
    EXPECT_FALSE(panel->Box->CanDragItem(Qt::NoModifier, 0, 0, source));
    EXPECT_EQ(sampleDrags, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].Code, foundation::cmSetCurrentTile);
    EXPECT_EQ(sent[1].Tile, sent[0].Tile);
    EXPECT_EQ(lib->Count, 2);

    // The tileboard shows the set; a click sends 49, Delete 73, both with the selected pattern.
    panel->Tileboard->Refresh();
    ASSERT_EQ(panel->Tileboard->GetIterator()->GetCount(), 2);
    sent.clear();
    panel->Tileboard->SetItemIndex(1);
    panel->Tileboard->Click();
    panel->Tileboard->setFocus();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(panel->Tileboard, &del);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Code, foundation::cmSetCurrentTile);
    EXPECT_EQ(sent[1].Code, foundation::cmSyncCurrentTile);
    // A drag from the tileboard also chooses the sample source.
    EXPECT_TRUE(panel->Tileboard->CanDragItem(Qt::NoModifier, 0, 0, 0));
    EXPECT_EQ(sampleDrags, 3);

    // F5: the controller refreshes and the bar reopens its folder.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(panel->Box, &f5);
    EXPECT_EQ(refreshes, 1);
    EXPECT_GT(panel->Box->Tiles()->Count, 0);
}

} // namespace
