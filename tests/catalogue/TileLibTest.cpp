// The tile catalogue: folder names, tile folders on disk and in the virtual directory, ".qc3"
// catalogues in both directions, previews and the tile's own queries.
#include "catalogue/TileLib.h"
#include "CatalogueTestSupport.h"
#include "foundation/StrUtils.h"
#include "foundation/VirtualFS.h"
#include "geometry/Contours.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using catalogue::TTileInfo;
using catalogue::TTilesList;

fs::path TilesData() {
    return cattest::DataFile("tiles");
}

struct TileListFixture : ::testing::Test {
    foundation::TOwned<TTilesList> list;
    void SetUp() override {
        catalogue::RegisterCatalogueClasses();
        list.reset(foundation::TBaseObject::New<TTilesList>(nullptr));
    }
    // The list mixes tiles and folder items, and Tile(i) is null for a folder, hence the check
    // before the name is read. The first match wins; an empty name finds a tile that has none.
    TTileInfo* FindTile(const std::string& name) {
        for (int i = 0; i < list->Count; ++i)
            if (TTileInfo* t = list->Tile(i); t && t->TileName == name) return t;
        return nullptr;
    }
    int TileCount() {
        int n = 0;
        for (int i = 0; i < list->Count; ++i)
            if (list->Tile(i)) ++n;
        return n;
    }
    // Folder items are recognised by their class through Item(i), because Tile(i) gives null for
    // them.
    int FolderCount() {
        int n = 0;
        for (int i = 0; i < list->Count; ++i)
            if (dynamic_cast<catalogue::TFolderInfo*>(list->Item(i))) ++n;
        return n;
    }
};

// One folder name and the parts expected from it. For a name that is no tile folder only the first
// two fields are filled in and the strings stay null.
struct NameCase {
    const char* name;
    bool tileFolder;
    const char* code;
    const char* variant;
    const char* tileName;
    double width, height;
    int mnumber;
};

TEST(TileFolderNames, GrammarTable) {
    // A tile folder needs two plus signs after the name, so "Stone+300" is refused while
    // "Stone+300+" and "Stone++600" pass with the missing size read as 0. The first row splits
    // into the code "12-345", the variant "white", the name "Stone", 300 by 600 and the number 2.
    const NameCase cases[] = {
        {"12-345 (white)#Stone+300+600+M2", true, "12-345", "white", "Stone", 300, 600, 2},
        {"Stone+300", false},
        {"ABC#+200+200", true, "ABC", "", "", 200, 200, 0},
        {"Decor+200+200", true, "", "", "Decor", 200, 200, 0},
        {"Stone+300+", true, "", "", "Stone", 300, 0, 0},
        {"Stone++600", true, "", "", "Stone", 0, 600, 0},
        {"Stone+29.5+29.5", true, "", "", "Stone", 29.5, 29.5, 0},
        {"Stone+29,5+29,5", true, "", "", "Stone", 29.5, 29.5, 0},
        {"Stone+abc+1e2", true, "", "", "Stone", 0, 100, 0},
        {" X1 (red#Stone+1+2", true, "X1", "", "Stone", 1, 2, 0},
        {"X1 )(red)#Stone+1+2", true, "X1 )", "", "Stone", 1, 2, 0},
        {" raw #Stone+1+2", true, " raw ", "", "Stone", 1, 2, 0},
        {"A#B#C+1+2+M5+m7+Mx+M", true, "A", "", "B#C", 1, 2, 0},
        {"A#B+1+2+M5+m7", true, "A", "", "B", 1, 2, 7},
        {"A#B+1+2+M5+q9", true, "A", "", "B", 1, 2, 5},
    };
    // The whole table runs under both decimal separators, because "29.5" and "29,5" have to read
    // as the same size whatever the setting is. The scoped object puts the previous separator back
    // after each round.
    for (char separator : {'.', ','}) {
        foundation::ScopedDecimalSeparator scoped(separator);
        for (const NameCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with separator " + separator);
            EXPECT_EQ(catalogue::IsTileFolderName(c.name), c.tileFolder);
            // A refused row has null for its expected strings, and comparing a std::string with a
            // null pointer is undefined, so the row has to end here.
            if (!c.tileFolder) continue;
            catalogue::TTileFolderName n = catalogue::ParseTileFolderName(c.name);
            // The code is what stands before the first "#", so "A#B#C" gives "A" and leaves "B#C"
            // as the name. The space before a bracket is cut ("X1 (red" gives "X1"), but without a
            // bracket the code keeps its spaces, as " raw " shows.
            EXPECT_EQ(n.Code, c.code);
            // The variant needs a closed pair of brackets in the right order. "(red" without its
            // end gives none, and neither does ")(red)", where the first closing bracket comes
            // before the opening one.
            EXPECT_EQ(n.Variant, c.variant);
            EXPECT_EQ(n.Name, c.tileName);
            // A size that is no number counts as 0 and does not spoil the rest: "+abc+1e2" gives 0
            // by 100.
            EXPECT_EQ(n.Width, c.width);
            EXPECT_EQ(n.Height, c.height);
            // The last field that starts with M or m decides: "M5+m7" gives 7. One without a
            // number resets it, so "M5+m7+Mx+M" ends at 0, while a field with another letter is
            // passed over and "M5+q9" stays at 5.
            EXPECT_EQ(n.MNumber, c.mnumber);
        }
    }
}

