// The tile catalogue views over the fixture catalogue (tests/catalogue/data/tiles): the groups of
// sub-folders and their cache, folder double clicks, taking tiles into the tile set with command
// 49, the keys of the catalogue box, and the tile set box's commands 49, 73 and 83.
#include "catalogue/TileCatalogBox.h"
#include "CatalogueTestSupport.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "catalogue/UnitsService.h"
#include "foundation/OsPath.h"
#include "foundation/StrUtils.h"
#include "foundation/VirtualFS.h"

#include "common/VirtualFolderMirror.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <vector>

namespace {

namespace fs = std::filesystem;
using catalogue::TFolderInfo;
using catalogue::TTileCatalogBoxWithGroups;
using catalogue::TTileCtgIterator;
using catalogue::TTileInfo;
using catalogue::TTileLib;
using catalogue::TTileLibraryBox;
using catalogue::TTilePattern;

fs::path TilesData() {
    return fs::path(VALTIRO_TEST_DATA) / "tiles";
}
// The folder bar is given and gives back paths with backslashes, so the tests convert both what
// they set and what they expect.
std::string Navi(const fs::path& p) {
    return foundation::ToBackslashPath(p.string());
}

using testsupport::MirrorFolder;

// The catalogue source of a folder.
struct Source {
    // Root has its own initialiser, so the virtual directory exists before the constructor body
    // mirrors the folder into it.
    explicit Source(const fs::path& folder) : Folder(folder) { MirrorFolder(folder, *Root); }
    // Root stays owned by the Source, which therefore has to outlive the scans of the list it was
    // attached to. Both values belong together: the virtual directory supplies the entries, the
    // local root the place on disk they stand for.
    void Attach(catalogue::TTilesList& list) const {
        list.VFSDirectory = Root.get();
        list.VFSLocalRoot = Folder;
    }
    fs::path Folder;
    foundation::TOwned<foundation::TVirtualDirectory> Root{
        foundation::TBaseObject::New<foundation::TVirtualDirectory>(nullptr)};
};

// Tile is null in two cases: the parameters were not TCurrentTileParams, or they were but carried
// no tile. A test that expects "no current tile" therefore has to look at Code as well. The
// pointer is not owned and may be compared after the tile has left the set, but not followed.
struct Sent {
    std::uint8_t Code;
    foundation::TObject* Tile;
};

// The project's tile set and a module that records the commands and handles them.
struct CatalogViews : ::testing::Test {
    foundation::TOwned<TTileLib> lib;
    std::vector<Sent> sent;
    // The answer of the recording module to each command; false plays a module that refuses it.
    bool handle = true;

    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        lib.reset(foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
        // The project's set is registered as a plain pointer while lib keeps the ownership, hence
        // the explicit null in TearDown.
        catalogue::SetProjectTileSet(lib.get());
        catalogue::SetModuleCommandRoutine([this](std::uint8_t code, foundation::TCommandParamsBase* params) {
            auto* current = dynamic_cast<foundation::TCurrentTileParams*>(params);
            // A command is recorded before it is answered, so a refused one is found in the list
            // too.
            sent.push_back({code, current ? current->Tile : nullptr});
            params->Handled = handle;
        });
    }
    // Both registrations lead into this fixture: the routine captures this, and the set belongs to
    // lib. TearDown runs before the members are destroyed, so neither is left pointing at
    // something freed.
    void TearDown() override {
        catalogue::SetModuleCommandRoutine(nullptr);
        catalogue::SetProjectTileSet(nullptr);
    }
};

// A catalogue box showing the fixture folder with its folder bar.
struct Box {
    Box() {
        bar.SetRoot(Navi(TilesData()));
        box.FolderBar = &bar;
        box.resize(800, 600);
        // Attaching has to come before the scan. Without a virtual directory a scan adds no folder
        // items, and the tests would find neither "Marked" nor "Upper" as a group.
        source.Attach(*box.Tiles());
        box.Tiles()->ScanFolder(TilesData(), false);
    }
    // The top-level source standing on the item of that display name.
    std::shared_ptr<TTileCtgIterator> On(const std::string& name) {
        // The iterator is built on the addresses of the box and its list, so it must not be used
        // after the box is gone.
        auto source = std::make_shared<TTileCtgIterator>(&box, true, box.Tiles());
        // The walk stops on the match, so the returned source already stands on the item and can
        // be expanded, taken or dragged at once.
        for (bool ok = source->First(); ok; ok = source->Next())
            if (source->ItemAt(source->CurrentIndex())->GetDisplayName() == name) return source;
        // A name that is not at the top level gives null; an item inside a group, such as "Inner",
        // is not looked for.
        return nullptr;
    }
    void Show() {
        box.show();
        box.activateWindow();
        // A failed ASSERT leaves this helper only: the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        box.setFocus();
        QApplication::processEvents();
    }
    // The centre of the first node of that name (viewport pixels).
    QPoint CentreOf(const std::string& name) {
        // A depth-first search with a stack of its own in place of recursion.
        std::vector<ui::Ref<ui::ILayout>> stack{box.GetRoot()};
        while (!stack.empty()) {
            auto node = stack.back();
            stack.pop_back();
            if (node->GetName() == name) return box.GetNodeRect(node, false).center();
            // Children are pushed last to first, so that child 0 is popped first. With children 0,
            // 1 and 2 the pushes are 2, 1, 0 and the visits 0, 1, 2; without this the "first" node
            // of a name would be the last one in the tree.
            for (int i = node->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(node->GetChild(i));
        }
        // A function that returns a value cannot use ASSERT, so the failure is added by hand and
        // the point (0, 0) is returned.
        ADD_FAILURE() << "no node " << name;
        return {};
    }
    // The order of the members matters: the box holds pointers to the source's directory and to
    // the bar, and members are destroyed in reverse, so the box goes first.
    Source source{TilesData()};
    ui::TDirectoryNaviBar bar;
    TTileCatalogBoxWithGroups box;
};

TEST(CatalogPaths, BackspaceGoesOneFolderUp) {
    // A separator at the end does not count as a level: "C:\Tiles\Floor\" and "C:\Tiles\Floor"
    // both give "C:\Tiles\". The result keeps its closing separator and the kind of slash it came
    // with. A path with nothing above it, such as "C:\", "C:" or the empty one, comes back
    // unchanged.
    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {
        {"C:\\Tiles\\Floor\\", "C:\\Tiles\\"},
        {"C:\\Tiles\\Floor", "C:\\Tiles\\"},
        {"C:\\", "C:\\"},
        {"C:", "C:"},
        {"\\work\\Lib\\Tiles\\", "\\work\\Lib\\"},
        {"/work/Lib/Tiles/", "/work/Lib/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalogue::ParentCatalogPath(c.path), c.parent) << c.path;
}

TEST_F(CatalogViews, SubfoldersAreGroupsScannedOnceAndCachedByPath) {
    Box b;
    // The item is found under its display name, while its folder is called "!Marked"; the cache
    // below goes by the folder's path.
    auto marked = b.On("Marked");
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->IsGroup());
    EXPECT_FALSE(marked->IsExpanded());
    auto tile = b.On("Stone");
    ASSERT_TRUE(tile);
    EXPECT_FALSE(tile->IsGroup());
    EXPECT_FALSE(tile->GetGroupItems());

    // Opening a group is what scans its folder and puts the list into the cache; closing it
    // further down takes the list out again.
    marked->SetExpanded(true);
    EXPECT_TRUE(marked->IsExpanded());
    EXPECT_TRUE(b.box.IsGroupCached("!marked")); // the cache ignores case
    catalogue::TTilesList* group = b.box.GroupTiles("!Marked");
    // The same pointer on a second request shows that the list comes from the cache and the folder
    // was not scanned again.
    EXPECT_EQ(b.box.GroupTiles("!Marked"), group);
    ASSERT_EQ(group->Count, 1);
    EXPECT_EQ(group->Tile(0)->TileName, "Inner");
    auto inner = marked->GetGroupItems();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetCount(), 1);
    EXPECT_FALSE(std::dynamic_pointer_cast<TTileCtgIterator>(inner)->IsTopLevel());
    // Inside a group nothing opens further.
    ASSERT_TRUE(inner->First());
    EXPECT_FALSE(inner->GetGroupItems());

    // The rebuilt tree holds the header with its "новинка" line and the group's tile cell.
    b.box.Refresh();
    const int32_t cellId = b.box.GetItemLayout()->GetID();
    int innerCells = 0;
    // Cells made from the item layout share its ID and form a chain. The name picks out the cell
    // of the group's tile among those of the top level, and a count of one shows that the group
    // was laid out once.
    for (auto n = b.box.GetRoot()->FindFirstChildByID(cellId, true); n; n = n->GetNextSameID())
        innerCells += n->GetName() == "Inner";
    EXPECT_EQ(innerCells, 1);
    auto header = b.box.GetRoot()->FindFirstChildByID(b.box.GetExpanderLayout()->GetID(), true);
    ASSERT_TRUE(header);
    auto mark = ui::As<ui::ITextLayout>(header->FindByTag(catalogue::tagCatalogNewMark));
    ASSERT_TRUE(mark);
    // The flag keeps the answer for the last header with a visible mark. It stays false if no mark
    // is visible, and it would turn false again if "Upper", which follows "Marked", showed one.
    bool anyMarked = false;
    for (auto h = header; h; h = h->GetNextSameID())
        if (auto m = ui::As<ui::ITextLayout>(h->FindByTag(catalogue::tagCatalogNewMark));
            m && m->GetVisible())
            anyMarked = h->GetName() == "Marked";
    EXPECT_TRUE(anyMarked);

    marked->SetExpanded(false);
    EXPECT_FALSE(b.box.IsGroupCached("!Marked"));
    // The tree is built once more after the group's list has been dropped, to show that the
    // rebuild does not depend on it.
    b.box.Refresh();
}

TEST_F(CatalogViews, AGroupWithoutFolderBarIsEmpty) {
    Box b;
    b.box.FolderBar = nullptr;
    // A group is found through the folder bar's path. Without the bar the answer is still a list,
    // just an empty one, so callers can read Count without a null check.
    EXPECT_EQ(b.box.GroupTiles("!Marked")->Count, 0);
}

TEST_F(CatalogViews, TakingATileAddsItAndItsLikeTilesOnceAndSends49EachTime) {
    Box b;
    auto stone = b.On("Stone");
    ASSERT_TRUE(stone);
    TTileInfo* tile = stone->CurrentTile();
    ASSERT_TRUE(tile);
    // The catalogue file holds further tiles like this one (same name, size and code).
    foundation::TOwned<catalogue::TTilesList> like(b.box.Tiles()->TilesLike(tile));
    const int expected = like->Count; // the tile itself among them
    ASSERT_GE(expected, 1);

    EXPECT_TRUE(b.box.TakeTile(stone));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code, foundation::cmSetCurrentTile);
    ASSERT_GE(lib->Count, 1);
    // The tile's own pattern comes first; every like tile is in the set.
    EXPECT_EQ(sent[0].Tile, lib->Pattern(0));
    // At most, not exactly: like tiles may share an entry of the set. The loop below then checks
    // that each of them can be found there.
    EXPECT_LE(lib->Count, expected);
    for (int i = 0; i < like->Count; ++i) {
        int index = -1;
        EXPECT_TRUE(lib->FindTile(like->Tile(i), index)) << i;
    }
    int index = -1;
    EXPECT_TRUE(lib->FindTile(tile, index));
    EXPECT_EQ(index, 0);

