#pragma once
// Directories and files of the virtual file system that are stored in cluster files: catalogue
// databases, the trees of the update sources and offline update files derive from these.
//
//   TStorableVirtualFile           0x101201 ID; 0x102351 name (value codec)
//   TStorableVirtualDirectory      0x101201 ID; 0x102361 name; child groups: 0x102362 its subdirectory
//                                  list, 0x102350 each file (class name, and its name as object name)
//   TStorableVirtualDirectoryList  0x101201 ID; child groups: 0x102360 each directory (class, name)
#include "foundation/ClusteredIO.h"
#include "foundation/VirtualFS.h"

namespace foundation {

inline constexpr std::uint32_t tagVirtualFileName = 0x102351;
inline constexpr std::uint32_t roleVirtualFile = 0x102350;
inline constexpr std::uint32_t roleVirtualDirectory = 0x102360;
inline constexpr std::uint32_t tagVirtualDirectoryName = 0x102361;
inline constexpr std::uint32_t roleSubdirectories = 0x102362;

class TStorableVirtualFile : public TVirtualFile, public IClusteredIO {
public:
    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string& objectName, std::uint32_t id) override;
};

class TStorableVirtualDirectory : public TVirtualDirectory, public IClusteredIO {
public:
    const TBaseClass& SubdirectoryListClass() override;
    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string& objectName, std::uint32_t id) override;
};

class TStorableVirtualDirectoryList : public TVirtualDirectoryList, public IClusteredIO {
public:
    void Write(TClusterWriteContext& context) override;
    int ReadRecord(TClusterReadContext& context) override;
    TChildAnswer CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                             const std::string& objectName, std::uint32_t id) override;
};

} // namespace foundation
