/*
 * Fetches the undecoded bytes of an icon strip, from a file if there is one and otherwise, for
 * prefixed names, from the program's bitmap resources.
 */
#include "foundation/ImageStrip.h"

#include "foundation/OsPath.h"
#include "foundation/ProgramResources.h"
#include "foundation/Streams.h"
#include "platform/ProgramFolder.h"

#include <system_error>

namespace foundation {

std::optional<std::vector<unsigned char>> LoadImageStripBytes(const std::string& fileName) {
    std::string name = fileName;
    bool resource = name.find(ResourcePrefix) != std::string::npos;
    if (resource) name = name.size() > 10 ? name.substr(10) : std::string();
    if (name.empty()) return std::nullopt;
    std::filesystem::path path = ResolvePathCI(platform::ProgramFolder(), name);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        try {
            TMemoryStream bytes;
            bytes.LoadFromFile(path);
            return std::vector<unsigned char>(bytes.Bytes().begin(), bytes.Bytes().end());
        } catch (const std::exception&) {
            // A file that exists but cannot be read ends the search; the resource of the same name
            // is not tried.
            return std::nullopt;
        }
    }
    if (resource)
        if (const TResourceEntry* entry = FindBitmapResource(name))
            return std::vector<unsigned char>(entry->Data, entry->Data + entry->Size);
    return std::nullopt;
}

int ImageStripIconCount(int width, int height) {
    // The division drops a partial icon at the right end: 100 x 16 pixels give 6 icons.
    return height > 0 && width > 0 ? width / height : 0;
}

} // namespace foundation
