// Panels made of whatever a catalogue holds: never a crash or a leak. Each input is a tile set of
// up to 16 tiles, each with a size, a variant and a "panpos" (a text, or no value), and a joint;
// the panel of the first tile is filled from the set (its table placed from every text) and built
// into a new inset of a surface, which is then drawn into a branch cache and counted.
//
// Input: a joint byte (millimetres / 10), then per tile: width and height bytes (x 10 mm, 0 for
// none), a variant byte, a kind byte (0: no "panpos", 1: one without a value, else a text), a length
// byte and that many bytes of the text.
#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/Price.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "foundation/UserMessages.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "tiling/PanelPatterns.h"
#include "tiling/Registration.h"
#include "tiling/SurfaceInsets.h"
#include "tiling/TileSurface.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace foundation;
using namespace tiling;

namespace {

class TReader {
public:
    TReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Text(std::size_t n) {
        std::string s;
        while (n-- > 0 && at_ < size_)
            s.push_back(static_cast<char>(data_[at_++]));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        RegisterTilingClasses();
        SetLoggedMessageBoxRoutine([](const std::string&, const std::string&, unsigned) { return 1; });
        return true;
    }();
    (void)ready;
    TReader in(data, size);
    const double gap = in.Byte() / 10000.0;
    TOwned<scene::TScene> scene{TBaseObject::CreateWithID<scene::TScene>(nullptr, 901)};
    scene::SetProjectScene(scene.get());
    TOwned<catalogue::TProjectTileLib> tiles(
        TBaseObject::CreateWithID<catalogue::TProjectTileLib>(nullptr, 40));
    catalogue::SetProjectTileSet(tiles.get());
    for (int i = 0; i < 16 && in.More(); ++i) {
        TOwned<catalogue::TTileInfo> tile(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = "Piece";
        tile->Code = "P-1";
        tile->Width = in.Byte() * 10.0;
        tile->Height = in.Byte() * 10.0;
        tile->Variant = std::string(1, static_cast<char>('A' + in.Byte() % 26));
        const std::uint8_t kind = in.Byte();
        const std::string text = in.Text(in.Byte());
        if (kind != 0) {
            catalogue::TDBField* field = catalogue::ItemDBRecord(tile.get())->SetField("panpos", text);
            if (kind == 1 && field) field->Value = catalogue::TDBValue{};
        }
        catalogue::TTilePattern* pattern = nullptr;
        tiles->AddTile(tile.get(), pattern);
    }
    if (tiles->Count > 0) {
        catalogue::TTilePattern* key = tiles->Pattern(0);
        key->SetPanelFactory(std::make_shared<TPannoPatternFactory>());
        auto* surface = scene->Root->Children()->AddNew<TDebugSurface>();
        surface->SetSize(4.0, 4.0);
        surface->SetSelected(true);
        TAddInsetParams params;
        params.SetSource(key);
        params.Gap = gap;
        surface->ExecuteCommand(cmAddInset, &params);
        TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
        scene::TBatchContext batch;
        batch.Cache = cache.get();
        scene::CollectBatches(surface, batch);
        TOwned<catalogue::TComputeList> list(TBaseObject::New<catalogue::TComputeList>(nullptr));
        catalogue::Compute(list.get(), false);
    }
    catalogue::SetProjectTileSet(nullptr);
    scene::SetProjectScene(nullptr);
    return 0;
}
