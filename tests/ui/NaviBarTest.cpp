// The breadcrumb bar over a real folder tree, and the guarded opener of preview pictures.
#include "ui/NaviBar.h"

#include "foundation/StrUtils.h"
#include "services/UserActionsLog.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include "common/ScopedPreviewWindows.h"
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ui;
namespace fs = std::filesystem;

// Real folders on disk, removed again at the end. "root" is what the bar may show; "outside" is
// its sibling, so that links and ".." have an existing place to lead to. The process ID and a
// counter keep the trees of parallel runs and of several fixtures apart.
class TempTree {
public:
    TempTree() {
        Base = fs::temp_directory_path() /
               ("navibar-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter));
        // A run that was cut short may have left a folder under the same process ID.
        fs::remove_all(Base);
        fs::create_directories(Base / "root");
        fs::create_directories(Base / "outside");
    }
    ~TempTree() {
        std::error_code ec;
        // The error_code form does not throw on a failed removal, which matters in a destructor.
        fs::remove_all(Base, ec);
    }
    fs::path Root() const { return Base / "root"; }
    fs::path Outside() const { return Base / "outside"; }
    // The bar's form of a folder path.
    static std::string Navi(const fs::path& p) { return foundation::ToBackslashPath(p.string()); }

    fs::path Base;
    static inline int Counter = 0;
};

// Replaces the reaction to a selection with a record of the chosen folder, so a test can count
// selections. A null item is recorded as an empty text.
class RecordingBar : public TDirectoryNaviBar {
public:
    void DoSelect(TDirectoryNaviItem* item) override { Selected.push_back(item ? item->GetDirectory() : ""); }
    std::vector<std::string> Selected;
};

std::vector<std::string> Texts(const TDirectoryNaviItem& item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item.count(); ++i)
        texts.push_back(item.itemText(i).toStdString());
    return texts;
}

class NaviBarTest : public ::testing::Test {
protected:
    // Mixes upper and lower case, a name with a mark, one link that leaves the root, one that
    // stays inside and a plain file. The bar gets its root last, when the folders to be listed
    // exist.
    void SetUp() override {
        for (const char* d : {"b", "!  Alpha", "A/B/C", "c", "A/Second"})
            fs::create_directories(tree.Root() / d);
        fs::create_directories(tree.Outside() / "secret");
        fs::create_directory_symlink(tree.Outside(), tree.Root() / "out");
        fs::create_directory_symlink(tree.Root() / "c", tree.Root() / "inner");
        std::ofstream(tree.Root() / "file.txt") << "not a folder";
        bar.resize(600, 30);
        bar.SetRoot(TempTree::Navi(tree.Root()));
    }
    // The part below the root must already use backslashes.
    std::string Under(const std::string& relative) const {
        return TempTree::Navi(tree.Root()) + "\\" + relative;
    }
    // Declared before the bar, so the folders outlive it.
    TempTree tree;
    RecordingBar bar;
};

TEST_F(NaviBarTest, MarkedFoldersFirstUnmarkedThenWithoutRegardToCaseAndNoLinkOut) {
    ASSERT_EQ(bar.GetItems().Count(), 1u);
    const TDirectoryNaviItem& root = *bar.Item(0);
    // The marked folder leads, and its mark is gone from the text. "inner" is a link that stays in
    // the root and is listed; "out" and the file are not.
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"Alpha", "A", "b", "c", "inner"}));
    // The path keeps the mark, since that is the folder's name on disk. The shown text therefore
    // cannot be used to build a path.
    EXPECT_EQ(root.EntryPath(0), Under("!  Alpha"));
    EXPECT_EQ(root.GetDirectory(), TempTree::Navi(tree.Root()) + "\\");
    EXPECT_EQ(bar.GetPath(), root.GetDirectory());
    EXPECT_EQ(root.objectName().toStdString(), "Navi" + foundation::ToIdentifier(root.GetCaption()));
    // Only a mark at the front is taken off, together with the spaces behind it.
    EXPECT_EQ(StripFolderMark("!   Tiles"), "Tiles");
    EXPECT_EQ(StripFolderMark("Tiles!"), "Tiles!");
    // The mark outweighs the letters: Zeta would otherwise come after alpha. The next check fails
    // if bytes are compared, because "B" is 66 and "a" is 97.
    EXPECT_LT(CompareNaviPaths("x\\!Zeta", "x\\alpha"), 0);
    EXPECT_LT(CompareNaviPaths("x\\alpha", "x\\Beta"), 0);
}

