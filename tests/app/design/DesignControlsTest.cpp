// The design controls: the gap edit in millimetres and centimetres, the bounds of the offset edit,
// the tile-angle edit's command 24, the shared name counter, and the sample-design button that
// hands only a JPEG inside the catalogue root to the desktop.
#include "app/design/DesignControls.h"

#include "app/shell/Registration.h"
#include "app/shell/Units.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "ui/GridItems.h"

#include "foundation/TempFolder.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace app;

// The control keeps its value in metres and only the text and unit label follow the chosen unit.
// The same 0.002 reads as "2" in millimetres and as 0.2 in centimetres, and a refresh must leave
// the value itself unchanged.
TEST(DesignControls, TheGapFollowsTheUnitOfMeasure) {
    std::unique_ptr<TGapControl> gap(MakeDesignGapControl(nullptr));
    EXPECT_EQ(gap->text(), "2");
    EXPECT_EQ(gap->Units(), "mm");
    TUnits units;
    units.SetLengthUnit(0);
    RefreshGapControl(*gap, units);
    EXPECT_DOUBLE_EQ(gap->GetValue(), 0.002);
    EXPECT_EQ(gap->text(), "2");
    units.SetLengthUnit(1);
    RefreshGapControl(*gap, units);
    // The expected text comes from the program's own formatter with one decimal, so the check
    // compares like with like instead of fixing a decimal separator.
    EXPECT_EQ(gap->text().toStdString(), foundation::FormatFixed(0.2, 1));
    EXPECT_EQ(gap->Units().toStdString(), kLengthUnits[1].ShortName.Text(foundation::LanguageIndex()));
    EXPECT_DOUBLE_EQ(gap->GetValue(), 0.002);
    EXPECT_DOUBLE_EQ(gap->Step(1), 0.1);
    EXPECT_DOUBLE_EQ(gap->Step(2), 0.001);
}

// Typed text is taken as millimetres and read back in metres, clamped to one metre either way.
// "1000,5" and "-1200" pass the bounds and come back as 1.0 and -1.0, while "-999" lies just
// inside and keeps its value.
TEST(DesignControls, TheOffsetStaysWithinPlusMinus1000) {
    TOffsetControl offset;
    EXPECT_EQ(offset.objectName(), "OffsetValue");
    EXPECT_TRUE(offset.text().isEmpty());
    struct Case {
        const char* typed;
        double metres;
    } cases[] = {{"1000", 1.0}, {"1000,5", 1.0}, {"-1200", -1.0}, {"-999", -0.999}, {"5", 0.005}};
    for (const auto& c : cases) {
        offset.setText(c.typed);
        EXPECT_NEAR(offset.GetValue(), c.metres, 1e-12) << c.typed;
    }
    TUnits units;
    units.SetLengthUnit(1);
    offset.setText("5");
    // With the flag true the scale is 1.0 although the units are set to centimetres; with false it
    // is the unit's own factor, 0.01 metres to a centimetre.
    RefreshOffsetControl(offset, units, true);
    EXPECT_DOUBLE_EQ(offset.Scale(), 1.0);
    RefreshOffsetControl(offset, units, false);
    EXPECT_DOUBLE_EQ(offset.Scale(), 0.01);
    // An empty box must stay empty through a refresh: a rewrite from the numeric value would put a
    // number where nothing was typed.
    offset.setText("");
    RefreshOffsetControl(offset, units, false);
    EXPECT_TRUE(offset.text().isEmpty());
}

