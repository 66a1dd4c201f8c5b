// Catalogue items as the item grids and the breadcrumb bar see them: a real item list shown in an
// item grid with previews on hover, and the bar's folder items made by the catalogue's factory.
#include "CatalogueTestSupport.h"

#include "catalogue/Registration.h"
#include "foundation/ClassRegistry.h"
#include "foundation/StrUtils.h"
#include "foundation/VirtualFS.h"
#include "ui/GridItems.h"
#include "ui/Multibox.h"
#include "ui/NaviBar.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <unistd.h>

#include "common/ScopedPreviewWindows.h"
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace cattest;
using catalogue::TFolderInfo;
using foundation::TBaseObject;
using foundation::TOwned;
namespace fs = std::filesystem;

// A picture item that offers no enlarged preview.
class TNoPreviewItem : public render::TItemInfo2 {
public:
    bool HasPreviewSource() override { return false; }
    std::string GetDefaultName() override { return "Plain"; }
    // This is the answer the hover test depends on: with false here the third cell adds no entry
    // to FakePreviews, so three mouse moves leave only two sizes.
    bool ShowsPreview() override { return false; }
    void RenderPreview(render::TPreviewImage& image) override { image.Reset(4, 4); }
};

// The items of a list, one after the other.
class TListSource : public ui::IMultiboxIterator {
public:
    // The list is borrowed, not owned, so it has to outlive the source. In the test below the list
    // is declared before the grid that holds the source and is therefore destroyed after it.
    explicit TListSource(catalogue::TItemInfoList* list) : List(list) {}
    bool DrawItem(int32_t, ui::ILayoutCanvas&, const ui::Ref<ui::ILayout>&, int32_t, int32_t,
                  uint8_t) override {
        return false;
    }
    void SetOwner(ui::IMultibox* owner) override { Owner = owner; }
    ui::IMultibox* GetOwner() override { return Owner; }
    int32_t GetCount() override { return List->Count; }
    bool First() override { return MoveTo(0); }
    bool Last() override { return MoveTo(List->Count - 1); }
    bool Next() override { return MoveTo(Pos + 1); }
    bool Previous() override { return MoveTo(Pos - 1); }
    // Pos takes the index even when it is out of range, and only the result tells whether an item
    // is there. With three items, Next() from 2 leaves Pos at 3 and returns false, and Previous()
    // then comes back to 2.
    bool MoveTo(int32_t index) override {
        Pos = index;
        return index >= 0 && index < List->Count;
    }
    ui::IGridItem* GetItemAt(int32_t index) override { return List->Item(index); }

private:
    catalogue::TItemInfoList* List;
    ui::IMultibox* Owner = nullptr;
    // Standing before the first item lets a first Next() land on index 0.
    int32_t Pos = -1;
};

// Records what the grid asks to be shown. Items and Sizes grow in the same call, so entries with
// the same index belong to one request; hiding and large previews leave no trace.
class FakePreviews : public ui::IPreviewWindows {
public:
    void ShowPreview(const std::string&, ui::IGridItem* item, QWidget*, int size, const QRect&, bool,
                     bool) override {
        Items.push_back(item);
        Sizes.push_back(size);
    }
    void HidePreview(const std::string&) override {}
    void ShowLargePreview(ui::IGridItem*, QWidget*, int, bool, bool, const QRect&) override {}
    void HideLargePreview() override {}
    std::vector<ui::IGridItem*> Items;
    std::vector<int> Sizes;
};

class GridWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        // SetUp runs before each test of the fixture, while the static flag lasts as long as the
        // process, so the test's own class is registered once however many tests run.
        static bool registered = false;
        if (!registered) foundation::RegisterBaseClasses<TNoPreviewItem>();
        registered = true;
    }
};

