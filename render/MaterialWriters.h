#pragma once
// The textures and materials a file carries ahead of its objects. A project file (and an object
// file) writes one group of the 2D textures and one group of the materials its objects use, so
// that the file opens with its own looks where the catalogue lacks them. Read back, a texture or
// material whose name already exists is kept as it is (the file's objects then use it by name);
// any other is made and added: textures to the process-wide textures list, materials to the
// project's materials.
//
//   TTexturesWriter    groups 0x101705, one 2D texture each (object name = texture name)
//   TMaterialsWriter   groups 0x101505, one material each (object name = material name)
//
// Both are auxiliary objects of the file's root, never followed by the undo journal (so they are
// never written into undo steps: they carry no change flags). What they write is collected from
// their source object at write time: the materials that answer the materials query (command 44)
// and the textures that answer the textures query (command 43), asked of the source and of each
// of those materials. UI thread only.
#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class TMaterial;
class TMaterialList;
class TTexture;
class TTexturesList;

inline constexpr std::uint32_t roleWrittenTexture = 0x101705;
inline constexpr std::uint32_t roleWrittenMaterial = 0x101505;

// The materials the source object uses, each once, in the order met (command 44 over the whole
// tree below it).
std::vector<TMaterial*> CollectUsedMaterials(foundation::TBaseObject* source);
// The 2D textures of the source and of the materials it uses, each once, in the order met.
std::vector<TTexture*> CollectUsedTextures(foundation::TBaseObject* source);

class TTexturesWriter : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    // What is written: the textures its objects use (nil: nothing).
    foundation::TBaseObject* Source = nullptr;
    // Where textures read are looked up and made (nil: the process-wide textures list; without
    // one the groups are passed over).
    TTexturesList* Textures = nullptr;
    // The textures the last read made (in the order made).
    std::vector<TTexture*> Added;

    // Never tracked.
    void InitTracking(foundation::TObject* owner) override;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

private:
    TTexturesList* Target() const;
};

class TMaterialsWriter : public foundation::TBaseObject, public foundation::IClusteredIO {
public:
    // What is written: the materials its objects use (nil: nothing).
    foundation::TBaseObject* Source = nullptr;
    // Where materials read go (nil: the current project's materials; without any the groups are
    // passed over).
    TMaterialList* Materials = nullptr;
    // The materials the last read added to that list (in the order added).
    std::vector<TMaterial*> Added;

    // Never tracked.
    void InitTracking(foundation::TObject* owner) override;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    // An empty name, or the name of a material the list holds: the group is skipped. Otherwise a
    // material of the stored class (a TMaterial or descendant; none named: a colour material)
    // under that name joins the list.
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    // Takes the materials the last read added out of the list again (a file that was rejected).
    void RemoveAdded();

private:
    TMaterialList* Target() const;
};

} // namespace render