    // Once in the set, it is refused and not added again, but its entry becomes the current tile
    // once more.
    const int count = lib->Count;
    EXPECT_FALSE(b.box.TakeTile(stone));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].Code, foundation::cmSetCurrentTile);
    EXPECT_EQ(sent[1].Tile, lib->Pattern(0));
    EXPECT_EQ(lib->Count, count);
    // A folder is no tile.
    EXPECT_FALSE(b.box.TakeTile(b.On("Marked")));
    // Without a tile set nothing is taken.
    catalogue::SetProjectTileSet(nullptr);
    EXPECT_FALSE(b.box.TakeTile(b.On("Decor")));
}

TEST_F(CatalogViews, ADragStartTakesTheTileOnlyWhenTheModuleHandledIt) {
    Box b;
    int starting = 0;
    // The event comes with each attempt, whatever CanDragItem answers: the refused drag, the taken
    // one and the one whose tile is already in the set make 3.
    b.box.OnDragStarting = [&](TTileCatalogBoxWithGroups*) { ++starting; };
    handle = false;
    EXPECT_FALSE(b.box.CanDragItem(Qt::NoModifier, 0, 0, b.On("Decor")));
    EXPECT_EQ(starting, 1);
    // The module refused the drag: the tile taken is given back and the module's current tile
    // goes back to the one before (none).
    EXPECT_EQ(lib->Count, 0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().Code, foundation::cmSetCurrentTile);
    EXPECT_EQ(sent.back().Tile, nullptr);
    handle = true;
    EXPECT_TRUE(b.box.CanDragItem(Qt::NoModifier, 0, 0, b.On("Decor")));
    EXPECT_EQ(lib->Count, 1);
    // Now the set holds it: it is dragged from there.
    EXPECT_FALSE(b.box.CanDragItem(Qt::NoModifier, 0, 0, b.On("Decor")));
    EXPECT_EQ(starting, 3);
}

