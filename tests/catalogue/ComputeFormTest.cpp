// The calculation window: the layout chosen by the price list, the waste edited in either decimal
// separator with the total following, the double click that greys a column, the window's size and
// the export through the pop-up menu.
#include "CatalogueTestSupport.h"

#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/LargePreviewWindow.h"
#include "catalogue/Price.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "geometry/Contours.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "scene/SceneServices.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <fstream>

namespace {

using namespace catalogue;
using foundation::TBaseObject;
using foundation::TOwned;
using foundation::TVec3d;
namespace fs = std::filesystem;

// The box is in metres while the tile's Width and Height are in millimetres, so Piece(0.3, 0.3) is
// one whole 300 x 300 tile of 0.09 m². The caller owns the contour; a temporary passed on with
// .get() lives only until the end of that statement.
TOwned<geometry::TContours> Piece(double w, double h) {
    return TOwned<geometry::TContours>(geometry::TContours::CreateRectangleFromBox(
        nullptr, foundation::TBox3d{TVec3d{0, 0, 0}, TVec3d{w, h, 0}}));
}

// Every test starts with a fresh price list, project tile set and tile, but only the set is
// installed at once, and it is empty. A test calls WithPrices to get the wide layout and Enter to
// give the tile an entry that can hold waste and display flags; without them it checks the narrow
// layout or a tile outside the set. Rows come from Lay or from a scene routine that fills the
// list.
class ComputeWindow : public ::testing::Test {
protected:
    TOwned<TPrice> price;
    TOwned<TProjectTileLib> set;
    TOwned<TTileInfo> tile;
    // Held for the whole test, so the expected texts are written with a comma, as in "0,90".
    foundation::ScopedDecimalSeparator comma{','};