TEST_F(NaviBarTest, SetPathBuildsTheLevelsAndStaysInsideTheRoot) {
    bar.SetPath(Under("A\\B\\C"));
    // One item for the root and one for each of A, B and C. An item's current text names the next
    // level, so the last item has nothing chosen.
    ASSERT_EQ(bar.GetItems().Count(), 4u);
    EXPECT_EQ(bar.Item(0)->currentText().toStdString(), "A");
    EXPECT_EQ(bar.Item(1)->GetCaption(), "A");
    EXPECT_EQ(bar.Item(1)->currentText().toStdString(), "B");
    EXPECT_EQ(bar.Item(2)->currentText().toStdString(), "C");
    EXPECT_EQ(bar.Item(3)->currentIndex(), -1);
    EXPECT_EQ(bar.Item(3)->GetCaption(), "C");
    EXPECT_FALSE(bar.Item(3)->HasEntries()); // no sub-folders: no entries
    EXPECT_EQ(bar.GetPath(), Under("A\\B\\C\\"));
    // The whole path causes a single selection, that of the deepest folder, not one for each
    // level.
    ASSERT_EQ(bar.Selected.size(), 1u);
    EXPECT_EQ(bar.Selected.back(), Under("A\\B\\C\\"));
    EXPECT_EQ(Texts(*bar.Item(1)), (std::vector<std::string>{"B", "Second"}));

    // Outside the root nothing changes: a path outside, one that climbs out, one through a link
    // that leads out.
    bar.SetPath(TempTree::Navi(tree.Outside() / "secret"));
    bar.SetPath("");
    // From A the first ".." leads to the root and the second above it, then down into "outside".
    // The folder "secret" exists, so the path is turned down for where it leads and not for being
    // missing.
    bar.SetPath(Under("A\\..\\..\\" + tree.Outside().filename().string() + "\\secret"));
    bar.SetPath(Under("out\\secret"));
    bar.SetPath(Under("out"));
    EXPECT_TRUE(bar.ListSubfolders(Under("out\\")).empty());
    EXPECT_EQ(bar.GetItems().Count(), 4u);
    // A path that is turned down neither rebuilds the items nor reports a selection.
    EXPECT_EQ(bar.Selected.size(), 1u);

    // A marked folder shows without its mark.
    bar.SetPath(Under("!  Alpha"));
    ASSERT_EQ(bar.GetItems().Count(), 2u);
    EXPECT_EQ(bar.Item(1)->GetCaption(), "Alpha");
    EXPECT_EQ(bar.Item(0)->currentText().toStdString(), "Alpha");

    // The root alone keeps the root item and selects it.
    bar.SetPath(TempTree::Navi(tree.Root()));
    EXPECT_EQ(bar.GetItems().Count(), 1u);
    EXPECT_EQ(bar.Selected.back(), TempTree::Navi(tree.Root()) + "\\");
}

TEST_F(NaviBarTest, ChoosingAnEntryInTheRootItemRebuildsTheItemsBehindIt) {
    bar.SetPath(Under("A\\B\\C"));
    ASSERT_EQ(bar.GetItems().Count(), 4u);
    TDirectoryNaviItem* root = bar.Item(0);
    const int b = root->findText("b");
    ASSERT_GE(b, 0);
    root->setCurrentIndex(b);
    // Qt sends activated only for a choice made by the user; setCurrentIndex alone does not, so
    // the signal is emitted by hand.
    emit root->activated(b);
    // The items for A, B and C are gone, and one for "b" stands behind the root.
    ASSERT_EQ(bar.GetItems().Count(), 2u);
    EXPECT_EQ(bar.Item(1)->GetCaption(), "b");
    EXPECT_EQ(bar.Selected.back(), Under("b\\"));
    // Choosing in the new item adds one more level.
    bar.SetPath(Under("A"));
    // Fetched after SetPath, since that call builds the items behind the root anew.
    TDirectoryNaviItem* a = bar.Item(1);
    a->setCurrentIndex(a->findText("Second"));
    a->Select();
    ASSERT_EQ(bar.GetItems().Count(), 3u);
    EXPECT_EQ(bar.GetPath(), Under("A\\Second\\"));
}

