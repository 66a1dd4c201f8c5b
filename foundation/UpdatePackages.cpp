/*
 * Packs one program file into two cluster records and restores it from them. Write copies the file
 * from disk, while ReadRecord collects the name and the content in memory. UnpackUpdatePackage
 * loads the whole package first, then settles the target path and writes last, so a package that
 * fails to load changes nothing in the target folder.
 */
#include "foundation/UpdatePackages.h"

#include "foundation/AtomicFile.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/ConfinedPath.h"

namespace foundation {

// A path without a separator comes back whole, and one that ends in a separator gives an empty
// name.
std::string PackageNamePart(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void TQU3Manager::Write(TClusterWriteContext& context) {
    context.Writer->WriteString(tagPackageFileName, PackageNamePart(FileName));
    TFileStream file(FileName, TFileMode::OpenRead);
    context.Writer->WriteStream(tagPackageContent, file);
}

int TQU3Manager::ReadRecord(TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagPackageFileName: FileName = context.Reader->ReadString(); return rrHandled;
    case tagPackageContent:
        if (!Content) Content = std::make_unique<TMemoryStream>();
        Content->Assign(context.Reader->ReadBytes());
        return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TQU3Manager::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                      const std::string&, std::uint32_t) {
    return nullptr;
}

std::string UnpackUpdatePackage(const std::string& packagePath, const std::string& targetDir) {
    try {
        TQU3Manager manager;
        TFileStream package(packagePath, TFileMode::OpenRead);
        if (LoadClusterFile(package, &manager, ckProgramData, ctUpdatePackage, nullptr, false, false) !=
            clrOK)
            return {};
        if (!manager.Content || manager.Content->Size() == 0) return {};
        std::string name = PackageNamePart(manager.FileName);
        // These names mean no file at all, or the folder itself or its parent, so they cannot be a
        // target.
        if (name.empty() || name == "." || name == "..") return {};
        std::optional<std::filesystem::path> target = ConfinePath(targetDir, name);
        if (!target) return {};
        const auto& bytes = manager.Content->Bytes();
        if (!AtomicWriteFile(*target,
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            return {};
        return target->string();
    } catch (...) {
        // Opening and reading may throw; every such failure becomes the empty answer.
        return {};
    }
}

} // namespace foundation