TEST(DesignControls, TheAngleSends24AndNamesCountOn) {
    std::vector<std::pair<std::uint8_t, int>> sent;
    catalogue::SetModuleCommandRoutine([&](std::uint8_t code, foundation::TCommandParamsBase* params) {
        // Commands that carry other parameters, or none, are recorded with -1, so a wrong
        // parameter type fails the value check below instead of being read as an angle.
        auto* angle = dynamic_cast<foundation::TSetTileAngleParams*>(params);
        sent.emplace_back(code, angle ? angle->Value : -1);
    });
    TTileAngleControl angle(nullptr, "Angle", "Deg", "0", "Angle", 1);
    angle.setText("30");
    angle.setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&angle, &enter);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().first, foundation::cmSetTileAngle);
    // The value sent with the command is the editing state, finished, and not the typed 30.
    EXPECT_EQ(sent.back().second, ui::csFinished);

    TCommandButton button(nullptr, foundation::cmSwitchRowDirection, "Switch", "");
    button.Click();
    EXPECT_EQ(sent.back().first, foundation::cmSwitchRowDirection);
    // The routine is global and its lambda refers to the local vector, so it must be cleared
    // before the test returns.
    catalogue::SetModuleCommandRoutine(nullptr);

    // The order of these declarations is the test: the classes draw on one counter, so if the
    // first button gets n, the panel gets n + 1 and the second button n + 2. Another named control
    // created in between would shift the numbers.
    TAlignedButton a;
    TFlatPanel p;
    TAlignedButton b;
    auto number = [](const QString& name, const char* prefix) {
        return name.mid(int(strlen(prefix))).toInt();
    };
    EXPECT_EQ(number(p.objectName(), "TFlatPanel"), number(a.objectName(), "TAlignedButton") + 1);
    EXPECT_EQ(number(b.objectName(), "TAlignedButton"), number(p.objectName(), "TFlatPanel") + 1);
}

TEST(DesignControls, TheSampleDesignOpensOnlyAJpegInsideTheCatalogue) {
    app::RegisterAllClasses();
    TempFolder temp;
    const fs::path root = temp.path / "Lib";
    const fs::path outside = temp.path / "outside";
    fs::create_directories(root / "Good");
    fs::create_directories(root / "Text");
    fs::create_directories(root / "Link");
    fs::create_directories(outside);
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(picture, 90);
    for (const fs::path& file : {root / "Good" / "preview.jpg", outside / "preview.jpg"})
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    std::ofstream(root / "Text" / "preview.jpg") << "#!/bin/sh\necho not a picture\n";
    // The link's target is a genuine JPEG, so the refusal of this folder can only come from where
    // the file really lies, not from its contents. The "Text" folder is the opposite case: inside
    // the root, but no picture.
    fs::create_symlink(outside / "preview.jpg", root / "Link" / "preview.jpg");

    const std::string previousRoot = ui::CatalogRoot();
    ui::SetCatalogRoot(root.string());
    std::vector<std::string> opened;
    ui::SetDesktopOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });
    TShowDesignButton button;
    EXPECT_FALSE(button.ShowDesign()); // no folder
    for (const char* folder : {"Text", "Link", "Good"}) {
        catalogue::TFolderItemHolder entry;
        entry.LoadFolderPreview((root / folder).string());
        button.SetFolder(&entry);
        // Each folder carries its "preview.jpg": the refusal is the opener's, not the button's.
        ASSERT_TRUE(entry.GetHasPreview()) << folder;
        EXPECT_FALSE(button.isHidden()) << folder;
        EXPECT_EQ(button.ShowDesign(), std::string(folder) == "Good") << folder;
        // The entry lives only for this pass of the loop, so the button is made to drop it first;
        // having no folder also hides the button.
        button.SetFolder(nullptr);
        EXPECT_TRUE(button.isHidden());
    }
    ASSERT_EQ(opened.size(), 1u);
    // Both sides are compared in resolved form, since the temporary folder may itself be reached
    // through a link.
    EXPECT_EQ(fs::path(opened[0]), fs::canonical(root / "Good" / "preview.jpg"));
    ui::SetDesktopOpener(nullptr);
    ui::SetCatalogRoot(previousRoot);
}

} // namespace

