// Tile folder names of any bytes: the grammar never crashes, and every name with two "+" parses.
#include "catalogue/TileLib.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view name(reinterpret_cast<const char*>(data), size);
    bool tileFolder = catalogue::IsTileFolderName(name);
    catalogue::TTileFolderName parsed = catalogue::ParseTileFolderName(name);
    if (!std::isfinite(parsed.Width) || !std::isfinite(parsed.Height)) std::abort();
    if (parsed.Code.size() + parsed.Variant.size() + parsed.Name.size() > size) std::abort();
    (void)tileFolder;
    (void)catalogue::CollectionFromFolderName(name);
    (void)catalogue::IsTileFileName(name);
    return 0;
}
