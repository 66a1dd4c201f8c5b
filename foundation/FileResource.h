#pragma once
// A reference to a file that can carry the file's bytes with it. Saving the owner embeds the bytes
// (they are loaded from the file at the latest then), so a project or catalogue file stays usable
// where the file on disk is missing. Tile images, textures, material files, contour files and mesh
// previews of the catalogues are descendants.
//
// A name read from a loaded file comes from outside: it is only followed inside the allowed folders
// (the program's library folder "Lib" with the catalogues, folders added with
// SetFileResourceRoots, and the project's own folder), through the confined-path rules; any other
// name is ignored (as if the file were missing) and logged, so that a project received from
// elsewhere can never pull an arbitrary local file into the user's next save. A name given by code
// (SetFileName) is followed as it stands.
#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Streams.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

inline constexpr std::uint32_t tagFileResourceData = 0x101C03;
inline constexpr std::uint32_t tagFileResourceName = 0x101C04;

class TFileResource : public TBaseObject, public IClusteredIO {
public:
    std::string FileName;
    std::unique_ptr<TMemoryStream> Stream; // the file's bytes once loaded or read
    // The name came from a loaded file and is confined to the allowed folders.
    bool NameFromFile = false;

    // From another resource: the journal hook, its name and a copy of its bytes (none when it has
    // none); then the base.
    void Assign(TBaseObject* source) override;
    // Nothing when equal; otherwise the journal hook, the name, change bit 1.
    void SetFileName(const std::string& name);
    // The stream, made empty on first request.
    TMemoryStream* GetStream();
    // Bytes in memory, or a name that leads to an existing file.
    bool HasData();
    // True at once with bytes in memory; otherwise loads an existing file (journal hook first).
    // Reading errors of an existing file propagate.
    bool EnsureData();
    // The file the name leads to now, or nothing (missing, or outside the allowed folders).
    std::optional<std::filesystem::path> ResolveFile();

    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string& objectName, std::uint32_t id) override;

private:
    bool refusalLogged_ = false;
};

// The folders a name read from a file may lead into, besides the project's folder. By default the
// program folder's "Lib".
void SetFileResourceRoots(std::vector<std::filesystem::path> roots);
std::vector<std::filesystem::path> FileResourceRoots();
// The folder of the project being loaded or saved (empty: none).
void SetFileResourceProjectFolder(const std::filesystem::path& folder);

} // namespace foundation
