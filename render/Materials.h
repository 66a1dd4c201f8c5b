#pragma once
// Materials: how a surface is shaded (colours and lighting levels, textures with their texture
// matrices, lit or not) and, from that and the pass it is drawn in, which shader it uses. Materials
// live in material lists (the project's materials, the material catalogue read from folders of
// ".qm" files, the pattern materials of tile patterns); geometry refers to one through a material
// link that stores its name.
//
//   TMaterial             0x101201 ID; 0x101801 name; 0x101802 shader file name; 0x101901 unlit;
//                         groups 0x101806 info, 0x101803 textures
//   TColorMaterial        0x101902 device material (68 bytes); 0x101903 levels; 0x101904 roughness
//                         and blur; then the material's records
//   TMaterialTextures     groups 0x101704, one texture info each
//   TMaterialTextureInfo  0x101701 uniform name; 0x101702 texture name; 0x101703 matrix (16
//                         doubles, only when not the identity); groups 0x101705 texture,
//                         0x101706 2D render target, 0x101707 3D render target
//   TMaterialList         groups 0x101804, one material each (name and class name)
//   TMaterialLink         0x101800 ID of a material linked by object (read, not used);
//                         0x101801 material name
//
// A material file ".qm" is a cluster file of content type 7 (it starts with "qp3") or XML.
// UI thread only.
#include "render/ItemInfo.h"
#include "render/RenderTypes.h"
#include "render/Resources.h"
#include "render/Shaders.h"

#include "foundation/BaseLists.h"
#include "foundation/ClusteredIO.h"
#include "foundation/Matrices.h"
#include "foundation/PropertySource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class TMaterial;
class TMaterialList;
struct TRenderPass;

// An element of the XML form of a material file.
struct TXmlElement {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::vector<TXmlElement> Children;

    const std::string* Attribute(const std::string& name) const;
    const TXmlElement* Child(const std::string& name) const;
};
// The document's first element; false when the text is not well-formed XML or has no element.
bool ParseXmlDocument(const std::vector<std::uint8_t>& bytes, TXmlElement& root);
// A number of the XML form: "." or "," as the decimal separator; false when it is none.
bool ParseXmlNumber(const std::string& text, double& value);

inline constexpr std::uint32_t tagMaterialLinkID = 0x101800;
inline constexpr std::uint32_t tagMaterialName = 0x101801;
inline constexpr std::uint32_t tagMaterialShader = 0x101802;
inline constexpr std::uint32_t roleMaterialTextures = 0x101803;
inline constexpr std::uint32_t roleMaterialListItem = 0x101804;
inline constexpr std::uint32_t roleMaterialInfo = 0x101806;
inline constexpr std::uint32_t tagMaterialUnlit = 0x101901;
inline constexpr std::uint32_t tagColorDeviceMaterial = 0x101902;
inline constexpr std::uint32_t tagColorLevels = 0x101903;
inline constexpr std::uint32_t tagColorRB = 0x101904;
inline constexpr std::uint32_t tagTextureInfoUniform = 0x101701;
inline constexpr std::uint32_t tagTextureInfoTexture = 0x101702;
inline constexpr std::uint32_t tagTextureInfoMatrix = 0x101703;
inline constexpr std::uint32_t roleTextureInfo = 0x101704;
inline constexpr std::uint32_t roleTextureInfoTexture = 0x101705;
inline constexpr std::uint32_t roleTextureInfoTarget2D = 0x101706;
inline constexpr std::uint32_t roleTextureInfoTarget3D = 0x101707;

// The content type of material files.
inline constexpr std::int32_t ctMaterial = 7;

// The preview a material info renders (a sphere through the object preview renderer); installed
// by the scene layer. Without one a preview cannot be rendered (the item falls back to its
// placeholder).
using TMaterialPreviewRenderer = void (*)(TMaterial* material, TPreviewImage& image);
void SetMaterialPreviewRenderer(TMaterialPreviewRenderer renderer);

class TMaterialInfo : public TItemInfo2 {
public:
    bool HasPreviewSource() override { return true; }
    // The material's name.
    std::string GetDefaultName() override;
    // 256 x 256, through the installed renderer; raises without one.
    void RenderPreview(TPreviewImage& image) override;
};