TEST(TileFolderNames, CollectionsAndExtensions) {
    // Quotation marks are dropped, the first letter becomes a capital and the rest small. This has
    // to work for Cyrillic letters too, which take more than one byte each in UTF-8.
    EXPECT_EQ(catalogue::CollectionFromFolderName("\"ВЕСНА\" new"), "Весна new");
    EXPECT_EQ(catalogue::CollectionFromFolderName("demo"), "Demo");
    // The extension has to be the last one, complete and preceded by a dot; the case of its
    // letters does not matter.
    EXPECT_TRUE(catalogue::IsTileFileName("a.qc3"));
    EXPECT_TRUE(catalogue::IsTileFileName("UPPER.QC3"));
    EXPECT_FALSE(catalogue::IsTileFileName("a.jpg"));
    EXPECT_FALSE(catalogue::IsTileFileName("a.qc"));
    EXPECT_FALSE(catalogue::IsTileFileName("a.c3"));
    EXPECT_FALSE(catalogue::IsTileFileName("qc3"));
    EXPECT_FALSE(catalogue::IsTileFileName("a.qc3.jpg"));
}

TEST_F(TileListFixture, TileFolderPicturesMapsOutlineAndRelief) {
    // The closing slash must not hide the folder's name: the code, variant, name and sizes checked
    // below are all read from it.
    list->ScanFolder(TilesData() / "12-345 (white)#Stone+300+600+M2/", false);
    ASSERT_EQ(list->Count, 1);
    TTileInfo* tile = list->Tile(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->Code, "12-345");
    EXPECT_EQ(tile->Variant, "white");
    EXPECT_EQ(tile->TileName, "Stone");
    // The collection comes from the folder above, "tiles", with its first letter raised.
    EXPECT_EQ(tile->Collection, "Tiles");
    EXPECT_EQ(tile->MNumber, 2);
    EXPECT_EQ(tile->Width, 300);
    EXPECT_EQ(tile->Height, 600);
    EXPECT_EQ(tile->TileFlags, 776u);
    EXPECT_EQ(tile->GetDisplayName(), "Stone");
    EXPECT_EQ(tile->GetCaptionIn(1), "Stone");

    ASSERT_EQ(tile->Images->Count, 3);
    // Pictures are taken in descending order of their names, so c comes first. Their IDs still
    // count from a downwards: a is -2, b is -3 and c is -4.
    const char* order[] = {"c.qc3", "b.qc3", "a.qc3"};
    const std::int32_t ids[] = {-4, -3, -2};
    // A normal map's ID is its picture's ID less 256: -4 gives -260, -3 gives -259 and -2 gives
    // -258.
    const std::int32_t mapIds[] = {-260, -259, -258};
    // Picture b has no normal map, yet its place is kept with an empty file name. Both lists thus
    // stay in step and one index serves for both.
    const char* maps[] = {"c.nm", "", "a.nm"};
    ASSERT_NE(tile->NormalMaps, nullptr);
    ASSERT_EQ(tile->NormalMaps->Count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fs::path(tile->Images->Item(i)->FileName).filename(), order[i]);
        EXPECT_EQ(static_cast<std::int32_t>(tile->Images->Item(i)->ID), ids[i]);
        EXPECT_EQ(static_cast<std::int32_t>(tile->NormalMaps->Item(i)->ID), mapIds[i]);
        EXPECT_EQ(fs::path(tile->NormalMaps->Item(i)->FileName).filename().string(), maps[i]);
    }
    // "<name without extension>.nm" is missing ("12-345 (white)#Stone+300+600+M2" has none), so the
    // first piece's map is taken.
    ASSERT_NE(tile->ReliefMap, nullptr);
    // The piece is the part of the folder's name before the first "+", and its map lies beside the
    // folder.
    EXPECT_EQ(fs::path(tile->ReliefMap->FileName).filename(), "12-345 (white)#Stone.nm");
    EXPECT_TRUE(tile->HasBumpSource());

    // The outline beside the folder (a diamond, CR LF lines) replaces the rectangle.
    ASSERT_TRUE(tile->HasContours());
    geometry::TContours* outline = tile->TileContours();
    ASSERT_EQ(outline->Count, 1);
    // The sign of the area depends on the direction of the outline, so it is removed. The diamond
    // covers half of its box, 0.3 * 0.6 / 2 = 0.09 square metres; the plain rectangle would give
    // 0.18.
    EXPECT_NEAR(std::fabs(outline->ContoursTotalArea()), 0.3 * 0.6 / 2, 1e-9);
    EXPECT_TRUE(tile->HasPreviewSource());
    // The description gives the size in metres, although Width and Height hold millimetres.
    EXPECT_EQ(tile->GetDescription(), "12-345\r\nStone (0.3 x 0.6)");
}