// Puts three kinds of item into one list, first asks them directly through the grid and folder
// interfaces, then lets a real grid window ask the same items as the mouse passes over them.
TEST_F(GridWiringTest, AnItemListInAGridShowsPreviewsByItemKind) {
    TOwned<catalogue::TItemInfoList> list(TBaseObject::New<catalogue::TItemInfoList>(nullptr));
    auto* plainFolder = static_cast<TFolderInfo*>(list->CreateItem(foundation::ClassOf<TFolderInfo>()));
    auto* ownPreview = static_cast<TFolderInfo*>(list->CreateItem(foundation::ClassOf<TFolderInfo>()));
    list->CreateItem(foundation::ClassOf<TNoPreviewItem>());
    catalogue::LoadFolderPreview(ownPreview, DataFile("folder"));
    ASSERT_TRUE(ownPreview->HasOwnPreview);

    // The interface answers for the item itself.
    ui::IGridItem* asGrid = list->Item(1);
    EXPECT_TRUE(asGrid->IsFolderWithPreview());
    EXPECT_TRUE(asGrid->ShowsPreview());
    EXPECT_FALSE(static_cast<ui::IGridItem*>(list->Item(0))->IsFolderWithPreview());
    EXPECT_FALSE(static_cast<ui::IGridItem*>(list->Item(2))->ShowsPreview());
    ui::IFolderItem* asFolder = ownPreview;
    EXPECT_TRUE(asFolder->GetHasPreview());
    EXPECT_EQ(asFolder->GetPreviewFilePath(), DataFile("folder/preview.jpg").string());
    EXPECT_FALSE(static_cast<ui::IFolderItem*>(plainFolder)->GetHasPreview());

    ui::TMultibox grid;
    // The window is 300 pixels wide and a cell 100, which gives the three items one row to stand
    // in.
    grid.resize(300, 100);
    auto cell = ui::TLayout::Create(nullptr, nullptr);
    cell->GetWidth()->SetFixed(100);
    cell->GetHeight()->SetFixed(100);
    grid.SetItemLayout(cell);
    grid.SetIterator(std::make_shared<TListSource>(list.get()));
    grid.Refresh();
    grid.show();
    grid.activateWindow();
    // A window becomes active some time after show(), so the test waits here before it sends mouse
    // moves, and stops if activation never comes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    QImage image(grid.size(), QImage::Format_ARGB32_Premultiplied);
    grid.PaintTo(image);

    FakePreviews previews;
    // Declared after the fake and so destroyed before it.
    const testsupport::TScopedPreviewWindows installed(&previews);
    grid.PreviewEnabled = true;
    for (int i = 0; i < 3; ++i)
        QTest::mouseMove(grid.viewport(), grid.GetItemRect(i, false).center());
    // A folder without a picture of its own shows at the item size, one with it at the folder
    // size; an item that shows no preview shows none.
    EXPECT_EQ(previews.Sizes, std::vector<int>({256, 800}));
    // Three moves leave two requests, in the order of the cells. Comparing the pointers also shows
    // that the grid hands on the list's own items.
    EXPECT_EQ(previews.Items, std::vector<ui::IGridItem*>({list->Item(0), list->Item(1)}));
}

// Takes the process-wide hooks of the bar back, however a test ends.
struct THooksReset {
    // A failed ASSERT returns from the test body at once, so lines at the end of a test would be
    // skipped; a destructor still runs. The hooks hold lambdas that capture the test's locals by
    // reference.
    ~THooksReset() {
        ui::SetCatalogLocalPathHook(nullptr);
        ui::SetDesktopOpener(nullptr);
        ui::SetCatalogRoot("");
    }
};