class TMaterialTextureInfo : public foundation::TBaseObject,
                             public foundation::INamedObject,
                             public foundation::IClusteredIO {
public:
    std::string UniformName;
    foundation::TMat4d Matrix = foundation::IdentityMat4d;
    TTexture* Texture = nullptr; // belongs to the textures list
    std::uint8_t HasMatrix = 0;

    // The uniform name followed by the texture's name in parentheses.
    std::string GetName() override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// A material's textures; OnChange is the material's TexturesChanged.
class TMaterialTextures : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    TMaterial* Material = nullptr; // told of every change (nil: nobody)

    TMaterialTextureInfo* Info(int index) const { return static_cast<TMaterialTextureInfo*>(Items[index]); }
    TMaterialTextureInfo* FindInfo(const std::string& uniformName) const;
    TTexture* GetTexture(const std::string& uniformName) const;
    void SetTexture(const std::string& uniformName, TTexture* texture);
    void SetTextureMatrix(const std::string& uniformName, const foundation::TMat4d& matrix);
    void ReloadTextures();
    void CollectTextures(foundation::TBaseList* list) const;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// A flat byte description of a material (WriteProperties).
class TPropertyWriter {
public:
    std::vector<std::uint8_t> Bytes;
    void WriteBytes(const void* data, std::size_t n);
    void WriteInt(std::int32_t v) { WriteBytes(&v, 4); }
    void WriteText(const std::string& text);
};

class TMaterial : public foundation::TBaseObject,
                  public foundation::INamedObject,
                  public foundation::IClusteredIO {
public:
    // Fields, in order.
    std::string Name;
    TShader* Shader = nullptr;               // the chosen shader (belongs to the shaders list)
    TMaterialInfo* Info = nullptr;           // owned
    TTexModuleState* TexState = nullptr;     // owned
    TMaterialTextures* Textures = nullptr;   // owned
    TShaderParameters* Parameters = nullptr; // owned, built on demand
    std::uint32_t RenderFlags = 0;
    std::uint8_t Unlit = 0;
    std::int32_t Hash = 0;
    std::string PendingShaderName; // a shader record read from a file
    // The unlit-shading flag the shader was chosen under (not stored).
    std::uint8_t ShaderUnlitShading = 0;

    void AfterCreate() override;
    void Create(foundation::TObject* owner) override;
    void Destroy() override;

    // --- virtual operations, in slot order
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    virtual void SetUniform(TUniformVariable* uniform);
    // The name and textures of an XML material element.
    virtual void LoadFromXML(const TXmlElement& element);
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
    virtual void ShaderChanged();
    // The sort key of this class's mesh batches.
    virtual int BatchOrder() const { return 0; }
    virtual bool Apply(TRenderPass& pass, bool highlight);
    virtual void Unapply(TRenderPass& pass);
    // Raises on a file that cannot be read.
    virtual void LoadFromFile(const std::string& fileName, std::int32_t kind, std::uint32_t flags);
    // The same from the bytes of a file of that name.
    void LoadFromBytes(const std::vector<std::uint8_t>& bytes, const std::string& fileName, std::int32_t kind,
                       std::uint32_t flags);
    virtual void ResetDeviceState();
    virtual TShader* ChooseShader();
    virtual bool IsTransparent(bool flag) { return flag; }
    virtual void WriteProperties(TPropertyWriter& writer);
    virtual void ComputeHash() { Hash = -1; }

    // INamedObject
    std::string GetName() override { return Name; }

    void SetName(const std::string& name);
    void RefreshInfoCaptions();
    std::string GetDisplayName();
    void UpdateShader() { SetShader(ChooseShader()); }
    void SetShader(TShader* shader);
    void SetRenderFlags(std::uint32_t flags);
    // The stage whose sampler is the info's uniform gets its texture.
    void TexturesChanged(TMaterialTextureInfo* info);
    // The macro list of the shader choice (tests and diagnostics): "" for the shadow-map shader.
    std::string ShaderMacros();

protected:
    // The shared records (name, shader, unlit, then the sub-objects).
    void WriteMaterialRecords(foundation::TClusterWriteContext& context);
    void BuildParameters(TRenderContext* context);
    // Gives the next texture stage to the sampler of that name: the sampler's name and stage
    // number, the texture (and matrix) the material has for it.
    void TakeTextureStage(const std::string& samplerName);
    // Without a program: the base map on stage 0 when no stage is in use, so that the stages bind
    // it (made on demand) and Unapply frees the stage again.
    void BindBaseMap();
};

class TColorMaterial : public TMaterial {
public:
    TDeviceMaterial DeviceMaterial;
    foundation::TVec3s Levels{0, 0, 0};               // ambient, diffuse, specular level
    float RB[2] = {0, 0};                             // roughness, blur
    TShaderParameters* HighlightParameters = nullptr; // owned, made on demand

    TColorMaterial();
    void Destroy() override;

    void SetUniform(TUniformVariable* uniform) override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    void ShaderChanged() override;
    bool Apply(TRenderPass& pass, bool highlight) override;
    void Unapply(TRenderPass& pass) override;
    void ResetDeviceState() override;
    bool IsTransparent(bool flag) override;
    void WriteProperties(TPropertyWriter& writer) override;
    void ComputeHash() override;

    void LoadFromXML(const TXmlElement& element) override;
    // The device material the fixed-function pipeline gets (the colour table).
    TDeviceMaterial EffectiveDeviceMaterial() const;
};

class TNoLightMaterial : public TColorMaterial {
public:
    TNoLightMaterial() { Unlit = 1; }
};

// Colour materials of geometry the program makes itself: not followed by the undo journal.
class TInternalMaterial : public TColorMaterial {
public:
    void InitTracking(foundation::TObject* owner) override;
};
class TInternalNoLightMaterial : public TNoLightMaterial {
public:
    void InitTracking(foundation::TObject* owner) override;
};
// Chooses its shader at once: "VSONLY.SH" outside a shadow-map pass.
class TInternalTransparentMaterial : public TInternalMaterial {
public:
    void Create(foundation::TObject* owner) override;
    TShader* ChooseShader() override;
};

// A change handler of a material list: Routine(Self, list).
struct TMaterialListHandler {
    void (*Routine)(void* self, TMaterialList* list) = nullptr;
    void* Self = nullptr;
};

class TMaterialList : public foundation::TBaseOwnList, public foundation::IClusteredIO {
public:
    std::string BaseFolder;
    std::vector<TMaterialListHandler> ChangeHandlers;
    std::vector<std::string> Folders; // relative to BaseFolder, duplicates ignored

    void Destroy() override;
    void Changed() override;

    TMaterial* Material(int index) const { return static_cast<TMaterial*>(Items[index]); }
    // nil means TColorMaterial; named "Material" + the current count.
    TMaterial* AddMaterial(const foundation::TBaseClass* cls);
    TColorMaterial* AddColorMaterial(const std::string& name);
    void AddFolder(const std::string& folder);
    // Every ".qm" file of the folder (and with recursive its subfolders, never through a link).
    void LoadFolder(const std::string& folder, bool recursive, bool reloadExisting, bool renameToFile);
    TMaterial* FindByName(const std::string& name) const;
    int IndexOfName(const std::string& name) const;
    TMaterial* FindByCaption(const std::string& caption) const;
    // The file a material name leads to, confined to BaseFolder and its Folders.
    bool FindMaterialFile(const std::string& name, std::string& path) const;
    TMaterial* FindOrLoad(const std::string& name);
    void SetRenderFlags(std::uint32_t flags);
    void ResetDeviceStates();
    void SortItems();
    void AddChangeHandler(TMaterialListHandler handler);
    void RemoveChangeHandler(TMaterialListHandler handler);

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// The change event of a link: Routine(Self, link).
struct TMaterialLinkEvent {
    void (*Routine)(void* self, class TMaterialLink* link) = nullptr;
    void* Self = nullptr;
};

class TMaterialLink : public foundation::TBaseObject,
                      public foundation::IClusteredIO,
                      public foundation::IPropertySource {
public:
    std::uint8_t ByObject = 0;
    std::string MaterialName = "default";
    TMaterial* Material = nullptr;
    TMaterialLinkEvent OnChange;

    void Create(foundation::TObject* owner) override;
    void Destroy() override;

    // An empty name means "default".
    void SetMaterialName(const std::string& name);
    void SetMaterial(TMaterial* material);
    // The link holds a material its owner made for itself when first drawn (a print item's own
    // unlit material): what the link names follows from its owner, so neither the journal nor the
    // change flags hear of it.
    void HoldOwnMaterial(TMaterial* material);
    void ChooseMaterial(const std::string& caption);
    std::string GetMaterialName();
    std::string GetGroupCaption();
    TMaterialLink* GetValueObject() { return this; }

    // The linked material goes away (with the project materials, or alone).
    void Unlink(foundation::TBaseObject* other) override;

    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    // IPropertySource: the material's caption, edited in a material editor.
    std::string GetCaption() override { return GetMaterialName(); }
    std::string PropertyClass() override { return "TObjectPropertyMaterials"; }
    void RegisterValue(foundation::TRegisterValueCallback callback, ui::TPropertyList* list) override;
    void ApplyEdit(foundation::TSetPropertyParams* params) override;
    std::int32_t RegisteredIndex = -1;

private:
    void DetachMaterial();
    void AttachMaterial(TMaterial* material);
    void HoldMaterial(TMaterial* material);
    void FireChange();
};

} // namespace render
