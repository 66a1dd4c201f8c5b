// Records of any content for the quantity calculation: the input is lines "key=value"; keys
// starting with "p." go to the price record of the tile's code, "t." to the tile's own DB record,
// "s." to the DB record of the panel pieces in the tile set, "w=" sets the waste, "piece=a" lays
// a piece of a x a metres. The rows, groups, panels and the total are computed and described;
// nothing may crash, and the counts stay integers with finite areas.
#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "catalogue/TilePatterns.h"
#include "foundation/StrUtils.h"
#include "geometry/Contours.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace catalogue;
using foundation::TBaseObject;
using foundation::TOwned;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (RegisterCatalogueClasses(), true);
    (void)registered;
    TOwned<TPrice> price(TBaseObject::New<TPrice>(nullptr));
    TOwned<TProjectTileLib> set(TBaseObject::CreateWithID<TProjectTileLib>(nullptr, 40));
    TOwned<TComputeList> list(TBaseObject::New<TComputeList>(nullptr));
    TOwned<TTileInfo> tile(TBaseObject::New<TTileInfo>(nullptr));
    tile->Code = "FZ";
    tile->TileName = "Fuzz";
    tile->Width = 300;
    tile->Height = 200;
    auto* own = dynamic_cast<TDBRecord*>(tile->DBRecord());
    TDBRecord* priced = price->AddRecord("FZ");
    std::vector<std::string> pieceFields;
    std::vector<double> pieces;
    double waste = 0;
    for (const std::string& line :
         foundation::SplitString("\n", std::string_view(reinterpret_cast<const char*>(data), size))) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key.rfind("p.", 0) == 0)
            priced->SetField(key.substr(2), value);
        else if (key.rfind("t.", 0) == 0)
            own->SetField(key.substr(2), value);
        else if (key.rfind("s.", 0) == 0)
            pieceFields.push_back(line.substr(2));
        else if (key == "w")
            foundation::TryTextToFloat(value, waste);
        else if (key == "piece" && pieces.size() < 64) {
            double a = 0;
            if (foundation::TryTextToFloat(value, a) && std::isfinite(a) && std::abs(a) < 1e3)
                pieces.push_back(a);
        } else if (key == "top") {
            foundation::TVirtualFile* file = nullptr;
            price->AddFile(value.empty() ? "x" : value, foundation::ClassOf<TDBField>(), file);
        }
    }
    // Up to eight pieces of the panel in the set, each with the "s." fields.
    for (std::size_t i = 0; i < 8 && i <= pieceFields.size(); ++i) {
        TTilePattern* pattern = nullptr;
        set->AddTile(tile.get(), pattern);
        pattern->Tile->Variant = std::to_string(i);
        pattern->Tile->Waste = std::isfinite(waste) ? waste : 0;
        auto* record = dynamic_cast<TDBRecord*>(pattern->Tile->DBRecord());
        for (const std::string& field : pieceFields) {
            const std::size_t eq = field.find('=');
            record->SetField(field.substr(0, eq), field.substr(eq + 1));
        }
    }
    SetPriceList(price.get());
    SetProjectTileSet(set.get());
    TComputeInfo* row = ComputeInfoForTile(list.get(), tile.get());
    for (double a : pieces) {
        TOwned<geometry::TContours> piece(geometry::TContours::CreateRectangleFromBox(
            nullptr, foundation::TBox3d{foundation::TVec3d{0, 0, 0},
                                        foundation::TVec3d{std::abs(a), std::abs(a), 0}}));
        AddVisiblePiece(row, piece.get());
    }
    list->Finish(true);
    for (int i = 0; i < list->Count; ++i) {
        TComputeInfo* r = list->Item(i);
        (void)r->BuildDescription(true, "; ");
        if (!std::isfinite(r->PieceAreaSum) || r->TileCount < 0) std::abort();
        r->SetWastePercent("12,5");
        r->ToggleDisplayFlag(i);
        r->EnsureTexts();
    }
    SetPriceList(nullptr);
    SetProjectTileSet(nullptr);
    return 0;
}