// Runs the bar twice over the same kind of folder tree: first on plain disk folders, where the
// test loads the previews by hand, then on a virtual source, where the bar finds them through the
// local path hook.
TEST_F(GridWiringTest, TheBreadcrumbBarMakesCatalogueFolders) {
    THooksReset reset;
    // The process id keeps test processes running side by side out of each other's folders; the
    // removal below clears what an earlier process with the same id may have left.
    const fs::path base = fs::temp_directory_path() / ("gridwiring-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "Tiles" / "Sub");
    // Only "Tiles" gets a picture and "Sub" gets none, so one tree serves both the positive and
    // the negative checks.
    fs::copy_file(DataFile("folder/preview.jpg"), base / "Tiles" / "preview.jpg");
    ui::SetCatalogRoot(base.string());
    std::vector<std::string> opened;
    ui::SetDesktopOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    {
        ui::TDirectoryNaviBar bar;
        bar.resize(600, 30);
        // The bar takes its paths with backslashes, while the file system calls around it use the
        // platform's own form.
        bar.SetRoot(foundation::ToBackslashPath(base.string()));
        bar.SetPath(foundation::ToBackslashPath((base / "Tiles").string()));
        ASSERT_EQ(bar.GetItems().Count(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            // The cast shows that the bar's items come from the catalogue's factory. No preview is
            // expected yet, though "Tiles" has a picture on disk, because nothing has loaded it.
            auto* holder = dynamic_cast<catalogue::TFolderItemHolder*>(bar.Item(i)->GetFolderInfo());
            ASSERT_NE(holder, nullptr);
            ASSERT_NE(holder->Folder(), nullptr);
            EXPECT_FALSE(bar.Item(i)->HasPreview());
        }
        ASSERT_GT(bar.Item(0)->count(), 0);
        EXPECT_NE(dynamic_cast<catalogue::TFolderItemHolder*>(bar.Item(0)->EntryFolderInfo(0)), nullptr);

        // The folder item reads the real "preview.jpg" into its catalogue folder.
        ui::TDirectoryNaviItem* tiles = bar.Item(1);
        // The path ends in a slash here and has none in the call for "Sub" further down, so the
        // loader meets both spellings.
        tiles->GetFolderInfo()->LoadFolderPreview((base / "Tiles").string() + "/");
        auto* folder = static_cast<catalogue::TFolderItemHolder*>(tiles->GetFolderInfo())->Folder();
        EXPECT_TRUE(folder->HasOwnPreview);
        EXPECT_TRUE(folder->HasPreviewJpeg());
        EXPECT_TRUE(tiles->HasPreview());
        EXPECT_TRUE(tiles->GetFolderInfo()->IsFolderWithPreview());
        EXPECT_EQ(fs::path(tiles->GetFolderInfo()->GetPreviewFilePath()), base / "Tiles" / "preview.jpg");
        EXPECT_TRUE(tiles->OpenPreview());
        ASSERT_EQ(opened.size(), 1u);
        // The opener is given the resolved path. Canonical form on the expected side keeps the
        // check right where the temporary folder is reached through a symbolic link.
        EXPECT_EQ(opened[0], fs::canonical(base / "Tiles" / "preview.jpg").string());

        // A folder without the picture stays without.
        bar.Item(0)->GetFolderInfo()->LoadFolderPreview((base / "Tiles" / "Sub").string());
        EXPECT_FALSE(bar.Item(0)->HasPreview());
        EXPECT_FALSE(bar.Item(0)->OpenPreview());
    }

    // Over a catalogue source the bar loads the previews itself, from the local folders.
    {
        fs::create_directories(base / "Lib" / "Tiles" / "Sub");
        fs::copy_file(DataFile("folder/preview.jpg"), base / "Lib" / "Tiles" / "preview.jpg");
        // The virtual tree carries only the folder names. The picture lies on disk under the same
        // names, and the hook below is the link between the two.
        TOwned<foundation::TVirtualFS> source(TBaseObject::New<foundation::TVirtualFS>(nullptr));
        foundation::TVirtualDirectory* lib =
            source->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Lib");
        ASSERT_NE(lib, nullptr);
        foundation::TVirtualDirectory* tiles =
            lib->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Tiles");
        ASSERT_NE(tiles, nullptr);
        ASSERT_NE(tiles->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Sub"), nullptr);
        std::vector<std::string> asked;
        ui::SetCatalogLocalPathHook([&](foundation::TVirtualDirectory& from, const std::string& directory) {
            EXPECT_EQ(&from, source.get());
            asked.push_back(directory);
            // On a POSIX system a backslash is an ordinary character in a file name, so
            // "Lib\Tiles" would name a single entry under base. Replacing it gives base/Lib/Tiles.
            std::string relative = directory;
            for (char& ch : relative)
                if (ch == '\\') ch = '/';
            return (base / relative).string();
        });
        ui::TDirectoryNaviBar bar;
        // Set before SetRoot, since the checks right after that call already expect a preview
        // found through this source.
        bar.CatalogSource = source.get();
        bar.resize(600, 30);
        bar.SetRoot("Lib");
        ui::TDirectoryNaviItem* root = bar.Item(0);
        ASSERT_EQ(root->count(), 1);
        EXPECT_FALSE(root->HasPreview());
        EXPECT_TRUE(root->EntryFolderInfo(0)->GetHasPreview());
        EXPECT_EQ(fs::path(root->EntryFolderInfo(0)->GetPreviewFilePath()),
                  base / "Lib" / "Tiles" / "preview.jpg");
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the test emits it itself to make the bar open the folder.
        root->setCurrentIndex(0);
        emit root->activated(0);
        ASSERT_EQ(bar.GetItems().Count(), 2u);
        EXPECT_TRUE(bar.Item(1)->HasPreview());
        ASSERT_EQ(bar.Item(1)->count(), 1);
        EXPECT_FALSE(bar.Item(1)->EntryFolderInfo(0)->GetHasPreview());
        // The order follows the steps: SetRoot asks for the root and then its entry, and choosing
        // "Tiles" asks for the new item and its entry "Sub". A bar item's directory ends in a
        // backslash, an entry's does not.
        EXPECT_EQ(asked,
                  (std::vector<std::string>{"Lib\\", "Lib\\Tiles", "Lib\\Tiles\\", "Lib\\Tiles\\Sub"}));
        ui::SetCatalogLocalPathHook(nullptr); // it holds this block's locals
    }
    fs::remove_all(base);
}

} // namespace
