// Object files (".qo3") from bytes: any input loads or is refused with an error, never a crash or
// a leak; a refused file leaves the object empty and the project's materials and textures as they
// were, and whatever was loaded can be drawn, measured and re-based.
#include "fuzz/SceneMeshFuzz.h"

#include "foundation/Streams.h"
#include "scene/ObjectFiles.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    meshfuzz::SetUpOnce();
    meshfuzz::TProjectScope project;
    for (std::uint32_t flags : {0u, scene::lfSkipTextures | scene::lfSkipMaterials}) {
        foundation::TOwned<scene::TMeshObject> object(
            foundation::TBaseObject::New<scene::TMeshObject>(nullptr));
        object->QuietLoad = 1;
        foundation::TMemoryStream stream;
        stream.Assign(std::vector<std::uint8_t>(data, data + size));
        try {
            scene::LoadMeshFromStream(object.get(), stream, flags, "fuzz.qo3");
        } catch (const std::exception&) {
            // refused
        }
        meshfuzz::Walk(object.get());
    }
    return 0;
}