TEST_F(CatalogViews, TheExpandButtonOpensAGroupAndADoubleClickTakesItsTile) {
    Box b;
    b.Show();
    // The search finds the button of the first header in the tree, so the point belongs to
    // "Marked".
    const QPoint button = b.CentreOf(catalogue::ExpandCollapseButtonName);
    QTest::mouseMove(b.box.viewport(), button);
    EXPECT_TRUE(b.box.HoveredExpandButton());
    QTest::mousePress(b.box.viewport(), Qt::LeftButton, Qt::NoModifier, button);
    QTest::mouseRelease(b.box.viewport(), Qt::LeftButton, Qt::NoModifier, button);
    // The first header is "Marked" (the folders sort before "Upper").
    EXPECT_TRUE(b.box.IsGroupCached("!Marked"));
    EXPECT_EQ(b.box.GroupCacheCount(), 1u);

    // The point can be asked for only now: the cell of "Inner" does not exist until the group is
    // open. No Refresh is called here, so the click itself must have rebuilt the tree.
    const QPoint inner = b.CentreOf("Inner");
    QTest::mouseDClick(b.box.viewport(), Qt::LeftButton, Qt::NoModifier, inner);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code, foundation::cmSetCurrentTile);
    ASSERT_TRUE(b.box.SelectedItem());
    EXPECT_EQ(b.box.SelectedItem()->GetDisplayName(), "Inner");

    // Leaving the control forgets the hovered button.
    QTest::mouseMove(b.box.viewport(), button);
    QEvent leave(QEvent::Leave);
    // sendEvent returns after the handler has run, so the next line already sees the result.
    QApplication::sendEvent(&b.box, &leave);
    EXPECT_FALSE(b.box.HoveredExpandButton());
}