TEST_F(TileListFixture, SizesWithEitherSeparatorAndReliefNameOfDottedFolder) {
    for (char separator : {'.', ','}) {
        foundation::ScopedDecimalSeparator scoped(separator);
        // One list serves both rounds, so it is emptied to keep the count at one and the new tile
        // at index 0.
        list->Clear();
        list->ScanFolder(TilesData() / "Stone+29.5+29.5", false);
        ASSERT_EQ(list->Count, 1);
        EXPECT_EQ(list->Tile(0)->Width, 29.5);
        EXPECT_EQ(list->Tile(0)->Height, 29.5);
        // Neither "Stone+29.5+29.nm" nor "Stone.nm" exists: no relief map, and no outline either.
        EXPECT_EQ(list->Tile(0)->ReliefMap, nullptr);
        EXPECT_FALSE(list->Tile(0)->HasContours());
        // A tile without an outline still returns a contour, the rectangle of its size: 29.5 mm
        // squared is 0.0295 * 0.0295 square metres.
        geometry::TContours* rect = list->Tile(0)->TileContours();
        EXPECT_NEAR(std::fabs(rect->ContoursTotalArea()), 0.0295 * 0.0295, 1e-12);
    }
}

TEST_F(TileListFixture, NonRecursiveDiskScanAddsTilesAndCataloguesButNoFolderItems) {
    list->ScanFolder(TilesData(), false);
    // No virtual directory is set on this list, and folder items come from there.
    EXPECT_EQ(FolderCount(), 0);
    // Folders: the stone, Stone+29.5, ABC#, Decor; catalogue.qc3 brings three; photo.jpg,
    // Stone+300, Empty+100+100 (no picture), !Marked and Upper bring nothing.
    EXPECT_EQ(TileCount(), 7);
    ASSERT_NE(FindTile("Decor"), nullptr);
    EXPECT_EQ(FindTile("Decor")->Images->Count, 1); // photo.jpg inside is no picture
    // The folder "ABC#+200+200" has a code but no name, so its tile is found under the empty name.
    ASSERT_NE(FindTile(""), nullptr);
    EXPECT_EQ(FindTile("")->Code, "ABC");
    EXPECT_EQ(FindTile("Inner"), nullptr);
    EXPECT_EQ(FindTile("Upper"), nullptr);
    EXPECT_EQ(list->CatalogueFlag, 1);
}

TEST_F(TileListFixture, RecursiveDiskScanEntersFoldersAndReadsUpperCaseExtension) {
    list->ScanFolder(TilesData(), true);
    EXPECT_EQ(FolderCount(), 0);
    // The seven of the plain scan, and "Inner" and "Upper" from the folders that are now entered.
    EXPECT_EQ(TileCount(), 9);
    ASSERT_NE(FindTile("Inner"), nullptr);
    // The folder is "!Marked". The first character is the one raised to a capital, which changes
    // nothing for "!", and the letters after it become small.
    EXPECT_EQ(FindTile("Inner")->Collection, "!marked");
    ASSERT_NE(FindTile("Upper"), nullptr);
    EXPECT_EQ(FindTile("Upper")->Collection, "Upper"); // from the folder of the ".QC3"
}

TEST_F(TileListFixture, RecursiveScanFollowsNoSymbolicLink) {
    cattest::TempFolder temp;
    fs::create_directories(temp.path / "real");
    // Both links lie inside a real folder, so the scan does reach them. The first leads to a
    // folder full of tiles; the second has a name that reads as a tile folder and leads to one
    // with a picture. Following either would add something to the list.
    fs::create_directory_symlink(TilesData(), temp.path / "real" / "linked");
    fs::create_directory_symlink(TilesData() / "Decor+200+200", temp.path / "real" / "Linked+1+1");
    list->ScanFolder(temp.path, true);
    EXPECT_EQ(list->Count, 0);
}

TEST_F(TileListFixture, VirtualDirectoryScanAddsFolderItems) {
    foundation::TOwned<foundation::TVirtualDirectory> root(
        foundation::TBaseObject::New<foundation::TVirtualDirectory>(nullptr));
    auto* subs = root->GetSubdirectories();
    for (const char* name : {"!Marked", "Stone+300", "Decor+200+200", "Upper"})
        subs->AddDirectory<foundation::TVirtualDirectory>(name);
    foundation::TVirtualFile* file = nullptr;
    // The virtual file is left empty, and still catalogue.qc3 brings its three tiles: the virtual
    // directory supplies the names, and the bytes are read below VFSLocalRoot.
    root->AddFile("catalogue.qc3", foundation::ClassOf<foundation::TMemoryFile>(), file);
    list->VFSDirectory = root.get();
    list->VFSLocalRoot = TilesData();

    list->ScanFolder(TilesData(), false);
    // catalogue.qc3 (3 tiles), Decor (a tile), and the folder items "!Marked", "Stone+300", "Upper".
    EXPECT_EQ(TileCount(), 4);
    ASSERT_EQ(FolderCount(), 3);
    catalogue::TFolderInfo* marked = nullptr;
    for (int i = 0; i < list->Count; ++i)
        if (auto* f = dynamic_cast<catalogue::TFolderInfo*>(list->Item(i)); f && f->HintText == "!Marked")
            marked = f;
    ASSERT_NE(marked, nullptr);
    // The leading "!" sets the mark and is cut from the name that is shown, while HintText keeps
    // the folder's real name so that it can still be found.
    EXPECT_TRUE(marked->Marked);
    EXPECT_EQ(marked->FolderName, "Marked");
    EXPECT_EQ(marked->GetCaptionIn(0), "Marked");
    EXPECT_TRUE(marked->HasOwnPreview);

    list->Clear();
    // A recursive scan enters the folders instead of listing them, so no folder items appear
    // although the virtual directory is still set.
    list->ScanFolder(TilesData(), true);
    EXPECT_EQ(FolderCount(), 0);
}

