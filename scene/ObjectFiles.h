#pragma once
// Object files (".qo3") and the loading of model files into mesh objects.
//
// An object file is two cluster file parts, one after the other:
//   part 1  root TQO3Writer over the mesh object, kind 0, content type 2, zlib: three groups,
//           0x101502 the 2D textures its materials use, 0x101503 those materials, 0x101504 the
//           mesh object's own records (with its elements, selection box and item info)
//   part 2  the object's TMeshInfo, kind 0, content type 11, stored (the object catalogue reads
//           its previews from it; loading a mesh reads part 1 only)
// Both are written with every record of every object and no IDs in the group headers. Read back,
// textures and materials whose names exist already are kept and used by name. A class named by the
// file that is not of the kind its place asks for (an element that is no mesh object, a material
// that is no material) makes the file damaged.
//
// A model file is chosen by its first bytes: "MM" is a 3DS file (scene/Import3DS.h), "qp3" an
// object file; anything else only with the extension ".OBJ" in any letter case (scene/ImportOBJ.h).
#include "foundation/ClusterFormat.h"
#include "render/MaterialWriters.h"
#include "scene/MeshObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scene {

inline constexpr std::uint32_t roleQO3Textures = 0x101502;
inline constexpr std::uint32_t roleQO3Materials = 0x101503;
inline constexpr std::uint32_t roleQO3Mesh = 0x101504;
using foundation::ctMeshInfo;
using foundation::ctMeshObject;

// LoadFromFile and LoadMeshFromStream flags: the object file's textures or materials groups are
// passed over.
inline constexpr std::uint32_t lfSkipTextures = 2;
inline constexpr std::uint32_t lfSkipMaterials = 4;

// The first part's root: the textures, the materials and the mesh object (its owner).
class TQO3Writer : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    std::uint8_t NoTextures = 0;
    std::uint8_t NoMaterials = 0;
    render::TTexturesWriter* TexturesWriter = nullptr;   // owned
    render::TMaterialsWriter* MaterialsWriter = nullptr; // owned

    void InitTracking(foundation::TObject* owner) override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;
    TMeshObject* MeshObject() const { return dynamic_cast<TMeshObject*>(Owner); }

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // The textures and materials the last read added to the lists go again (a damaged file).
    void RemoveAdded();
};

// Reads a model from the stream's position into the object (see the top of the file). Raises
// "corrupt fileformat" with fewer than four bytes left or a damaged object file (the object is
// left empty, and what the load added to the project's materials and textures is taken out again),
// "unknown fileformat" for any other kind; the importers raise their own errors.
void LoadMeshFromStream(TMeshObject* object, foundation::TStream& stream, std::uint32_t flags,
                        const std::string& path);

// Writes the object file at the path (atomically: the old file stays whole when the save fails;
// raises then).
void SaveObjectFile(TMeshObject* object, const std::string& path);

// Every ".qo3" file of the folder (and with recursive its subfolders; links are not followed) is
// loaded without its textures and materials, renamed to materials by the rules, re-based at the
// middle of x, the bottom of y and the back of z, and written back atomically. A file that cannot
// be read or written is logged and left as it was.
void UpdateObjectFolder(const std::string& folder, bool recursive, foundation::TObject* materials,
                        const std::vector<std::string>& rules, std::uint8_t ruleFlag);

} // namespace scene