    void SetUp() override {
        RegisterCatalogueClasses();
        // The expected captions and messages are the English ones, so the index has to be set
        // before any window is made; TearDown puts 0 back for the other tests.
        foundation::SetLanguageIndex(1);
        price.reset(TBaseObject::New<TPrice>(nullptr));
        set.reset(TBaseObject::CreateWithID<TProjectTileLib>(nullptr, 40));
        SetProjectTileSet(set.get());
        tile.reset(TBaseObject::New<TTileInfo>(nullptr));
        tile->Code = "K-300";
        tile->TileName = "Granite";
        tile->Width = 300;
        tile->Height = 300;
    }
    void TearDown() override {
        // The globals point at objects the fixture owns. They are cleared here because the members
        // are destroyed right after TearDown.
        SetPriceList(nullptr);
        SetProjectTileSet(nullptr);
        foundation::SetLanguageIndex(0);
    }
    // A price list with a record for the tile (price 10 a piece).
    void WithPrices() {
        foundation::TVirtualFile* file = nullptr;
        // A field at the top level switches the counting to whole tiles for codes without
        // "inboxm", and K-300 has none. The pieces laid here are whole tiles, so either way of
        // counting gives the same figures.
        price->AddFile("currency", foundation::ClassOf<TDBField>(), file);
        TDBRecord* record = price->AddRecord("K-300");
        record->SetField("price", "10");
        // Call this before making the viewer: its column count is already checked straight after
        // construction.
        SetPriceList(price.get());
    }
    // Puts the tile into the project's set and returns its entry there. Tests keep the pointer to
    // see that an edit made in the table reaches the set and not just the row.
    TPatternTileInfo* Enter() {
        TTilePattern* pattern = nullptr;
        EXPECT_TRUE(set->AddTile(tile.get(), pattern));
        return pattern->Tile;
    }
    // Ten whole tiles laid, regrouped with the total.
    void Lay(TComputeViewer& viewer) {
        TComputeList* list = viewer.List();
        list->BeginUpdate();
        // One row collects all ten pieces, since the row is looked up by tile.
        TComputeInfo* row = ComputeInfoForTile(list, tile.get());
        for (int i = 0; i < 10; ++i)
            AddVisiblePiece(row, Piece(0.3, 0.3).get());
        // Regrouping replaces the laid rows by group rows, so the row pointer above is not used
        // after this. The total is asked for, but it is added only when the price list has
        // records.
        list->Finish(true);
        list->EndUpdate();
    }
    // Call after Lay, so that Rebuild finds the rows. A failed ASSERT here leaves only this
    // helper, not the calling test.
    void Show(TComputeViewer& viewer) {
        viewer.resize(1000, 400);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        viewer.Rebuild();
    }
};

TEST_F(ComputeWindow, TwelveOrFiveColumnsByThePriceList) {
    {
        // The inner block destroys this viewer before the price list is installed, so each layout
        // is checked on a viewer of its own.
        TComputeViewer viewer;
        EXPECT_FALSE(viewer.WithPrices());
        EXPECT_EQ(viewer.TableColumnCount(), 5);
        EXPECT_EQ(viewer.ColumnCaption(0), " ");
        EXPECT_EQ(viewer.ColumnCaption(3), "Area, sq/m") << "metres without installed units";
        EXPECT_EQ(viewer.ColumnKind(3), ckText);
        Lay(viewer);
        Show(viewer);
        // No total row without price records.
        EXPECT_EQ(viewer.ItemCount(), 1);
        EXPECT_EQ(viewer.CellText(0, 4), "10");
        // Ten tiles of 0.3 x 0.3 m: 10 x 0.09 = 0.90 m².
        EXPECT_EQ(viewer.CellText(0, 3), "0,90");
    }
    WithPrices();
    TComputeViewer viewer;
    EXPECT_TRUE(viewer.WithPrices());
    EXPECT_EQ(viewer.TableColumnCount(), 12);
    // Kinds are compared by number in column order, so renumbering them or moving a column shows
    // up here.
    const std::vector<int> kinds = {1, 3, 7, 5, 5, 5, 5, 6, 5, 5, 5, 5};
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(viewer.ColumnKind(c), kinds[c]) << c;
    EXPECT_EQ(viewer.ColumnCaption(7), "Add, %");
    EXPECT_EQ(viewer.ColumnCaption(11), "Summary, rub");
    Lay(viewer);
    Show(viewer);
    ASSERT_EQ(viewer.ItemCount(), 2);
    EXPECT_EQ(viewer.CellText(0, 9), "10");
    // 10 pieces at a price of 10.
    EXPECT_EQ(viewer.CellText(0, 11), "100,00");
    EXPECT_EQ(viewer.CellText(1, 9), "10") << "the total row comes last";
    // Two items plus the header row. CellText and SetCellText count items from 0, while CellRect
    // and SetCurrentCell take the column first and then the table row, so item 0 is row 1 there.
    EXPECT_EQ(viewer.RowCount(), 3);
    // Previews carry three lines: the caption, the whole tiles' area and their count.
    EXPECT_EQ(viewer.PreviewLineKind(-1), 3);
    EXPECT_EQ(viewer.PreviewLineText(0, 1), "0,90");
    EXPECT_EQ(viewer.PreviewLineText(0, 2), "10");
}

TEST_F(ComputeWindow, WasteInEitherSeparatorStoresTheFractionAndTheTotalFollows) {
    WithPrices();
    TPatternTileInfo* entry = Enter();
    TComputeViewer viewer;
    Lay(viewer);
    Show(viewer);
    ASSERT_EQ(viewer.ItemCount(), 2);
    EXPECT_EQ(viewer.CellText(1, 9), "10");

    // The cell takes a percentage and the entry stores a fraction: 7,5 becomes 0.075. Ten tiles
    // then need 10 x 1.075 = 10.75, and a started tile counts as a whole one, hence 11 in the row
    // and in the total.
    viewer.SetCellText(0, 7, "7,5");
    EXPECT_DOUBLE_EQ(entry->Waste, 0.075);
    EXPECT_EQ(viewer.CellText(0, 9), "11"); // 10.75 tiles
    EXPECT_EQ(viewer.CellText(1, 9), "11");
    EXPECT_EQ(viewer.CellText(0, 7), "7,5");

    // Back to no waste, which also gives the unreadable text below a known value to leave alone.
    viewer.SetCellText(0, 7, "0");
    EXPECT_EQ(viewer.CellText(1, 9), "10");
    // Text that does not read changes nothing.
    viewer.SetCellText(0, 7, "abc");
    EXPECT_DOUBLE_EQ(entry->Waste, 0.0);

    // Typed into the cell: the waste takes effect while the user types.
    viewer.activateWindow();
    viewer.setFocus();
    // Column 7, table row 1, which is item 0 below the header.
    ASSERT_TRUE(viewer.SetCurrentCell(7, 1));
    // The first key both opens the editor and becomes its first character; the "7.5" checked below
    // shows that it is not lost.
    QTest::keyClick(&viewer, '7');
    ASSERT_NE(viewer.Editor(), nullptr);
    QTest::keyClicks(viewer.Editor(), ".5");
    EXPECT_EQ(viewer.Editor()->text(), "7.5");
    // No Enter has been pressed and the editor is still open. The dot is read although the comma
    // is the separator in force.
    EXPECT_DOUBLE_EQ(entry->Waste, 0.075);
    EXPECT_EQ(viewer.CellText(1, 9), "11");
    // 11 tiles at 10 each.
    EXPECT_EQ(viewer.CellText(1, 11), "110,00");
}

TEST_F(ComputeWindow, DoubleClickGreysItsColumn) {
    WithPrices();
    TPatternTileInfo* entry = Enter();
    TComputeViewer viewer;
    Lay(viewer);
    Show(viewer);
    const QColor text = viewer.palette().color(QPalette::Text);
    // CellTextColor works on the colour passed in, so it is set back to the plain text colour
    // before each call; otherwise a grey left by the last call could pass for a result.
    QColor colour = text;
    viewer.CellTextColor(0, 8, colour);
    EXPECT_EQ(colour, text) << "the area is shown by default";
    colour = text;
    viewer.CellTextColor(0, 6, colour);
    EXPECT_EQ(colour, QColor(128, 128, 128)) << "the price is not";

    QTest::mouseDClick(viewer.viewport(), Qt::LeftButton, {}, viewer.CellRect(8, 1).center());
    colour = text;
    viewer.CellTextColor(0, 8, colour);
    EXPECT_EQ(colour, QColor(128, 128, 128));
    // A set bit means the column is shown. With prices, the area is column 8 and its flag is bit
    // 8.
    EXPECT_FALSE(entry->TileFlags & (1u << 8)) << "the choice goes into the project's tile set";
    QTest::mouseDClick(viewer.viewport(), Qt::LeftButton, {}, viewer.CellRect(8, 1).center());
    colour = text;
    viewer.CellTextColor(0, 8, colour);
    EXPECT_EQ(colour, text);
    // The row number and the preview columns stay as they are drawn.
    colour = text;
    viewer.CellTextColor(0, 0, colour);
    EXPECT_EQ(colour, text);
}

TEST_F(ComputeWindow, NoPriceLayoutTogglesAreaAndCount) {
    TComputeViewer viewer;
    Lay(viewer);
    Show(viewer);
    // Area and count use bits 8 and 9 in this layout as well, though they stand in columns 3 and
    // 4, so a choice means the same in both layouts. A column without a flag gives -1.
    EXPECT_EQ(viewer.DisplayBitOfColumn(3), 8);
    EXPECT_EQ(viewer.DisplayBitOfColumn(4), 9);
    EXPECT_EQ(viewer.DisplayBitOfColumn(2), -1);
    // The tile was not entered in the set, so the toggle has to show from the row's own flags.
    QTest::mouseDClick(viewer.viewport(), Qt::LeftButton, {}, viewer.CellRect(4, 1).center());
    QColor colour = viewer.palette().color(QPalette::Text);
    viewer.CellTextColor(0, 4, colour);
    EXPECT_EQ(colour, QColor(128, 128, 128));
}

TEST_F(ComputeWindow, FormWithoutTilesAndItsSize) {
    scene::SetProjectScene(nullptr);
    TComputeForm form;
    EXPECT_EQ(form.windowTitle(), "Calculation on tiles");
    EXPECT_EQ(form.Viewer()->PreviewSize(), 64);
    EXPECT_FALSE(form.Compute());
    // There is no price list here, so not even a total row appears.
    EXPECT_EQ(form.Viewer()->ItemCount(), 0);
    // Sized to the grid's preferred size.
    EXPECT_EQ(form.size(), form.Viewer()->GetPreferredSize());
}

// A scene whose laid cells are a routine of the test.
struct TFakeScene final : scene::IScene {
    // Stands in for the scene's root object: it answers cmCompute by running Cells, which adds
    // pieces to the list in the parameters. The cast relies on cmCompute being sent with
    // TComputeParams.
    struct TRoot : foundation::TBaseObject {
        // Empty until a test sets it, which makes a scene without tiles.
        std::function<void(TComputeParams*)> Cells;
        void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
            if (code == foundation::cmCompute && Cells) Cells(static_cast<TComputeParams*>(params));
        }
    };
    TOwned<TRoot> Root{TBaseObject::New<TRoot>(nullptr)};
    void InvalidateShadow() override {}
    foundation::TBaseObject* SceneObject() override { return Root.get(); }
};

