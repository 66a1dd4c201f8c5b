// 3DS files from bytes: the walk of the chunk tree refuses a damaged file with E3DSDamaged; what
// it passes, lib3ds reads (the import's own copy) without a crash, a leak or a read outside the
// bytes, and the imported object can be drawn, measured and re-based.
#include "fuzz/SceneMeshFuzz.h"

#include "foundation/Streams.h"
#include "scene/Chunks3DS.h"
#include "scene/Import3DS.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    meshfuzz::SetUpOnce();
    // The walk alone.
    try {
        const scene::TChecked3DS checked = scene::Check3DS(data, size);
        // What it passes, it passes again unchanged.
        scene::Check3DS(checked.Bytes.data(), checked.Bytes.size());
    } catch (const scene::E3DSDamaged&) {
        // damaged
    }
    // The whole import (the walk, then lib3ds on the checked copy); failures go to the log.
    meshfuzz::TProjectScope project;
    foundation::TOwned<scene::TMeshObject> object(foundation::TBaseObject::New<scene::TMeshObject>(nullptr));
    object->QuietLoad = 1;
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    scene::Import3DS(object.get(), stream);
    meshfuzz::Walk(object.get());
    return 0;
}
