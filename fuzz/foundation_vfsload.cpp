// Loading stored directory trees (catalogue databases, update source trees, offline update files)
// from damaged or hostile cluster files: never a crash or a leak, and no file or directory of the
// loaded tree has a name that is more than one plain path element.
#include "foundation/Clusters.h"
#include "foundation/StorableVFS.h"
#include "foundation/VirtualFS.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace foundation;

namespace {

void CheckNames(TVirtualDirectory* dir, bool root) {
    if (!root && !IsPlainFileName(dir->Name)) std::abort();
    for (int i = 0; i < dir->Count; ++i)
        if (!IsPlainFileName(dir->FileAt(i)->Name)) std::abort();
    if (dir->Subdirectories)
        for (int i = 0; i < dir->Subdirectories->Count; ++i)
            CheckNames(dir->Subdirectories->DirectoryAt(i), false);
}

void LoadInto(const std::uint8_t* data, std::size_t size, bool replay) {
    TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    TOwned<TStorableVirtualDirectory> root(TBaseObject::New<TStorableVirtualDirectory>(nullptr));
    for (int part = 0; part < 3; ++part) {
        int result = LoadClusterFile(stream, root.get(), 0, replay ? ctUndoStep : ctDatabase, nullptr,
                                     !replay, replay);
        if (result == clrNotClusterFile || result == clrBadCompression || result == clrDamaged) break;
    }
    CheckNames(root.get(), true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        RegisterVirtualFSClasses();
        return true;
    }();
    (void)registered;
    LoadInto(data, size, false);
    LoadInto(data, size, true);
    return 0;
}