TEST_F(ComputeWindow, CalculationOfMaterialsShowsTheWindowOnlyWithTiles) {
    WithPrices();
    TFakeScene scene;
    scene::SetProjectScene(&scene);
    std::vector<std::pair<std::string, unsigned>> messages;
    auto message = [&](const std::string& text, unsigned flags) {
        messages.emplace_back(text, flags);
        return 1;
    };
    QWidget mainWindow;
    QPointer<TComputeForm> form;
    // The form is made and kept in the pointer even when there is nothing to show; it just stays
    // hidden, and the next call uses it again.
    EXPECT_FALSE(ShowCalculation(form, &mainWindow, message));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(std::string("There are no tiles in the project"), 64u));
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());

    scene.Root->Cells = [&](TComputeParams* params) {
        params->Handled = true;
        for (int i = 0; i < 3; ++i)
            AddVisiblePiece(ComputeInfoForTile(params->List, tile.get()), Piece(0.3, 0.3).get());
    };
    TComputeForm* made = form.data();
    EXPECT_TRUE(ShowCalculation(form, &mainWindow, message));
    EXPECT_EQ(form.data(), made) << "one window per project";
    EXPECT_TRUE(form->isVisible());
    // Still the one message from the empty run.
    EXPECT_EQ(messages.size(), 1u);
    ASSERT_EQ(form->Viewer()->ItemCount(), 2);
    EXPECT_EQ(form->Viewer()->CellText(0, 9), "3");
    // 3 tiles at 10 each.
    EXPECT_EQ(form->Viewer()->CellText(1, 11), "30,00");
    // Within the work area, less 10.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(form->frameGeometry().bottom(), work.bottom());
    // The scene is a local of this test and TearDown does not clear it, so it is taken out here
    // while it still exists.
    scene::SetProjectScene(nullptr);
}

