// Wavefront OBJ text from bytes: any input imports or is refused with EGLOBJFileError, never a
// crash or a leak, and whatever was imported can be drawn, measured and re-based.
#include "fuzz/SceneMeshFuzz.h"

#include "foundation/Streams.h"
#include "scene/ImportOBJ.h"
#include "scene/ObjectFiles.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    meshfuzz::SetUpOnce();
    meshfuzz::TProjectScope project;
    foundation::TOwned<scene::TMeshObject> object(foundation::TBaseObject::New<scene::TMeshObject>(nullptr));
    object->QuietLoad = 1;
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    try {
        scene::ImportOBJ(object.get(), stream, "fuzz_model.obj");
    } catch (const scene::EGLOBJFileError&) {
        // refused: what was read before the bad line stays
    }
    meshfuzz::Walk(object.get());
    return 0;
}
