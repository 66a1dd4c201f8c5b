// Writes the tile pictures of the demo catalogue and the tile fixtures of the catalogue tests, and,
// given a third folder, the panel fixture of the tiling tests, given a fourth, the pattern tiles of
// the shell tests:
//
//   make_tile_data <demo Lib folder> <test data folder> [tiling test data folder [app test data folder]]
//
// Pictures are small plain-colour JPEGs named ".qc3" (tile pictures carry that extension); the
// ".qc3" catalogue of the fixtures is written by the catalogue's own writer. Existing files are
// replaced, so run it again after changing it and commit what it wrote (scripts/make-tile-data.sh).
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "catalogue/TileLib.h"
#include "foundation/BaseClass.h"
#include "foundation/Streams.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> PlainJpeg(QColor colour, int size = 16) {
    QImage image(size, size, QImage::Format_RGB888);
    image.fill(colour);
    return catalogue::EncodeJpeg(image, 90);
}

std::vector<std::uint8_t> PlainBmp(QColor colour, int size = 8) {
    QImage image(size, size, QImage::Format_RGB888);
    image.fill(colour);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void Write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& file, const std::string& text) {
    Write(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A diamond inside a 300 x 600 mm tile, in metres, in the contour text format (CR LF).
std::string DiamondOutline() {
    std::string text = "1\r\n4\r\n0\r\n";
    const char* points[4][2] = {{"0.0", "-0.3"}, {"0.15", "0.0"}, {"0.0", "0.3"}, {"-0.15", "0.0"}};
    for (auto& p : points)
        text +=
            std::string("TGLExContourLineSegment\r\n0\r\n") + p[0] + "\r\n" + p[1] + "\r\n0.0\r\nno mark\r\n";
    return text;
}

void AddCatalogueTile(catalogue::TTilesList* list, std::uint32_t kind, std::uint32_t flags, const char* code,
                      const char* name, double w, double h, const char* sort, QColor colour) {
    auto* tile =
        static_cast<catalogue::TTileInfo*>(list->CreateItem(foundation::ClassOf<catalogue::TTileInfo>()));
    tile->Kind = kind;
    tile->TileFlags = flags;
    tile->Code = code;
    tile->TileName = name;
    tile->Width = w;
    tile->Height = h;
    catalogue::TTextureResource* picture = tile->Images->Add();
    picture->SetFileName(std::string(name) + ".jpg");
    picture->GetStream()->Assign(PlainJpeg(colour));
    catalogue::TTextureResource* map = tile->ImageNormalMaps()->Add();
    map->SetFileName(std::string(name) + ".nm");
    map->GetStream()->Assign(PlainBmp(QColor(127, 127, 255)));
    catalogue::ItemDBRecord(tile)->SetField("sort", sort);
}

// The pieces of a panel of 2 x 3 cells with one empty cell: one size, name and code, a variant
// each, their "panpos" in the record; "B" takes two cells. With the odd pieces, "E" has a "panpos"
// without a value (left out of the panel), and a tile of another size names the empty cell.
void WritePanel(const fs::path& file, const char* code, const char* name, double size, bool oddPieces) {
    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    list->CatalogueFlag = 1;
    struct TPiece {
        const char* Variant;
        const char* Positions; // nil: a "panpos" without a value
        QColor Colour;
    };
    const TPiece pieces[] = {{"A", "0,0", QColor(0xC0, 0x30, 0x30)},
                             {"B", "0,1;1,2", QColor(0x30, 0xA0, 0x40)},
                             {"C", "0,2", QColor(0x30, 0x50, 0xC0)},
                             {"D", "1,0", QColor(0xD0, 0xB0, 0x20)},
                             {"E", nullptr, QColor(0xB0, 0x30, 0xB0)}};
    for (const TPiece& piece : pieces) {
        if (!piece.Positions && !oddPieces) continue;
        AddCatalogueTile(list.get(), 5, 8, code, name, size, size, "", piece.Colour);
        auto* tile = list->Tile(list->Count - 1);
        tile->Variant = piece.Variant;
        // Pictures are cached by name: every piece's picture has its own.
        tile->Images->Item(0)->SetFileName(std::string(name) + "-" + piece.Variant + ".jpg");
        catalogue::TDBRecord* record = catalogue::ItemDBRecord(tile);
        catalogue::TDBField* field = record->SetField("panpos", piece.Positions ? piece.Positions : "");
        if (!piece.Positions) field->Value = catalogue::TDBValue{};
    }
    if (oddPieces) {
        AddCatalogueTile(list.get(), 5, 8, code, "Other", size + 100, size + 100, "",
                         QColor(0x20, 0xB0, 0xB0));
        catalogue::ItemDBRecord(list->Tile(list->Count - 1))->SetField("panpos", "1,1");
    }
    foundation::TMemoryStream stream;
    catalogue::SaveCatalogueStream(list.get(), stream);
    Write(file, stream.Bytes());
}

// Tiles that name a laying pattern ("pid") and their slot in it ("pidx"), each its own colour.
struct TPatternTile {
    const char* Code;
    const char* Name;
    double Width, Height;
    const char* PatternId;
    int Slot;
    QColor Colour;
};

void WritePatternTiles(const fs::path& file, std::initializer_list<TPatternTile> tiles) {
    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    list->CatalogueFlag = 1;
    for (const TPatternTile& t : tiles) {
        AddCatalogueTile(list.get(), 5, 8, t.Code, t.Name, t.Width, t.Height, "", t.Colour);
        catalogue::TDBRecord* record = catalogue::ItemDBRecord(list->Tile(list->Count - 1));
        record->SetField("pid", t.PatternId);
        // The slot is a number field.
        record->SetField("pidx", "")->Value = catalogue::TDBValue{static_cast<double>(t.Slot)};
    }
    foundation::TMemoryStream stream;
    catalogue::SaveCatalogueStream(list.get(), stream);
    Write(file, stream.Bytes());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: make_tile_data <demo Lib folder> <test data folder> [tiling test data "
                             "folder [app test data folder]]\n");
        return 2;
    }
    catalogue::RegisterCatalogueClasses();
    fs::path demo = fs::path(argv[1]) / "Tiles" / "Demo";
    Write(demo / "V-3060#Sand+300+600" / "a.qc3", PlainJpeg(QColor(0xD8, 0xC3, 0x8F)));
    Write(demo / "V-3030#Clay+300+300" / "a.qc3", PlainJpeg(QColor(0xB8, 0x5C, 0x38)));
    Write(demo / "V-2020#Slate+200+200" / "a.qc3", PlainJpeg(QColor(0x4A, 0x55, 0x60)));
    // A second 300 x 300 tile in another colour, so that the two can be mixed.
    Write(demo / "V-3031#Terra+300+300" / "a.qc3", PlainJpeg(QColor(0x3C, 0x7A, 0x9E)));
    // A small panel of 200 x 200 pieces, named to stand after the demo tiles in the catalogue.
    WritePanel(demo / "panel.qc3", "P-2020", "Wave", 200, false);
    if (argc >= 4) WritePanel(fs::path(argv[3]) / "panel.qc3", "PN-1", "Piece", 200, true);
    // Two tiles of the x4 pattern, one for each of its slots.
    WritePatternTiles(demo / "pattern.qc3",
                      {{"X4-1", "X4 light", 400, 400, "x4", 0, QColor(0xE8, 0xE0, 0xC8)},
                       {"X4-2", "X4 dark", 400, 400, "x4", 1, QColor(0x50, 0x30, 0x28)}});
    if (argc == 5)
        WritePatternTiles(fs::path(argv[4]) / "patterns.qc3",
                          {{"PT-1", "Grid red", 300, 300, "t23", 4, QColor(0xD0, 0x20, 0x20)},
                           {"PT-2", "Grid green", 300, 300, "t23", 1, QColor(0x20, 0xB0, 0x30)},
                           {"PT-3", "Sixteen", 200, 200, "x16", 2, QColor(0x20, 0x40, 0xD0)},
                           {"PT-4", "Four", 400, 400, "X4", 1, QColor(0xE0, 0xC0, 0x20)}});

    fs::path tiles = fs::path(argv[2]) / "tiles";
    fs::path stone = tiles / "12-345 (white)#Stone+300+600+M2";
    Write(stone / "a.qc3", PlainJpeg(Qt::red));
    Write(stone / "b.qc3", PlainJpeg(Qt::green));
    Write(stone / "c.qc3", PlainJpeg(Qt::blue));
    Write(stone / "a.nm", PlainBmp(QColor(127, 127, 255)));
    Write(stone / "c.nm", PlainBmp(QColor(100, 127, 255)));
    Write(stone / "12-345 (white)#Stone.nm", PlainBmp(QColor(127, 100, 255)));
    WriteText(tiles / "12-345 (white)#Stone+300+600+M2.txt", DiamondOutline());
    Write(tiles / "Stone+29.5+29.5" / "a.qc3", PlainJpeg(Qt::gray));
    Write(tiles / "ABC#+200+200" / "a.qc3", PlainJpeg(Qt::yellow));
    Write(tiles / "Decor+200+200" / "a.qc3", PlainJpeg(Qt::cyan));
    Write(tiles / "Decor+200+200" / "photo.jpg", PlainJpeg(Qt::black));
    Write(tiles / "Stone+300" / "a.qc3", PlainJpeg(Qt::magenta));
    Write(tiles / "!Marked" / "preview.jpg", PlainJpeg(Qt::darkGreen, 32));
    Write(tiles / "!Marked" / "Inner+100+100" / "a.qc3", PlainJpeg(Qt::darkRed));
    Write(tiles / "Empty+100+100" / "note.txt", {'x'});
    Write(tiles / "photo.jpg", PlainJpeg(Qt::white));

    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    list->CatalogueFlag = 1;
    AddCatalogueTile(list.get(), 27, 8, "K-27", "Glaze", 300, 300, "3", Qt::darkBlue);
    AddCatalogueTile(list.get(), 5, 0, "K-5", "Matt", 300, 300, "1", Qt::darkCyan);
    AddCatalogueTile(list.get(), 5, 520, "", "Plain", 200, 100, "2", Qt::darkMagenta);
    {
        foundation::TMemoryStream stream;
        catalogue::SaveCatalogueStream(list.get(), stream);
        Write(tiles / "catalogue.qc3", stream.Bytes());
    }
    // The tiles of the dispersion editor's tests: three of 300 x 600, one a little wider, one square.
    list->Clear();
    AddCatalogueTile(list.get(), 0, 776, "MX-1", "Mix red", 300, 600, "1", Qt::red);
    AddCatalogueTile(list.get(), 0, 776, "MX-2", "Mix green", 300, 600, "2", Qt::green);
    AddCatalogueTile(list.get(), 0, 776, "MX-3", "Mix blue", 300, 600, "3", Qt::blue);
    AddCatalogueTile(list.get(), 0, 776, "MX-4", "Mix near", 300.005, 600, "4", Qt::yellow);
    AddCatalogueTile(list.get(), 0, 776, "MX-5", "Mix square", 300, 300, "5", Qt::cyan);
    {
        foundation::TMemoryStream stream;
        catalogue::SaveCatalogueStream(list.get(), stream);
        Write(fs::path(argv[2]) / "mix" / "mix.qc3", stream.Bytes());
    }
    list->Clear();
    AddCatalogueTile(list.get(), 1, 8, "UP-1", "Upper", 150, 150, "", Qt::darkYellow);
    {
        foundation::TMemoryStream stream;
        catalogue::SaveCatalogueStream(list.get(), stream);
        Write(tiles / "Upper" / "UPPER.QC3", stream.Bytes());
    }
    return 0;
}
