// Item sections from damaged or hostile streams: ReadItemInfoStream (with its salvage) never crashes
// or reads past the stream, and what it read can be written again.
#include "catalogue/PreviewGen.h"
#include "catalogue/Registration.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    catalogue::RegisterCatalogueClasses();
    foundation::TOwned<catalogue::TFolderInfo> item(
        foundation::TBaseObject::New<catalogue::TFolderInfo>(nullptr));
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    catalogue::ReadItemInfoStream(item.get(), stream, foundation::ctMeshInfo, catalogue::roleListItem);
    (void)item->GetDisplayName();
    (void)catalogue::GetPreview(item.get(), 16);
    foundation::TMemoryStream out;
    foundation::SaveClusterFile(out, item.get(), foundation::ckProgramData, foundation::ctMeshInfo, 0, true);
    return 0;
}