TEST_F(NaviBarTest, AChoiceWritesItsFolderNameToTheUsageLog) {
    // The log lies beside the root and not in it, so it cannot turn up among the folders listed.
    services::StartUserActionsLog(tree.Base / "Log", "Software\\ValtiroWeb");
    TDirectoryNaviItem* root = bar.Item(0);
    root->setCurrentIndex(root->findText("Alpha"));
    root->Select();
    // The path keeps the mark while the line in the log holds the shown text, "Alpha".
    EXPECT_EQ(bar.GetPath(), Under("!  Alpha\\"));
    // With no entry chosen the line holds an empty text and only the root item stays.
    root->setCurrentIndex(-1);
    root->Select();
    EXPECT_EQ(bar.GetItems().Count(), 1u);
    // Written out first, because the file is read while the log is still running. Binary mode then
    // keeps the \r\n that the checks look for.
    services::UserActionsLog()->Flush();
    std::ifstream file(services::UserActionsLog()->FileName(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // Stopped before the checks, so a failure cannot leave the shared log running for later tests.
    services::StopUserActionsLog();
    EXPECT_NE(text.str().find("LOG_NAVIDIR;\"Alpha\"\r\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("LOG_NAVIDIR;\"\"\r\n"), std::string::npos);
}

// Items are laid out from the left with a margin of 1 pixel, and one that does not fit starts a
// new row. With an ItemHeight of 20 the bar would be 22 high with one row and 42 with two.
TEST_F(NaviBarTest, ItemsThatDoNotFitWrapAndTheBarGrowsByOneItemHeight) {
    EXPECT_EQ(bar.height(), bar.ItemHeight + 2);
    bar.SetPath(Under("A\\B\\C"));
    const int w0 = bar.Item(0)->width(), w1 = bar.Item(1)->width();
    const int w2 = bar.Item(2)->width(), w3 = bar.Item(3)->width();
    // Exactly the first two items and both margins. Text widths depend on the font, so the width
    // is derived from the items.
    const int width = w0 + w1 + 2;
    // The last two items must fit into one row; otherwise there would be three rows and the
    // heights below would not hold.
    ASSERT_LT(1 + w2 + w3, width);
    bar.resize(width, bar.height());
    bar.GetItems().Arrange(); // a hidden widget gets its resize event when shown
    EXPECT_EQ(bar.height(), 2 * bar.ItemHeight + 2);
    EXPECT_EQ(bar.Item(2)->pos(), QPoint(1, 1 + bar.ItemHeight));
    EXPECT_EQ(bar.Item(1)->pos(), QPoint(1 + w0, 1));
    bar.resize(1000, bar.height());
    bar.GetItems().Arrange();
    EXPECT_EQ(bar.height(), bar.ItemHeight + 2);
}

// Counts small and large previews together; the size is noted for large ones only.
class FakePreviews : public IPreviewWindows {
public:
    void ShowPreview(const std::string&, IGridItem*, QWidget*, int, const QRect&, bool, bool) override {
        ++Shown;
    }
    void HidePreview(const std::string&) override { ++Hidden; }
    void ShowLargePreview(IGridItem*, QWidget*, int size, bool, bool, const QRect&) override {
        ++Shown;
        LastSize = size;
    }
    void HideLargePreview() override { ++Hidden; }
    int Shown = 0;
    int Hidden = 0;
    int LastSize = 0;
};

// Claims a preview whatever folder it is given, so the bar's own switch alone decides whether one
// appears.
class PreviewFolder : public IFolderItem {
public:
    bool ShowsPreview() override { return true; }
    bool IsFolderWithPreview() override { return true; }
    bool GetHasPreview() override { return true; }
    std::string GetPreviewFilePath() override { return {}; }
    void LoadFolderPreview(const std::string&) override {}
};

TEST_F(NaviBarTest, PreviewsOnlyWhenSwitchedOn) {
    FakePreviews previews;
    const testsupport::TScopedPreviewWindows installed(&previews);
    SetFolderItemFactory([] { return std::make_unique<PreviewFolder>(); });
    // SetUp built the root item before the factory was installed, so the root is set again.
    bar.SetRoot(TempTree::Navi(tree.Root()));
    TDirectoryNaviItem* root = bar.Item(0);
    const QPointF at(2, 2);
    // The events are sent directly to the item, so no window has to be shown and no real mouse
    // moved.
    QEnterEvent enter(at, at, at);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(root, &enter);
    QApplication::sendEvent(root, &leave);
    bar.EntryHovered(root, 0, QRect(0, 0, 10, 10));
    // With the switch off, neither a show nor a hide may reach the preview windows.
    EXPECT_EQ(previews.Shown + previews.Hidden, 0);
    bar.ShowPreviews = true;
    QApplication::sendEvent(root, &enter);
    EXPECT_EQ(previews.Shown, 1);
    // The size is recorded by ShowLargePreview alone, so this also shows that entering an item
    // asks for the large preview.
    EXPECT_EQ(previews.LastSize, 800);
    QApplication::sendEvent(root, &leave);
    EXPECT_EQ(previews.Hidden, 1);
    bar.EntryHovered(root, 1, QRect(0, 0, 10, 10));
    EXPECT_EQ(previews.Shown, 2);
    // Index -1 means that no entry is hovered any more, and hides the preview.
    bar.EntryHovered(root, -1, QRect());
    EXPECT_EQ(previews.Hidden, 2);
    // The factory is shared by the whole program and would otherwise serve later tests.
    SetFolderItemFactory(nullptr);
}

// While one list is open, entering another item closes it and opens that item's list without a
// click, as in a menu bar.
TEST_F(NaviBarTest, AnOpenDropDownFollowsTheMouseToTheNextItem) {
    bar.SetPath(Under("A\\B\\C"));
    bar.show();
    bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
    TDirectoryNaviItem* root = bar.Item(0);
    TDirectoryNaviItem* a = bar.Item(1);
    TDirectoryNaviItem* c = bar.Item(3);
    // A folder without sub-folders does not open.
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(c->IsDroppedDown());
    QTest::mouseClick(root, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_TRUE(root->IsDroppedDown());
    const QPointF at(2, 2);
    // The global position is mapped from the entered item, so the event matches its place on the
    // screen.
    QEnterEvent enter(at, a->mapToGlobal(at), a->mapToGlobal(at));
    QApplication::sendEvent(a, &enter);
    EXPECT_FALSE(root->IsDroppedDown());
    EXPECT_FALSE(root->GetHot());
    EXPECT_TRUE(a->IsDroppedDown());
    EXPECT_TRUE(a->GetHot());
    // Closed by hand, so no popup is left open when the test ends.
    a->hidePopup();
    EXPECT_FALSE(a->IsDroppedDown());
}

// ---- The opener of preview pictures ------------------------------------------------------------

class OpenPreviewTest : public ::testing::Test {
protected:
    // Replaces the desktop with a recorder, so nothing is really launched, and lays out files that
    // differ in one respect each: content, type or place. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override {
        SetCatalogRoot(tree.Root().string());
        SetDesktopOpener([this](const std::string& path) {
            opened.push_back(path);
            return true;
        });
        fs::create_directories(tree.Root() / "Tiles");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(
            picture.save(QString::fromStdString((tree.Root() / "Tiles" / "preview.jpg").string()), "JPG"));
        ASSERT_TRUE(picture.save(QString::fromStdString((tree.Outside() / "real.jpg").string()), "JPG"));
        // PNG data under a .jpg name, to show that the content counts and not the extension.
        ASSERT_TRUE(picture.save(QString::fromStdString((tree.Root() / "png.jpg").string()), "PNG"));
        std::ofstream(tree.Root() / "run.sh") << "#!/bin/sh\necho launched\n";
        fs::permissions(tree.Root() / "run.sh", fs::perms::owner_all);
        std::ofstream(tree.Root() / "app.desktop") << "[Desktop Entry]\nType=Application\nExec=/bin/true\n";
        fs::create_symlink(tree.Outside() / "real.jpg", tree.Root() / "link.jpg");
        fs::create_directory_symlink(tree.Outside(), tree.Root() / "away");
        fs::create_symlink(tree.Root() / "Tiles" / "preview.jpg", tree.Root() / "inside.jpg");
    }
    // The opener captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override {
        SetDesktopOpener(nullptr);
        SetCatalogRoot("");
    }
    TempTree tree;
    std::vector<std::string> opened;
};

TEST_F(OpenPreviewTest, OnlyAJpegInsideTheCatalogueReachesTheDesktop) {
    EXPECT_TRUE(OpenPreview((tree.Root() / "Tiles" / "preview.jpg").string()));
    ASSERT_EQ(opened.size(), 1u);
    // The desktop receives the resolved path. The expected value is resolved too, since the
    // temporary folder may itself lie behind a link.
    EXPECT_EQ(opened[0], fs::canonical(tree.Root() / "Tiles" / "preview.jpg").string());
    // The catalogue's own "\" form is accepted too; a link that stays inside is fine.
    EXPECT_TRUE(OpenPreview(TempTree::Navi(tree.Root() / "Tiles" / "preview.jpg")));
    EXPECT_TRUE(OpenPreview((tree.Root() / "inside.jpg").string()));
    EXPECT_EQ(opened.size(), 3u);
    opened.clear();
    // Two files that are no pictures, a PNG named as a JPEG, four ways to a real JPEG outside the
    // root (a file link, a folder link, the plain path and ".."), a missing file and a folder. The
    // JPEG outside is valid, so its place alone is the reason.
    for (const fs::path& refused :
         {tree.Root() / "run.sh", tree.Root() / "app.desktop", tree.Root() / "png.jpg",
          tree.Root() / "link.jpg", tree.Root() / "away" / "real.jpg", tree.Outside() / "real.jpg",
          tree.Root() / "Tiles" / ".." / ".." / "outside" / "real.jpg", tree.Root() / "missing.jpg",
          tree.Root() / "Tiles"}) {
        // Names the path in the message when one of the cases fails.
        SCOPED_TRACE(refused.string());
        EXPECT_FALSE(OpenPreview(refused.string()));
    }
    EXPECT_FALSE(OpenPreview(""));
    EXPECT_TRUE(opened.empty());
}

TEST_F(OpenPreviewTest, ADirectoryItemOpensItsFolderPreview) {
    std::string loaded;
    class Folder : public IFolderItem {
    public:
        explicit Folder(std::string* loaded) : Loaded(loaded) {}
        bool ShowsPreview() override { return !File.empty(); }
        bool IsFolderWithPreview() override { return !File.empty(); }
        bool GetHasPreview() override { return !File.empty(); }
        std::string GetPreviewFilePath() override { return File; }
        // Only puts the path together; whether the file exists is left to the opener.
        void LoadFolderPreview(const std::string& folder) override { File = folder + "/preview.jpg"; }
        std::string* Loaded;
        std::string File;
    };
    SetFolderItemFactory([&] { return std::make_unique<Folder>(&loaded); });
    RecordingBar bar;
    bar.SetRoot(TempTree::Navi(tree.Root()));
    TDirectoryNaviItem* root = bar.Item(0);
    EXPECT_FALSE(root->HasPreview()); // previews come from the catalogue source only
    EXPECT_FALSE(root->OpenPreview());
    // Tiles holds a real preview.jpg, so from here on the item has a preview and can open it.
    root->GetFolderInfo()->LoadFolderPreview((tree.Root() / "Tiles").string());
    EXPECT_TRUE(root->HasPreview());
    EXPECT_TRUE(root->OpenPreview());
    EXPECT_EQ(opened.size(), 1u);
    // "away" leads out of the root and holds no preview.jpg. A path is set, yet opening fails and
    // the number of opened files stays at 1.
    root->GetFolderInfo()->LoadFolderPreview((tree.Root() / "away").string());
    EXPECT_FALSE(root->OpenPreview());
    EXPECT_EQ(opened.size(), 1u);
    // The factory refers to a local variable of this test, so it must not stay installed after it.
    SetFolderItemFactory(nullptr);
}

} // namespace