// The window opens beside the main window, clear of its menu and tool bar and inside the screen;
// its corner button and Escape close it.
TEST_F(ComputeWindow, TheWindowOpensBesideItsOwnerAndClosesByItsButtonOrEscape) {
    WithPrices();
    TFakeScene scene;
    scene::SetProjectScene(&scene);
    scene.Root->Cells = [&](TComputeParams* params) {
        params->Handled = true;
        AddVisiblePiece(ComputeInfoForTile(params->List, tile.get()), Piece(0.3, 0.3).get());
    };
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* Name;
        QRect Owner;
        bool Right; // beside its right edge, else over its right part below the bars
    };
    // A 40 pixel wide owner at the left edge leaves room on its right; an owner filling the work
    // area leaves none, so the window has to lie over it.
    for (const Case& c : {Case{"narrow owner", QRect(work.left(), work.top(), 40, 300), true},
                          Case{"owner over the whole screen", work, false}}) {
        SCOPED_TRACE(c.Name);
        QMainWindow owner;
        owner.menuBar()->addMenu(QStringLiteral("File"));
        owner.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("A"));
        // The central widget's top edge marks where the menu and tool bar end, which is measured
        // below.
        owner.setCentralWidget(new QWidget);
        owner.setGeometry(c.Owner);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        QPointer<TComputeForm> form;
        ASSERT_TRUE(ShowCalculation(form, &owner, [](const std::string&, unsigned) { return 1; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
        // Read only once the window is exposed, because the frame's size is not reliable before
        // that.
        const QRect frame = form->frameGeometry();
        EXPECT_TRUE(work.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        const int below = owner.centralWidget()->mapToGlobal(QPoint(0, 0)).y();
        EXPECT_GE(frame.top(), below) << "clear of the menu and the tool bar";
        if (c.Right) {
            EXPECT_GT(frame.left(), owner.frameGeometry().right());
        }
        // Found by its object name, so renaming the button breaks this lookup.
        auto* close = form->findChild<QToolButton*>(QStringLiteral("ToolWindowClose"));
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isVisible());
        EXPECT_TRUE(form->rect().contains(close->geometry()));
        close->click();
        EXPECT_FALSE(form->isVisible());
        // Closing only hid the form: the pointer is still set, and the same window comes back.
        ASSERT_TRUE(ShowCalculation(form, &owner, [](const std::string&, unsigned) { return 1; }));
        EXPECT_EQ(form->frameGeometry().topLeft(), frame.topLeft()) << "shown again where it was";
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.data()));
        QTest::keyClick(form.data(), Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible());
        // Empties the QPointer, so the next case makes and places a new window.
        delete form.data();
    }
    scene::SetProjectScene(nullptr);
}

