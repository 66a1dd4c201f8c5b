#pragma once
// Update packages (".qu3"): one file of the program (an executable, a library) packed into a cluster
// file (kind 99, content type 10) so that the update service delivers it like any catalogue file.
//
//   tag 0xCD011  the packed file's name, without any folder
//   tag 0xCD012  the packed file's whole content
#include "foundation/BaseClass.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Streams.h"

#include <cstdint>
#include <memory>
#include <string>

namespace foundation {

inline constexpr std::uint32_t tagPackageFileName = 0xCD011;
inline constexpr std::uint32_t tagPackageContent = 0xCD012;

// The persistent object of a package: writes the file FileName, reads a name and a content.
class TQU3Manager : public TSimpleInterfaceObject, public IClusteredIO {
public:
    explicit TQU3Manager(std::string fileName = {}) : FileName(std::move(fileName)) {}

    std::string FileName;
    std::unique_ptr<TMemoryStream> Content; // made on first use

    // The name part of FileName and the whole content of that file (opened for reading only).
    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    // A package has no children.
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string& objectName, std::uint32_t id) override;
};

// The name part of a path: what follows its last "\" or "/".
std::string PackageNamePart(const std::string& path);

// Unpacks a package into targetDir under the bare name it stores (never into another folder: a
// stored folder is dropped, and a link in the way is refused). Answers the path written, or the
// empty string when the package is not one, holds no content or anything fails. Never raises.
std::string UnpackUpdatePackage(const std::string& packagePath, const std::string& targetDir);

} // namespace foundation