namespace {

TEST(DesignControls, ChoosingAFolderInTheBarShowsItAndStoresCatalogPath) {
    app::RegisterAllClasses();
    TempFolder temp;
    fs::create_directories(temp.path / "Floor" / "B+100+100");
    fs::create_directories(temp.path / "Floor" / "A+200+200");
    // The contents are no real picture: the list is built from the folder and file names, and the
    // tile's name is the part before the first plus sign.
    std::ofstream(temp.path / "Floor" / "B+100+100" / "a.qc3") << "jpeg";
    std::ofstream(temp.path / "Floor" / "A+200+200" / "a.qc3") << "jpeg";
    // Declared before the bar, which keeps a plain pointer to the settings, so they are destroyed
    // after it.
    foundation::TOwned<foundation::TSettings> settings(
        foundation::TBaseObject::New<foundation::TSettings>(nullptr));
    settings->Open((temp.path / "conf.ini").string());
    catalogue::TTileCatalogBoxWithGroups box;
    TTileNavibar bar;
    bar.Box = &box;
    bar.Settings = settings.get();
    bar.SetRoot(foundation::ToBackslashPath(temp.path.string()));
    bar.SetPath(foundation::ToBackslashPath((temp.path / "Floor").string()));
    // The path is stored relative to the root. The default "?" tells a missing key from an empty
    // one, which matters below, where the root itself is stored as an empty string.
    EXPECT_EQ(settings->ReadString("ModDesign", "CatalogPath", "?"), "Floor");
    ASSERT_EQ(box.Tiles()->Count, 2);
    EXPECT_EQ(box.Tiles()->Tile(0)->TileName, "A"); // sorted
    // Backspace in the box goes back to the root, which the bar selects and stores.
    box.FolderBar = &bar;
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&box, &back);
    EXPECT_EQ(settings->ReadString("ModDesign", "CatalogPath", "?"), "");
    EXPECT_EQ(box.Tiles()->Count, 0);
}