TEST_F(ComputeWindow, PopupExportsThroughTheSaveDialogAndKeepsTheFolder) {
    TempFolder temp;
    // The export folder is remembered relative to the program folder, so the test puts that folder
    // in a place of its own.
    platform::OverrideProgramFolder(temp.path);
    foundation::TSettings settings;
    settings.Open((temp.path / "conf.ini").string());
    std::string askedName, askedFolder;
    TComputeExportHooks hooks;
    // The caption goes in front of "calculation.htm" in the name offered, which comes out with a
    // single space.
    hooks.WindowCaption = [] { return std::string("Bath "); };
    hooks.Settings = &settings;
    hooks.SaveDialog = [&](const std::string& filter, const std::string& name, const std::string& title,
                           const std::string& folder, const std::string& ext) {
        EXPECT_EQ(filter, "Web pages (*.htm)|*.htm");
        EXPECT_EQ(title, "Exporting calculation results");
        EXPECT_EQ(ext, "htm");
        askedName = name;
        askedFolder = folder;
        // "Out" does not exist yet, so the export has to create it along with the page.
        return (temp.path / "Out" / "calc.htm").string();
    };
    SetComputeExportHooks(hooks);
    TComputeViewer viewer;
    Lay(viewer);
    Show(viewer);
    TComputePopup popup(&viewer);
    EXPECT_EQ(popup.ExportAction()->text(), "Export results to HTML...");
    EXPECT_TRUE(popup.ExportResults());
    EXPECT_EQ(askedName, "Bath calculation.htm");
    // With no folder remembered, the dialog starts in the program folder.
    EXPECT_EQ(fs::path(askedFolder), temp.path);
    EXPECT_TRUE(fs::exists(temp.path / "Out" / "calc.htm"));
    EXPECT_TRUE(fs::is_directory(temp.path / "Out" / "calc_files"));
    EXPECT_EQ(settings.ReadString("Compute", "ExportPath", ""), "Out");
    // Next time the dialog opens in that folder.
    platform::TScriptedAnswerer answers;
    {
        // Collects message boxes instead of showing them. The answerer is declared outside the
        // block, so its questions can still be read afterwards.
        platform::ScopedMessageBoxAnswerer scoped(answers);
        EXPECT_TRUE(popup.ExportResults());
        EXPECT_EQ(fs::path(askedFolder), temp.path / "Out");
        // Writing over the earlier page asks nothing.
        EXPECT_TRUE(answers.Questions().empty());
        // A page that cannot be written is said, and the last page stays.
        fs::remove_all(temp.path / "Out" / "calc_files");
        // A plain file with the folder's name keeps the picture folder from being made. The
        // temporary stream closes at the end of the statement, so the file is in place before the
        // export runs.
        std::ofstream(temp.path / "Out" / "calc_files") << "a file in the folder's place";
        const std::uintmax_t before = fs::file_size(temp.path / "Out" / "calc.htm");
        EXPECT_FALSE(popup.ExportResults());
        EXPECT_EQ(fs::file_size(temp.path / "Out" / "calc.htm"), before);
    }
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text.rfind("The page could not be written:\n", 0), 0u)
        << answers.Questions()[0].text;
    EXPECT_NE(answers.Questions()[0].text.find("calc.htm"), std::string::npos);
    // The hooks refer to this test's locals, so they are removed before those go out of scope.
    SetComputeExportHooks({});
    settings.Open("");
    platform::OverrideProgramFolder({});
}

} // namespace