TEST_F(TileListFixture, CatalogueFileFlagsKindsNormalMapsAndSortOrder) {
    list->LoadFile(TilesData(), "catalogue.qc3");
    ASSERT_EQ(list->Count, 3);
    EXPECT_EQ(list->CatalogueFlag, 1);
    TTileInfo* glaze = FindTile("Glaze");
    TTileInfo* matt = FindTile("Matt");
    TTileInfo* plain = FindTile("Plain");
    ASSERT_TRUE(glaze && matt && plain);
    // Glaze and Matt show the two cases in which the flags are replaced on reading, the kind 27
    // and the value 0. Plain falls under neither and keeps its own.
    EXPECT_EQ(glaze->TileFlags, 776u); // kind 27
    EXPECT_EQ(matt->TileFlags, 776u);  // flags 0
    EXPECT_EQ(plain->TileFlags, 520u);
    EXPECT_EQ(glaze->Kind, 27u);
    EXPECT_EQ(glaze->Code, "K-27");
    // Plain has no code to show, so its name takes the place.
    EXPECT_EQ(plain->GetCodeOrName(), "Plain");
    EXPECT_EQ(glaze->Collection, "Tiles"); // from the folder
    EXPECT_EQ(glaze->GetCaptionIn(0), "Glaze");
    ASSERT_NE(glaze->NormalMaps, nullptr);
    EXPECT_EQ(glaze->NormalMaps->Count, 1);
    EXPECT_GT(glaze->NormalMaps->Item(0)->GetStream()->Size(), 0);
    // A picture that is not null shows that the bytes in the catalogue were found and decoded.
    EXPECT_FALSE(catalogue::LoadTilePicture(glaze->Images->Item(0)).isNull());
    // The order is not that of the names, which would put Glaze first.
    list->Sort();
    EXPECT_EQ(list->Tile(0)->TileName, "Matt");
    EXPECT_EQ(list->Tile(1)->TileName, "Plain");
    EXPECT_EQ(list->Tile(2)->TileName, "Glaze");
}

TEST_F(TileListFixture, CatalogueRoundTripKeepsEveryField) {
    list->LoadFile(TilesData(), "catalogue.qc3");
    list->ScanFolder(TilesData() / "12-345 (white)#Stone+300+600+M2", false);
    ASSERT_EQ(list->Count, 4);
    // A value other than the 1 that catalogue.qc3 brings, so that reading back 7 proves the flag
    // was written.
    list->CatalogueFlag = 7;
    foundation::TMemoryStream stream;
    catalogue::SaveCatalogueStream(list.get(), stream);

    foundation::TOwned<TTilesList> back(foundation::TBaseObject::New<TTilesList>(nullptr));
    // Writing leaves the stream at its end, so it has to be rewound before it is read.
    stream.SetPosition(0);
    back->LoadCatalogueStream(stream);
    ASSERT_EQ(back->Count, 4);
    EXPECT_EQ(back->CatalogueFlag, 7);
    for (int i = 0; i < 4; ++i) {
        TTileInfo* a = list->Tile(i);
        TTileInfo* b = back->Tile(i);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->IsSameTile(b));
        EXPECT_EQ(a->Kind, b->Kind);
        EXPECT_EQ(a->Collection, b->Collection);
        EXPECT_EQ(a->MNumber, b->MNumber);
        EXPECT_EQ(a->TileFlags, b->TileFlags);
        // An ASSERT, because the comparison below reaches into the first picture of both tiles.
        ASSERT_EQ(a->Images->Count, b->Images->Count);
        // Pictures travel with their bytes.
        EXPECT_EQ(b->Images->Item(0)->GetStream()->Bytes(), [&] {
            a->Images->Item(0)->EnsureData();
            return a->Images->Item(0)->GetStream()->Bytes();
        }());
    }
    // The stone was added after the three tiles of the catalogue file, so it is the fourth. It is
    // the one with a variant, an outline and a relief map to lose.
    TTileInfo* stone = back->Tile(3);
    EXPECT_EQ(stone->Variant, "white");
    EXPECT_TRUE(stone->HasContours());
    // Again the 0.09 of the diamond: the outline itself was saved, and the tile did not fall back
    // to its rectangle of 0.18.
    EXPECT_NEAR(std::fabs(stone->TileContours()->ContoursTotalArea()), 0.09, 1e-9);
    ASSERT_NE(stone->ReliefMap, nullptr);
    EXPECT_TRUE(stone->ReliefMap->HasData());
}

