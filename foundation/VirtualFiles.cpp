// The files of the virtual file system that carry content: memory files and program resources.
#include "foundation/ProgramResources.h"
#include "foundation/Streams.h"
#include "foundation/VirtualFS.h"

namespace foundation {

// ---------------------------------------------------------------------------------------------
// TMemoryFile

void TMemoryFile::Destroy() {
    delete Stream;
    Stream = nullptr;
    TVirtualFile::Destroy();
}

void TMemoryFile::LoadContent(TMemoryStream&) {}

TMemoryStream* TMemoryFile::GetStream() {
    // Stream is set before LoadContent runs, so a loader that calls GetStream itself gets this
    // same stream and does not start a second load.
    if (!Stream) {
        Stream = new TMemoryStream();
        LoadContent(*Stream);
    }
    return Stream;
}

void TMemoryFile::SaveToStream(TStream& stream) {
    // Going through GetStream makes a file nobody has read yet load its content before it is
    // written.
    TMemoryStream* content = GetStream();
    stream.WriteBuffer(content->Memory(), static_cast<std::size_t>(content->Size()));
}

// ---------------------------------------------------------------------------------------------
// TResourceFile

void TResourceFile::Destroy() {
    delete Cache;
    Cache = nullptr;
    TVirtualFile::Destroy();
}

bool TResourceFile::Load() {
    // Failed is sticky: once set, later calls return false here without looking at the resource
    // again.
    if (Failed || !ResourceInfo) {
        Failed = true;
        return false;
    }
    if (!Data) {
        Size = ResourceInfo->Size;
        // Only the pointer is taken. The bytes stay with the resource entry, which is why Destroy
        // frees Cache but not Data.
        Data = ResourceInfo->Data;
    }
    if (!Data) Failed = true;
    return !Failed;
}

void TResourceFile::SaveToStream(TStream& stream) {
    if (Load()) stream.WriteBuffer(Data, Size);
}

std::string TResourceFile::GetAsString() {
    if (!Load()) return {};
    return std::string(reinterpret_cast<const char*>(Data), Size);
}

TMemoryStream* TResourceFile::GetStream() {
    if (!Cache) Cache = new TMemoryStream();
    // Each call refills the one cache stream, so a pointer from an earlier call sees its content
    // and position reset.
    Cache->Clear();
    if (Load()) Cache->Assign(std::vector<std::uint8_t>(Data, Data + Size));
    Cache->SetPosition(0);
    return Cache;
}

} // namespace foundation