TEST_F(ComputeWindow, ShownWindowHoldsTheWholeTable) {
    WithPrices();
    TFakeScene scene;
    scene::SetProjectScene(&scene);
    scene.Root->Cells = [&](TComputeParams* params) {
        params->Handled = true;
        // Seven pieces of one tile make a single row, and the total is the second.
        for (int i = 0; i < 7; ++i)
            AddVisiblePiece(ComputeInfoForTile(params->List, tile.get()), Piece(0.3, 0.3).get());
    };
    QWidget mainWindow;
    QPointer<TComputeForm> form;
    ASSERT_TRUE(ShowCalculation(form, &mainWindow, [](const std::string&, unsigned) { return 1; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
    TComputeViewer* viewer = form->Viewer();
    const QSize preferred = viewer->GetPreferredSize();
    // Two rows and every column fit: no scroll bar covers the last column or the total.
    EXPECT_GE(viewer->viewport()->width(), preferred.width());
    EXPECT_GE(viewer->viewport()->height(), preferred.height());
    EXPECT_FALSE(viewer->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(viewer->verticalScrollBar()->isVisible());
    scene::SetProjectScene(nullptr);
    // Deleted while mainWindow still exists.
    delete form.data();
}

TEST_F(ComputeWindow, TheHoverWindowGoesWhenTheContextMenuOpens) {
    WithPrices();
    TComputeViewer viewer;
    Lay(viewer);
    Show(viewer);
    // The row's enlargement under the mouse, as a move over the picture shows it.
    const QRect picture = viewer.CellRect(1, 1);
    // Called directly with a point in the picture, so the test does not depend on where the real
    // mouse is.
    viewer.UpdateHoverPreview(picture.center());
    TLargePreviewWindow* hover = PreviewWindowsList().PreviewWindowOfClass("");
    ASSERT_TRUE(hover->isVisible());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, picture.center(),
                           viewer.viewport()->mapToGlobal(picture.center()));
    // sendEvent delivers at once, so the hover window can be checked without waiting.
    QApplication::sendEvent(viewer.viewport(), &menu);
    EXPECT_FALSE(hover->isVisible());
}