TEST_F(CatalogViews, DoubleClickOnAFolderHandsACopyOnAndEmptiesTheCache) {
    cattest::TempFolder temp;
    fs::create_directories(temp.path / "Group" / "!Sub");
    fs::create_directories(temp.path / "Other");
    ui::TDirectoryNaviBar bar;
    bar.SetRoot(Navi(temp.path));
    TTileCatalogBoxWithGroups box;
    box.FolderBar = &bar;
    box.resize(800, 600);
    Source source(temp.path);
    source.Attach(*box.Tiles());
    box.Tiles()->ScanFolder(temp.path, false);
    // Asking for the group's tiles is enough to open it: SetExpanded is not called, yet the
    // rebuilt tree below shows the cell of the nested folder.
    catalogue::TTilesList* group = box.GroupTiles("Group");
    ASSERT_EQ(group->Count, 1);
    // Nested folders keep their whole relative path.
    EXPECT_EQ(dynamic_cast<TFolderInfo*>(group->Item(0))->HintText, "Group\\!Sub");
    box.Refresh();
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    std::string opened;
    // A starting value other than 0, so that a handler that is not called fails the check as well.
    std::size_t cachedThen = 99;
    // The cache is already empty when the handler runs, so the list that held the clicked item is
    // gone and the folder passed in has to be a copy. The text is taken out here and the pointer
    // is not kept.
    box.OnFolderOpened = [&](TTileCatalogBoxWithGroups*, TFolderInfo* folder) {
        opened = folder->HintText;
        cachedThen = box.GroupCacheCount();
    };
    ui::Ref<ui::ILayout> cell = box.GetRoot()->FindFirstChildByID(box.GetGroupLayout()->GetID(), true);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->GetName(), "Sub");
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, Qt::NoModifier, box.GetNodeRect(cell, false).center());
    EXPECT_EQ(opened, "Group\\!Sub");
    EXPECT_EQ(cachedThen, 0u);
    EXPECT_TRUE(sent.empty());
}

