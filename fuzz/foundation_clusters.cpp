// Loading of damaged or hostile cluster files: never a crash, a leak, a read past the input or an
// allocation beyond what the input can inflate to. Each input is read as a run of parts, forward
// with the ID map and then again as a backward replay, into the small persistent tree of the
// cluster tests, whose classes create children by name, keep references by ID, delete children at
// once or after the load, and answer nil, skip or abort to groups named so.
#include "tests/foundation/ClusterTestObjects.h"

#include <cstddef>
#include <cstdint>

using namespace foundation;
using namespace clustertest;

namespace {

void LoadParts(const std::uint8_t* data, std::size_t size, bool backwards) {
    TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TOwned<TPersistNode> root = NewRoot(1);
    for (int part = 0; part < 4; ++part) {
        std::int32_t userValue = 0;
        int result = LoadClusterFile(stream, root.get(), 0, backwards ? ctUndoStep : ctProject, nullptr,
                                     !backwards, backwards, &userValue);
        if (result == clrNotClusterFile || result == clrBadCompression || result == clrDamaged) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TraceOn() = false;
    LoadParts(data, size, false);
    LoadParts(data, size, true);
    return 0;
}