// The display flags come back as they were written, but for flags 0 and the tiles of kind 27: a
// tile's own kind (0 for every tile the program makes) keeps them too.
TEST_F(TileListFixture, DisplayFlagsReadBackAsWrittenButForFlags0AndKind27) {
    // Read is 776 where Flags is 0 or Kind is 27, and equals Flags otherwise. {5, 520} comes back
    // as 520, for instance, while {27, 520} comes back as 776.
    struct {
        std::uint32_t Kind, Flags, Read;
    } const cases[] = {{0, 520, 520}, {5, 520, 520}, {0, 0, 776}, {5, 0, 776}, {27, 520, 776}};
    for (const auto& c : cases) {
        auto* tile = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
        tile->Kind = c.Kind;
        tile->TileFlags = c.Flags;
        // The count already includes the new tile, so the names run from "Tile 1" to "Tile 5" and
        // no two are alike.
        tile->TileName = "Tile " + std::to_string(list->Count);
    }
    foundation::TMemoryStream stream;
    catalogue::SaveCatalogueStream(list.get(), stream);
    foundation::TOwned<TTilesList> back(foundation::TBaseObject::New<TTilesList>(nullptr));
    stream.SetPosition(0);
    back->LoadCatalogueStream(stream);
    ASSERT_EQ(back->Count, static_cast<int>(std::size(cases)));
    for (int i = 0; i < back->Count; ++i)
        EXPECT_EQ(back->Tile(i)->TileFlags, cases[i].Read)
            << "kind " << cases[i].Kind << ", flags " << cases[i].Flags;
}

TEST_F(TileListFixture, DamagedCatalogueAddsNothingAndReleasesTheLock) {
    std::string bytes = cattest::ReadFile(TilesData() / "catalogue.qc3");
    // The extra text moves the real start of the catalogue away from where it is looked for. Such
    // a stream is refused quietly, without an exception.
    foundation::TMemoryStream wrongMagic = cattest::StreamOf("nonsense" + bytes);
    list->LoadCatalogueStream(wrongMagic);
    EXPECT_EQ(list->Count, 0);
    // One cut falls in the middle and one just 5 bytes before the end, so that reading breaks off
    // both early and after nearly everything has been read.
    for (std::size_t cut : {bytes.size() / 2, bytes.size() - 5}) {
        foundation::TMemoryStream s = cattest::StreamOf(bytes.substr(0, cut));
        // Throwing and returning quietly are both accepted for a cut stream; what counts is the
        // state the list is left in.
        try {
            list->LoadCatalogueStream(s);
        } catch (const std::exception&) {}
    }
    // The list still takes changes: its update lock was released.
    list->ScanFolder(TilesData() / "Decor+200+200", false);
    EXPECT_NE(FindTile("Decor"), nullptr);
}

TEST_F(TileListFixture, PreviewOfFivePicturesDrawsACascadeOfThree) {
    cattest::TempFolder temp;
    fs::path folder = temp.path / "Five+100+100";
    fs::create_directories(folder);
    // The colours go with the names below, from a in red to e in cyan, so that a pixel tells which
    // picture was drawn there.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    const char* names[] = {"a.qc3", "b.qc3", "c.qc3", "d.qc3", "e.qc3"};
    for (int i = 0; i < 5; ++i) {
        QImage image(16, 16, QImage::Format_RGB888);
        image.fill(colours[i]);
        // Pictures in a tile folder carry the extension ".qc3", but the bytes inside are those of
        // an ordinary image.
        std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(image, 100);
        cattest::WriteFile(folder / names[i], std::string(jpeg.begin(), jpeg.end()));
    }
    list->ScanFolder(folder, false);
    ASSERT_EQ(list->Count, 1);
    TTileInfo* tile = list->Tile(0);
    ASSERT_EQ(tile->Images->Count, 5); // e, d, c, b, a
    const int size = 64;
    QImage canvas(size, size, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The painter lives in a block of its own, so that it has finished with the canvas before
        // the pixels are read.
        QPainter painter(&canvas);
        tile->DrawPreview(painter, size);
    }
    // JPEG does not keep colours exactly, so each channel may be off by up to 39.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    // Three pictures of 56 pixels at 0, 4 and 8: the first (e) only shows at the top left, the
    // third (c) covers the bottom right; nothing lies beyond the 8-pixel shift.
    EXPECT_TRUE(near(canvas.pixelColor(1, 1), Qt::cyan));
    // The second picture (d) starts at 4 and lies over the first, while the third starts only at
    // 8, so yellow shows here.
    EXPECT_TRUE(near(canvas.pixelColor(5, 5), Qt::yellow));
    EXPECT_TRUE(near(canvas.pixelColor(60, 60), Qt::blue));
    EXPECT_TRUE(near(canvas.pixelColor(9, 9), Qt::blue));
    // The second picture runs from 4 to 60, so row 62 is below it, and the third starts at column
    // 8, right of column 6. Nothing covers the pixel.
    EXPECT_TRUE(near(canvas.pixelColor(6, 62), Qt::white));
}