TEST_F(CatalogViews, KeysRefreshCollapseAndGoUp) {
    Box b;
    b.Show();
    int refreshed = 0;
    b.box.OnRefresh = [&](TTileCatalogBoxWithGroups*) { ++refreshed; };
    QTest::keyClick(&b.box, Qt::Key_F5);
    EXPECT_EQ(refreshed, 1);

    b.On("Marked")->SetExpanded(true);
    b.On("Upper")->SetExpanded(true);
    b.box.Refresh();
    ASSERT_EQ(b.box.GroupCacheCount(), 2u);
    QTest::keyClick(&b.box, Qt::Key_Minus, Qt::ControlModifier); // not the keypad's
    EXPECT_EQ(b.box.GroupCacheCount(), 2u);
    // Ctrl and the keypad's minus close all groups at once, where the same key without the keypad
    // modifier left both open.
    QTest::keyClick(&b.box, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(b.box.GroupCacheCount(), 0u);

    b.bar.SetPath(Navi(TilesData() / "Upper"));
    // The path was set without a closing backslash and is given back with one, the form the later
    // comparisons use.
    ASSERT_EQ(b.bar.GetPath(), Navi(TilesData() / "Upper") + "\\");
    QTest::keyClick(&b.box, Qt::Key_Backspace);
    EXPECT_EQ(b.bar.GetPath(), Navi(TilesData()) + "\\");
    // At the root it stays there.
    QTest::keyClick(&b.box, Qt::Key_Backspace);
    EXPECT_EQ(b.bar.GetPath(), Navi(TilesData()) + "\\");
}

TEST_F(CatalogViews, ChangingTheFolderListEmptiesTheGroupCache) {
    Box b;
    b.On("Marked")->SetExpanded(true);
    ASSERT_EQ(b.box.GroupCacheCount(), 1u);
    // The groups belong to the folders of this list, so clearing it has to drop them at once; no
    // Refresh is called in between.
    b.box.Tiles()->Clear();
    EXPECT_EQ(b.box.GroupCacheCount(), 0u);
    EXPECT_EQ(b.box.GetIterator()->GetCount(), 0);
}

// ---- the tile set box

struct TileSetBox : CatalogViews {
    TTilePattern* Add(const std::string& name, double w, double h) {
        return cattest::AddSizedTile(lib.get(), name, w, h);
    }
};

TEST_F(TileSetBox, ClickSends49DeleteSends73AndThePopupSends83) {
    // The indexes follow the order of adding: A is 0, B is 1 and the second A, of the same size,
    // is 2. The helper does not merge equal tiles.
    TTilePattern* a = Add("A", 300, 600);
    TTilePattern* b = Add("B", 200, 200);
    Add("A", 300, 600);
    TTileLibraryBox box;
    box.resize(400, 400);
    box.SetTileLib(lib.get());
    EXPECT_EQ(box.GetIterator()->GetCount(), 3);
    EXPECT_EQ(box.GetIterator()->GetItemAt(1), b->TileInfo());
    // An index one past the end gives null.
    EXPECT_EQ(box.GetIterator()->GetItemAt(3), nullptr);

    box.SelectByName("A"); // the last of two
    EXPECT_EQ(box.GetItemIndex(), 2);
    box.SetItemIndexQuiet(0);
    EXPECT_EQ(box.SelectedPattern(), a);
    box.Click();
    // One command in total shows that selecting by name and setting the index quietly sent
    // nothing; the first comes from Click.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Code, foundation::cmSetCurrentTile);
    EXPECT_EQ(sent[0].Tile, a);

    box.SetItemIndexQuiet(1);
    // The key only sends the command with the selected pattern. The module decides what happens to
    // the tile, and this one merely records it.
    QTest::keyClick(&box, Qt::Key_Delete);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].Code, foundation::cmSyncCurrentTile);
    EXPECT_EQ(sent[1].Tile, b);
    box.ClearSelection();
    // Without a selection there is no tile to name, so the key sends nothing and the count stays
    // at 2.
    QTest::keyClick(&box, Qt::Key_Delete);
    EXPECT_EQ(sent.size(), 2u);

    EXPECT_TRUE(box.RenameAction()->isEnabled());
    EXPECT_TRUE(box.NewSetAction()->isEnabled());
    ASSERT_TRUE(box.RemoveUnusedAction()->isEnabled());
    box.RemoveUnusedAction()->trigger();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].Code, foundation::cmSyncTileLibrary);
}

