// ".qc3" catalogues from damaged or hostile bytes: LoadCatalogueStream never crashes or reads past
// the stream, and what it read can be written, sorted and described.
#include "catalogue/Registration.h"
#include "catalogue/TileLib.h"
#include "foundation/Streams.h"
#include "geometry/Contours.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    catalogue::RegisterCatalogueClasses();
    foundation::TOwned<catalogue::TTilesList> list(
        foundation::TBaseObject::New<catalogue::TTilesList>(nullptr));
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    try {
        list->LoadCatalogueStream(stream);
    } catch (const std::exception&) {}
    for (int i = 0; i < list->Count; ++i)
        if (catalogue::TTileInfo* tile = list->Tile(i)) {
            (void)tile->GetDescription();
            (void)tile->HasBumpSource();
            (void)tile->TileContours();
        }
    list->Sort();
    foundation::TMemoryStream out;
    catalogue::SaveCatalogueStream(list.get(), out);
    return 0;
}
