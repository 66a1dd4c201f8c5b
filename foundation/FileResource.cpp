/*
 * Finds, loads and stores the bytes behind a file name. ResolveFile decides which file on disk a
 * name leads to, and HasData, EnsureData and Write fall back on it when no bytes are in memory.
 * NameFromFile picks the rule: ReadRecord sets it and the name is then tried under each folder of
 * FileResourceRoots, while SetFileName clears it and the name is used as it stands. The folder
 * settings are shared by all resources and guarded by one mutex.
 */
#include "foundation/FileResource.h"

#include "foundation/Clusters.h"
#include "foundation/ConfinedPath.h"
#include "foundation/JournalHooks.h"
#include "foundation/LogSink.h"
#include "foundation/ValueCodec.h"
#include "platform/ProgramFolder.h"

#include <mutex>
#include <system_error>

namespace foundation {

namespace {
std::mutex rootsLock;
// Stays false until SetFileResourceRoots is called, so an empty list set on purpose is kept and
// does not fall back to "Lib".
bool rootsSet = false;
std::vector<std::filesystem::path> roots;
std::filesystem::path projectFolder;

// The error_code overload does not throw for a path that cannot be examined; such a path counts as
// no file.
bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The name under one root: relative names are joined under it, absolute ones must lie inside it.
std::optional<std::filesystem::path> UnderRoot(const std::filesystem::path& root, const std::string& name) {
    if (root.empty()) return std::nullopt;
    std::string relative = name;
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        // Compared as text, without touching the disk: under the root /p/Lib the name
        // /p/Lib/a/../b.png becomes b.png, while /p/x.png becomes ../x.png and is refused.
        std::filesystem::path normal = std::filesystem::path(name).lexically_normal();
        std::filesystem::path rel = normal.lexically_relative(root.lexically_normal());
        if (rel.empty() || *rel.begin() == "..") return std::nullopt;
        relative = rel.string();
    }
    std::optional<std::filesystem::path> path = ConfinePath(root, relative);
    if (path && IsRegularFile(*path)) return path;
    return std::nullopt;
}
} // namespace

void SetFileResourceRoots(std::vector<std::filesystem::path> newRoots) {
    std::lock_guard<std::mutex> guard(rootsLock);
    roots = std::move(newRoots);
    rootsSet = true;
}

// Returns a copy, so the lock is not held while the caller looks for files. The project folder
// comes last: a file of the same name in an earlier root wins.
std::vector<std::filesystem::path> FileResourceRoots() {
    std::lock_guard<std::mutex> guard(rootsLock);
    std::vector<std::filesystem::path> all =
        rootsSet ? roots : std::vector{platform::ProgramFolder() / "Lib"};
    if (!projectFolder.empty()) all.push_back(projectFolder);
    return all;
}

void SetFileResourceProjectFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> guard(rootsLock);
    projectFolder = folder;
}

void TFileResource::Assign(TBaseObject* source) {
    if (auto* other = dynamic_cast<TFileResource*>(source)) {
        JournalChanged(this);
        FileName = other->FileName;
        NameFromFile = other->NameFromFile;
        if (other->Stream) {
            if (!Stream) Stream = std::make_unique<TMemoryStream>();
            Stream->Assign(other->Stream->Bytes());
        } else {
            Stream.reset();
        }
    }
    TBaseObject::Assign(source);
}

// An equal name returns before NameFromFile is cleared, so a name read from a file stays confined
// when the same text is set again.
void TFileResource::SetFileName(const std::string& name) {
    if (name == FileName) return;
    JournalChanged(this);
    FileName = name;
    NameFromFile = false;
    refusalLogged_ = false;
    Change(cfChanged);
}

// The resource keeps ownership, and the pointer dies when EnsureData, ReadRecord or Assign
// replaces or drops the stream. An empty stream made here does not count as data, since HasData
// and EnsureData test its size.
TMemoryStream* TFileResource::GetStream() {
    if (!Stream) Stream = std::make_unique<TMemoryStream>();
    return Stream.get();
}

std::optional<std::filesystem::path> TFileResource::ResolveFile() {
    if (FileName.empty()) return std::nullopt;
    if (!NameFromFile) {
        std::filesystem::path path(FileName);
        // A relative name given by code is taken from the current directory of the process, not
        // from the roots.
        return IsRegularFile(path) ? std::optional(path) : std::nullopt;
    }
    for (const std::filesystem::path& root : FileResourceRoots())
        if (auto path = UnderRoot(root, FileName)) return path;
    // Logged once per name: HasData and EnsureData may come here repeatedly, and the flag is
    // cleared when a name is set or read.
    if (!refusalLogged_) {
        refusalLogged_ = true;
        FoundationLog(LogCategoryError,
                      "File name of a loaded resource ignored (not in the program's or the "
                      "project's folders): " +
                          FileName,
                      true);
    }
    return std::nullopt;
}

bool TFileResource::HasData() {
    if (Stream && Stream->Size() > 0) return true;
    return ResolveFile().has_value();
}

bool TFileResource::EnsureData() {
    if (Stream && Stream->Size() > 0) return true;
    std::optional<std::filesystem::path> path = ResolveFile();
    if (!path) return false;
    JournalChanged(this);
    // Loaded into a separate stream first, so a read error that throws leaves Stream as it was.
    auto loaded = std::make_unique<TMemoryStream>();
    loaded->LoadFromFile(*path);
    Stream = std::move(loaded);
    return true;
}

void TFileResource::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        if (!FileName.empty()) {
            std::string encoded = EncodeString(FileName);
            context.Writer->WriteBuffer(tagFileResourceName, encoded.data(), encoded.size());
        }
        // Saving can load the file and so change this object. With no bytes and no file to be
        // found, just the name is written.
        if (EnsureData()) {
            const auto& bytes = Stream->Bytes();
            std::string encoded =
                EncodeValue(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            context.Writer->WriteBuffer(tagFileResourceData, encoded.data(), encoded.size());
        }
    }
    EndObjectWrite(context, this);
}

int TFileResource::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    switch (context.Reader->Tag()) {
    case tagFileResourceData: {
        // The old bytes go first, so a failure while reading or decoding leaves none behind rather
        // than those of an earlier record.
        Stream.reset();
        std::vector<std::uint8_t> raw = context.Reader->ReadBytes();
        std::string plain =
            DecodeValue(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        auto stream = std::make_unique<TMemoryStream>();
        stream->Assign(std::vector<std::uint8_t>(plain.begin(), plain.end()));
        Stream = std::move(stream);
        return rrHandled;
    }
    case tagFileResourceName: {
        std::vector<std::uint8_t> raw = context.Reader->ReadBytes();
        FileName = DecodeString(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        NameFromFile = true;
        refusalLogged_ = false;
        return rrHandled;
    }
    }
    return rrNotMine;
}

TChildAnswer TFileResource::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                        const std::string&, std::uint32_t) {
    return nullptr;
}

} // namespace foundation
