#pragma once
// A virtual directory that mirrors a disk folder, as the program's catalogue source lists one: a
// subdirectory for each folder and an empty memory file for each file, by name.
#include "foundation/VirtualFS.h"

#include <filesystem>
#include <string>

namespace testsupport {

inline void MirrorFolder(const std::filesystem::path& folder, foundation::TVirtualDirectory& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            MirrorFolder(entry.path(),
                         *directory.GetSubdirectories()->AddDirectory<foundation::TVirtualDirectory>(name));
        } else {
            foundation::TVirtualFile* file = nullptr;
            directory.AddFile(name, foundation::ClassOf<foundation::TMemoryFile>(), file);
        }
    }
}

} // namespace testsupport