TEST(DesignControls, TheOrientationControlSitsBesideItsNeighbourAndReportsNewOrientations) {
    QWidget parent;
    QWidget first(&parent);
    first.setGeometry(0, 0, 50, 20);
    TOrientationControl control(&parent);
    // The control places itself by its sibling: the neighbour ends at x = 50 and a gap of 6 gives
    // 56, at the same top.
    EXPECT_EQ(control.geometry(), QRect(56, 0, 97, 95));
    std::vector<int> changes;
    control.OnOrientationChanged = [&](TOrientationControl*, int k) { changes.push_back(k); };
    control.SetOrientation(3);
    // Setting the orientation it already has must not be reported, hence two changes from three
    // calls.
    control.SetOrientation(3);
    control.SetOrientation(0);
    EXPECT_EQ(changes, (std::vector<int>{3, 0}));
    // Without a tile the image starts no drag.
    int drags = 0;
    control.OnStartTileDrag = [&](TOrientationControl*) { return ++drags > 0; };
    // A drag needs both events: the press with the left button, then a move that names no button
    // of its own but has the left one still held, as Qt reports it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(9, 9), QPointF(9, 9), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(control.Image(), &press);
    QApplication::sendEvent(control.Image(), &move);
    EXPECT_EQ(drags, 0);

    // With a tile: command 0 first (it closes the drag options), then the drag.
    app::RegisterAllClasses();
    foundation::TOwned<catalogue::TTileLib> lib(
        foundation::TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
    foundation::TOwned<catalogue::TTileInfo> tile(
        foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
    tile->Width = tile->Height = 100;
    catalogue::TTilePattern* pattern = nullptr;
    ASSERT_TRUE(lib->AddTile(tile.get(), pattern));
    control.SetTile(pattern);
    std::vector<std::uint8_t> codes;
    catalogue::SetModuleCommandRoutine(
        [&](std::uint8_t code, foundation::TCommandParamsBase*) { codes.push_back(code); });
    control.OnStartTileDrag = [&](TOrientationControl*) {
        // Checked inside the callback because the order matters: by the time the drag starts, the
        // command must already have been sent, and sent once.
        EXPECT_EQ(codes, std::vector<std::uint8_t>{0});
        return ++drags > 0;
    };
    QApplication::sendEvent(control.Image(), &press);
    QApplication::sendEvent(control.Image(), &move);
    EXPECT_EQ(drags, 1);
    catalogue::SetModuleCommandRoutine(nullptr);
    // The control is declared before the library and so outlives it; the pattern is dropped here,
    // before the library goes.
    control.SetTile(nullptr);
}

} // namespace

namespace {

// The folder bar frees its items when it reloads the folder list; a click on the sample-design
// button after that finds no entry and opens nothing, and the next folder chosen serves again.
TEST(DesignControls, TheSampleDesignButtonForgetsTheFolderEntryTheBarFreedOnAReload) {
    app::RegisterAllClasses();
    TempFolder temp;
    const fs::path base = temp.path;
    fs::create_directories(base / "Lib" / "Good");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    const std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(picture, 90);
    std::ofstream(base / "Lib" / "Good" / "preview.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    foundation::TOwned<foundation::TVirtualFS> source(
        foundation::TBaseObject::New<foundation::TVirtualFS>(nullptr));
    foundation::TVirtualDirectory* lib =
        source->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Lib");
    ASSERT_NE(lib, nullptr);
    ASSERT_NE(lib->GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>("Good"), nullptr);
    // The bar walks the virtual folders, while previews are real files. The hook joins the two:
    // "Lib\Good" becomes the folder Lib/Good under the temporary one.
    ui::SetCatalogLocalPathHook([&](foundation::TVirtualDirectory&, const std::string& directory) {
        std::string relative = directory;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return (base / relative).string();
    });
    const std::string previousRoot = ui::CatalogRoot();
    ui::SetCatalogRoot((base / "Lib").string());
    std::vector<std::string> opened;
    ui::SetDesktopOpener([&](const std::string& path) {
        opened.push_back(path);
        return true;
    });

    {
        // The bar points to the box and the button, so it is declared after them and destroyed
        // first. The block also ends all three before the hooks are reset and the virtual folders
        // are freed.
        catalogue::TTileCatalogBoxWithGroups box;
        TShowDesignButton button;
        TTileNavibar bar;
        bar.Box = &box;
        bar.ShowDesign = &button;
        bar.CatalogSource = source.get();
        bar.SetRoot("Lib");
        bar.SetPath("Lib\\Good");
        ASSERT_NE(button.Folder(), nullptr) << "the chosen folder's entry";
        ASSERT_TRUE(button.Folder()->GetHasPreview());
        EXPECT_FALSE(button.isHidden());

        // The list reloaded: every item of the bar, and the entry with it, freed.
        bar.SetRoot("Lib");
        // The pointer must be cleared, not just unused: the click that follows would otherwise
        // read a freed entry.
        EXPECT_EQ(button.Folder(), nullptr);
        button.OnClick();
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(button.isHidden());

        // Chosen again: the new entry is served.
        bar.SetPath("Lib\\Good");
        ASSERT_NE(button.Folder(), nullptr);
        EXPECT_FALSE(button.isHidden());
        button.OnClick();
        // A count of one also confirms that the click made without an entry added nothing.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(fs::path(opened[0]), fs::canonical(base / "Lib" / "Good" / "preview.jpg"));

        // The update button watches its entry the same way.
        TManualUpdateButton update;
        // This button is never attached to the bar, so its pointer can only become null by
        // following the entry's own destruction.
        update.SetFolder(button.Folder());
        EXPECT_EQ(update.Folder(), button.Folder());
        bar.SetRoot("Lib");
        EXPECT_EQ(update.Folder(), nullptr);
        bar.ShowDesign = nullptr;
    }
    // The opener, the root and the path hook are global, and the two lambdas refer to locals of
    // this test, so all three are put back before it returns.
    ui::SetDesktopOpener(nullptr);
    ui::SetCatalogRoot(previousRoot);
    ui::SetCatalogLocalPathHook(nullptr);
}

} // namespace