TEST_F(TileSetBox, TheCellTextsAndAFreedSet) {
    Add("Stone", 300, 600);
    // A newly made tile has no size, and the set refuses it.
    foundation::TOwned<TTileInfo> flat(foundation::TBaseObject::New<TTileInfo>(nullptr));
    TTilePattern* none = nullptr;
    EXPECT_FALSE(lib->AddTile(flat.get(), none));
    TTileLibraryBox box;
    box.resize(400, 400);
    box.SetTileLib(lib.get());
    EXPECT_EQ(box.GetIterator()->GetCount(), 1); // a tile without size is never added
    auto text = ui::TTextLayout::Create(nullptr, nullptr);
    text->GetWidth()->SetFixed(100);
    text->GetHeight()->SetFixed(20);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    box.PaintTo(image); // draws every cell through the source
    auto* source = box.GetIterator().get();
    // All cells are drawn through one item layout. Moving to an item writes its texts into that
    // layout, so they have to be read after the move.
    ASSERT_TRUE(source->MoveTo(0));
    EXPECT_EQ(ui::As<ui::TTextLayout>(box.GetItemLayout()->FindByTag(catalogue::tagLibraryName))->GetText(),
              "Stone");
    // Tile sizes are kept in millimetres and formatted in metres: 300 x 600 becomes 0.3 x 0.6.
    // Going through the same formatter keeps the check free of the unit and separator in use.
    EXPECT_EQ(ui::As<ui::TTextLayout>(box.GetItemLayout()->FindByTag(catalogue::tagLibrarySize))->GetText(),
              catalogue::Units().FormatValue(0.3, false) + " x " +
                  catalogue::Units().FormatValue(0.6, false));
    // The set goes: the box lets it go.
    catalogue::SetProjectTileSet(nullptr);
    lib.reset();
    EXPECT_EQ(box.TileLib(), nullptr);
    EXPECT_EQ(box.GetIterator()->GetCount(), 0);
}

} // namespace