TEST_F(TileListFixture, SingleTallPictureIsFittedAndCentred) {
    list->ScanFolder(TilesData() / "12-345 (white)#Stone+300+600+M2", false);
    TTileInfo* tile = list->Tile(0);
    // Taking the pictures away from the front leaves the last one, a. A single picture is fitted
    // to the tile's proportions instead of being drawn as a cascade.
    while (tile->Images->Count > 1)
        tile->Images->Delete(0);
    QImage canvas(60, 60, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        tile->DrawPreview(painter, 60);
    }
    // 300 x 600: 30 pixels wide, centred; the last picture left is "a" (red).
    EXPECT_EQ(canvas.pixelColor(5, 30), QColor(Qt::white));
    EXPECT_GT(canvas.pixelColor(30, 30).red(), 200);
    EXPECT_LT(canvas.pixelColor(30, 30).green(), 60);
    EXPECT_EQ(canvas.pixelColor(55, 30), QColor(Qt::white));
}

TEST_F(TileListFixture, TileImageDrawsIntoTheTileBoxUnderTheMatrix) {
    list->ScanFolder(TilesData() / "12-345 (white)#Stone+300+600+M2", false);
    QImage canvas(60, 60, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The tile box is centred on the origin: x runs from -0.15 to 0.15 and y from -0.3 to 0.3
        // metres. Times 100 and moved by 30 this gives 15 to 45 and 0 to 60, so columns 10 and 50
        // must stay white.
        QPainter painter(&canvas);
        // 100 pixels a metre, the origin at (30, 30): the box runs from (15, 0) to (45, 60).
        list->Tile(0)->DrawTileImage(painter, QTransform(100, 0, 0, 100, 30, 30));
    }
    EXPECT_GT(canvas.pixelColor(30, 30).blue(), 200); // the first picture is c
    EXPECT_EQ(canvas.pixelColor(10, 30), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(50, 30), QColor(Qt::white));
}

// The tile drawn often (a pattern's preview, a panel's table) leaves the painter as it found it,
// and a picture whose bytes change draws its new bytes, in the same resource or another.
TEST_F(TileListFixture, TileImageFollowsItsBytesAndLeavesThePainterAsFound) {
    list->ScanFolder(TilesData() / "12-345 (white)#Stone+300+600+M2", false);
    TTileInfo* tile = list->Tile(0);
    ASSERT_NE(tile, nullptr);
    // The centre of the tile box drawn at 100 pixels a metre about (30, 30), the painter already
    // moved by (2, 3), without smoothing.
    auto centreAfterDrawing = [](TTileInfo* drawn) {
        QImage canvas(64, 64, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        const QTransform moved = QTransform::fromTranslate(2, 3);
        painter.setTransform(moved);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The matrix comes on top of the transform the painter already has: 28 + 2 and 27 + 3 put
        // the origin at (30, 30), the pixel read at the end. A drawing that replaced the painter's
        // transform would miss by that shift.
        drawn->DrawTileImage(painter, QTransform(100, 0, 0, 100, 28, 27));
        // The transform and the hint were set to values other than the defaults above, so a reset
        // to the defaults would be noticed as well as a change left behind.
        EXPECT_EQ(painter.transform(), moved);
        EXPECT_TRUE(painter.worldMatrixEnabled());
        EXPECT_FALSE(painter.testRenderHint(QPainter::SmoothPixmapTransform));
        // The painter is ended before the pixel is read, so that the drawing is complete.
        painter.end();
        return canvas.pixelColor(30, 30);
    };
    EXPECT_GT(centreAfterDrawing(tile).blue(), 200); // the folder's first picture, c
    const struct {
        QRgb colour;
        const char* what;
    } replacements[] = {
        {qRgb(220, 30, 30), "red"}, {qRgb(30, 200, 40), "green"}, {qRgb(220, 30, 30), "red again"}};
    for (const auto& r : replacements) {
        // The resource stays the same object and only its bytes change. A decoded picture
        // remembered by object or by name alone would still show the old colour; the return to red
        // checks that earlier bytes are found again too.
        tile->Images->Item(0)->GetStream()->Assign(cattest::SolidPng(r.colour, 6, 12));
        // PNG keeps colours exactly and the picture is of one colour, so no tolerance is needed
        // here.
        EXPECT_EQ(centreAfterDrawing(tile), QColor(r.colour)) << r.what;
    }
    // Another tile with the same bytes draws the same picture.
    foundation::TOwned<TTileInfo> copy(foundation::TBaseObject::New<TTileInfo>(nullptr));
    copy->Assign(tile);
    EXPECT_EQ(centreAfterDrawing(copy.get()), QColor(qRgb(220, 30, 30)));
    // A picture that does not decode draws nothing.
    copy->Images->Item(0)->GetStream()->Assign({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    EXPECT_EQ(centreAfterDrawing(copy.get()), QColor(Qt::white));
}

TEST_F(TileListFixture, ComparisonsBoxAndLikeList) {
    list->LoadFile(TilesData(), "catalogue.qc3");
    list->ScanFolder(TilesData() / "12-345 (white)#Stone+300+600+M2", false);
    TTileInfo* stone = FindTile("Stone");
    foundation::TOwned<TTileInfo> copy(foundation::TBaseObject::New<TTileInfo>(nullptr));
    copy->Assign(stone);
    EXPECT_TRUE(stone->IsSameTile(copy.get()));
    EXPECT_TRUE(stone->IsSameTileVariant(copy.get()));
    EXPECT_EQ(copy->Images->Count, 3);
    EXPECT_EQ(copy->MNumber, 2);
    // From here on the two tiles differ in their variant alone. IsLike and MatchesSize overlook
    // that; IsSameTile and IsSameTileVariant do not.
    copy->Variant = "black";
    EXPECT_TRUE(stone->IsLike(copy.get()));
    EXPECT_FALSE(stone->IsSameTile(copy.get()));
    EXPECT_TRUE(stone->MatchesSize(copy.get()));
    EXPECT_FALSE(stone->IsSameTileVariant(copy.get()));
    foundation::TBox3d box = stone->GetTileBox();
    // The box is in metres and centred on the origin: 300 mm wide gives -0.15 for its left side,
    // and 600 mm high gives 0.3 for its top.
    EXPECT_EQ(box.min.x, -0.15);
    EXPECT_EQ(box.max.y, 0.3);
    // The tile asked about is not in the list itself and has another variant, and the stone is
    // found all the same.
    foundation::TOwned<TTilesList> like(list->TilesLike(copy.get()));
    ASSERT_EQ(like->Count, 1);
    EXPECT_EQ(like->Item(0), stone);
    like.reset(); // holds without owning
    // Reading the tile after the list has been freed shows that it was not freed along with it.
    EXPECT_EQ(stone->TileName, "Stone");
}

TEST_F(TileListFixture, PanelPositionFromTheRecord) {
    auto* tile = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
    // Both start with values the function would not set here, so that it shows which of them it
    // touches.
    std::string id = "x";
    int index = 9;
    // Without a "pid" field the identifier is emptied and the index is left as it was, at 9.
    catalogue::GetTilePanelPosition(tile, id, index);
    EXPECT_EQ(id, "");
    EXPECT_EQ(index, 9);
    catalogue::ItemDBRecord(tile)->SetField("pid", "P-1");
    // With a "pid" but no "pidx" the index becomes 0, not the 9 from before.
    catalogue::GetTilePanelPosition(tile, id, index);
    EXPECT_EQ(id, "P-1");
    EXPECT_EQ(index, 0);
    catalogue::ItemDBRecord(tile)->SetField("pidx", "4");
    catalogue::GetTilePanelPosition(tile, id, index);
    EXPECT_EQ(index, 4);
}

TEST_F(TileListFixture, SortValuesFarApartCompareByTheirSign) {
    // Sort keys across the whole int range: their difference would overflow.
    auto tile = [&](const char* sort) {
        auto* t = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
        catalogue::ItemDBRecord(t)->SetField("sort", sort);
        return t;
    };
    // In the first row the difference would be 4000000000, above the 2147483647 an int can hold,
    // and its sign would come out wrong. The last row checks that equal keys give 0.
    struct {
        const char* A;
        const char* B;
        int Sign;
    } cases[] = {{"2000000000", "-2000000000", 1},
                 {"-2147483648", "1", -1},
                 {"2147483647", "-1", 1},
                 {"-2147483648", "2147483647", -1},
                 {"7", "7", 0}};
    for (const auto& c : cases) {
        const int r = list->CompareItems(tile(c.A), tile(c.B));
        // Only the sign of the result is compared, since a comparison may return any positive or
        // negative number.
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " " << c.B;
    }
}

TEST(TileDemoCatalogue, FourTilesOfTheDemoPriceListTheFourPiecesOfAPanelAndTheTwoTilesOfX4) {
    // There is no fixture here, so the classes have to be registered before the list is made.
    catalogue::RegisterCatalogueClasses();
    foundation::TOwned<TTilesList> list(foundation::TBaseObject::New<TTilesList>(nullptr));
    list->ScanFolder(fs::path(VALTIRO_SOURCE_DIR) / "resources/demo/Lib/Tiles/Demo", false);
    // Four tiles, four pieces of the panel and two tiles of x4.
    ASSERT_EQ(list->Count, 10);
    // Sorting comes before the split into groups. Each group keeps the order of the list, and the
    // codes below are checked in that order.
    list->Sort();
    std::vector<TTileInfo*> tiles, pieces, x4;
    // rfind with position 0 can match at the start only, so it tests for a prefix. What starts
    // with neither "V-" nor "X4-" is counted as a piece.
    for (int i = 0; i < list->Count; ++i) {
        TTileInfo* tile = list->Tile(i);
        ASSERT_NE(tile, nullptr);
        (tile->Code.rfind("V-", 0) == 0    ? tiles
         : tile->Code.rfind("X4-", 0) == 0 ? x4
                                           : pieces)
            .push_back(tile);
        EXPECT_FALSE(catalogue::LoadTilePicture(tile->Images->Item(0)).isNull());
    }
    // An ASSERT, because the loop below indexes four entries.
    ASSERT_EQ(tiles.size(), 4u);
    const char* codes[] = {"V-3030", "V-3060", "V-2020", "V-3031"}; // Clay, Sand, Slate, Terra
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tiles[static_cast<std::size_t>(i)]->Code, codes[i]);
        EXPECT_EQ(tiles[static_cast<std::size_t>(i)]->Collection, "Demo");
    }
    // panel.qc3: four 200 x 200 pieces of one panel, each with its positions in the panel's table.
    ASSERT_EQ(pieces.size(), 4u);
    std::set<std::string> pictures;
    for (TTileInfo* piece : pieces) {
        // Tile textures are cached by the picture's name: every piece has one of its own.
        EXPECT_TRUE(pictures.insert(piece->Images->Item(0)->FileName).second)
            << piece->Images->Item(0)->FileName;
        EXPECT_EQ(piece->Code, "P-2020");
        EXPECT_EQ(piece->Width, 200);
        std::string positions;
        EXPECT_TRUE(catalogue::GetTilePanelPositions(piece, positions)) << piece->Variant;
        EXPECT_FALSE(positions.empty());
    }
    // pattern.qc3: two tiles naming x4, one for each of its slots.
    ASSERT_EQ(x4.size(), 2u);
    std::set<int> taken;
    for (TTileInfo* tile : x4) {
        std::string id;
        // A slot that is not found would be left at -1 and would show up in the set.
        int slot = -1;
        catalogue::GetTilePanelPosition(tile, id, slot);
        EXPECT_EQ(id, "x4") << tile->TileName;
        taken.insert(slot);
    }
    // Two tiles and two different slots: had both named the same one, the set would hold a single
    // number.
    EXPECT_EQ(taken, (std::set<int>{0, 1}));
    // The build installed them at the top of the program folder's tiles folder, beside the price list.
    EXPECT_TRUE(fs::exists(fs::path(VALTIRO_PROGRAM_FOLDER) / "Lib/Tiles/V-3060#Sand+300+600/a.qc3"));
}

TEST_F(TileListFixture, CatalogueNamesLeadIntoTheCatalogueFolderOnly) {
    cattest::TempFolder temp;
    fs::create_directories(temp.path / "lib" / "pics");
    // Real pictures are copied to both places, so that one that does not load later can only be
    // due to its name, not to a bad or absent file.
    fs::copy_file(TilesData() / "Decor+200+200" / "a.qc3", temp.path / "lib" / "pics" / "inside.jpg");
    fs::copy_file(TilesData() / "Decor+200+200" / "a.qc3", temp.path / "outside.jpg");
    {
        auto* inside = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
        inside->TileName = "Inside";
        // The three names stand for the three cases: relative and inside the catalogue's folder,
        // absolute and outside it, and relative but climbing out of it through "..".
        inside->Images->Add()->SetFileName("pics/inside.jpg");
        auto* outside = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
        outside->TileName = "Outside";
        outside->Images->Add()->SetFileName((temp.path / "outside.jpg").string());
        auto* climbing = static_cast<TTileInfo*>(list->CreateItem(foundation::ClassOf<TTileInfo>()));
        climbing->TileName = "Climbing";
        climbing->Images->Add()->SetFileName("../outside.jpg");
        foundation::TMemoryStream stream;
        // Names only: the writer would embed the bytes of files it can reach.
        for (int i = 0; i < list->Count; ++i)
            list->Tile(i)->Images->Item(0)->NameFromFile = true;
        // The roots are a setting of the whole program. They are emptied for the saving alone and
        // then put back, because the reading below and the other tests rely on them.
        auto roots = foundation::FileResourceRoots();
        foundation::SetFileResourceRoots({});
        catalogue::SaveCatalogueStream(list.get(), stream);
        foundation::SetFileResourceRoots(roots);
        cattest::WriteFile(temp.path / "lib" / "names.qc3", cattest::BytesOf(stream));
    }
    // The tiles made by hand are removed, so that the three counted below come from the file.
    list->Clear();
    list->LoadFile(temp.path / "lib", "names.qc3");
    // All three tiles are read; a name that leads outside costs a tile its picture, not its place
    // in the list.
    ASSERT_EQ(list->Count, 3);
    EXPECT_FALSE(catalogue::LoadTilePicture(FindTile("Inside")->Images->Item(0)).isNull());
    EXPECT_TRUE(catalogue::LoadTilePicture(FindTile("Outside")->Images->Item(0)).isNull());
    EXPECT_TRUE(catalogue::LoadTilePicture(FindTile("Climbing")->Images->Item(0)).isNull());
}

} // namespace
