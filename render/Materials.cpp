/*
 * Keeps the look of a surface, loads and stores it, and puts it on the render context for drawing.
 * A material owns an info object, the state of its texture stages and a list of texture entries
 * keyed by uniform name; loading fills these before a shader is chosen, because the shader's
 * macros depend on the textures present. The first Apply with a bound shader builds the parameter
 * list from the shader's uniforms, and each sampler among them takes the next free stage. That
 * list is kept until the shader changes. Every Apply needs an Unapply on the same context, which
 * unbinds in the opposite order.
 */
#include "render/Materials.h"

#include "render/MaterialsInternal.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/Crc32.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/KeyValueList.h"
#include "foundation/LoadFixups.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace render {

using foundation::TBaseObject;
using foundation::TMat4d;
using foundation::TVec4s;
using materials_internal::Lower;

namespace {

// Null until a renderer is registered; until then RenderPreview throws.
TMaterialPreviewRenderer previewRenderer = nullptr;

// Compares exactly, without a tolerance: an element of 0.9999999 on the diagonal already makes the
// matrix count as a real transformation.
bool IsIdentity(const TMat4d& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

// (component x scale) ^ exponent, with 1 for exponent 0 and 0 for base 0.
float Shade(float component, float scale, float exponent) {
    // The exponent is tested first, so a zero base with a zero exponent gives 1. For a component
    // of 0.5, scale 0.85 and exponent 1.1 the result is 0.425 ^ 1.1, about 0.39.
    if (exponent == 0.0f) return 1.0f;
    const float base = component * scale;
    if (base == 0.0f) return 0.0f;
    return std::pow(base, exponent);
}

// Cuts at the last separator of either kind and then at the last dot: "maps/wood.oak.png" gives
// "wood.oak". A dot in first place is not taken as the start of an extension, so ".png" stays
// whole.
std::string StemOf(const std::string& fileName) {
    std::string name = fileName;
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

} // namespace

void SetMaterialPreviewRenderer(TMaterialPreviewRenderer renderer) {
    previewRenderer = renderer;
}

namespace {
// True only for an attribute that is present and reads "false" or "0" in any letter case. A
// missing attribute gives false, which LoadFromXML relies on to pass over maps that do not state
// their condition.
bool AttributeIsFalse(const TXmlElement& e, const std::string& name) {
    const std::string* v = e.Attribute(name);
    if (!v) return false;
    const std::string l = Lower(*v);
    return l == "false" || l == "0";
}
// The target keeps its value when the attribute is missing or is not a number. Parsing goes into a
// local variable so that a half-read text cannot reach the target.
void ReadNumber(const TXmlElement& e, const std::string& name, float& target) {
    if (const std::string* v = e.Attribute(name)) {
        double d;
        if (ParseXmlNumber(*v, d)) target = static_cast<float>(d);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TMaterialInfo

std::string TMaterialInfo::GetDefaultName() {
    if (auto* m = dynamic_cast<TMaterial*>(Owner)) return m->Name;
    return std::string();
}

void TMaterialInfo::RenderPreview(TPreviewImage& image) {
    auto* m = dynamic_cast<TMaterial*>(Owner);
    // Thrown before the image is reset, so on failure the caller's picture is unchanged.
    if (!previewRenderer || !m) throw foundation::Exception("No material preview renderer");
    image.Reset(256, 256);
    previewRenderer(m, image);
}

// ---------------------------------------------------------------------------------------------
// TMaterialTextureInfo

std::string TMaterialTextureInfo::GetName() {
    // Gives for example "baseMap(wood)", or "baseMap()" when no texture is set.
    return UniformName + "(" + (Texture ? Texture->Name : std::string()) + ")";
}

// The texture is stored twice over: by name in a record, which is enough when the reader already
// has it, and as a child object carrying its content.
void TMaterialTextureInfo::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        context.Writer->WriteString(tagTextureInfoUniform, UniformName);
        if (Texture) context.Writer->WriteString(tagTextureInfoTexture, Texture->Name);
        if (HasMatrix) context.Writer->WriteDMatrix(tagTextureInfoMatrix, Matrix);
    }
    // The texture itself, so that a file carries its image (not in the light mode).
    if (Texture && foundation::WritesChildren(context, this) && !context.OmitBulk) {
        // Render targets are tested before plain 2D textures, so one that also passes for a
        // T2DTexture still gets its own role. A texture of any other class leaves the role at 0
        // and is stored by name alone.
        std::uint32_t role = 0;
        if (dynamic_cast<TRenderTarget3DTexture*>(Texture))
            role = roleTextureInfoTarget3D;
        else if (dynamic_cast<TRenderTarget2DTexture*>(Texture))
            role = roleTextureInfoTarget2D;
        else if (dynamic_cast<T2DTexture*>(Texture))
            role = roleTextureInfoTexture;
        if (role) context.Writer->WriteObject(context, Texture, role, Texture->ClassName(), Texture->Name);
    }
    foundation::EndObjectWrite(context, this);
}

int TMaterialTextureInfo::ReadRecord(foundation::TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    switch (context.Reader->Tag()) {
    case tagTextureInfoUniform: UniformName = context.Reader->ReadString(); return foundation::rrHandled;
    case tagTextureInfoTexture: {
        const std::string name = context.Reader->ReadString();
        // A name that is not in the list leaves Texture as it was, and the record still counts as
        // handled. The child group, if the file has one, can supply the texture afterwards.
        if (TextureResources)
            if (TTexture* t = TextureResources->FindTexture(name)) Texture = t;
        return foundation::rrHandled;
    }
    case tagTextureInfoMatrix:
        context.Reader->ReadDMatrix(Matrix);
        // The flag is derived from the matrix and not stored, so an identity matrix read from a
        // file counts as no matrix.
        HasMatrix = IsIdentity(Matrix) ? 0 : 1;
        return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

foundation::TChildAnswer TMaterialTextureInfo::CreateChild(foundation::TClusterReadContext&,
                                                           std::uint32_t role, const std::string&,
                                                           const std::string& objectName, std::uint32_t) {
    // Without the textures list or a name there is nothing the group could be attached to.
    if (!TextureResources || objectName.empty()) return nullptr;
    switch (role) {
    case roleTextureInfoTexture: {
        TTexture* t = TextureResources->GetTexture(objectName);
        if (!t) return nullptr;
        t->NameFromFile = true;
        Texture = t;
        return Texture;
    }
    case roleTextureInfoTarget2D:
    case roleTextureInfoTarget3D: {
        const bool is2D = role == roleTextureInfoTarget2D;
        // A render target of the right kind is kept and only renamed, so other holders of the
        // pointer keep a valid object. With no texture, or one of another kind, a new target is
        // made.
        const bool fits = Texture && (is2D ? dynamic_cast<TRenderTarget2DTexture*>(Texture) != nullptr
                                           : dynamic_cast<TRenderTarget3DTexture*>(Texture) != nullptr);
        if (fits) {
            Texture->Name = objectName;
        } else {
            // The texture the info held stays in the textures list: other materials may hold it
            // too, and the list frees it with the device's resources.
            Texture = is2D ? static_cast<TTexture*>(
                                 TextureResources->CreateRenderTarget(objectName, 2, 2, fmtA8R8G8B8, false))
                           : static_cast<TTexture*>(
                                 TextureResources->CreateRenderTarget3D(objectName, 2, 2, 1, fmtA8R8G8B8));
        }
        return Texture;
    }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TMaterialTextures

TMaterialTextureInfo* TMaterialTextures::FindInfo(const std::string& uniformName) const {
    // Names are compared exactly and the first match wins, so the uniform name acts as the key of
    // the list. SetTexture and SetTextureMatrix keep it unique by searching before they add.
    for (int i = 0; i < Count; ++i)
        if (Info(i)->UniformName == uniformName) return Info(i);
    return nullptr;
}

TTexture* TMaterialTextures::GetTexture(const std::string& uniformName) const {
    const TMaterialTextureInfo* info = FindInfo(uniformName);
    if (!info || !info->Texture) return nullptr;
    // The shared "no texture" object counts as none. An entry that SetTextureMatrix made only to
    // hold a matrix therefore does not turn on the TEXTURE or BUMP macro in ShaderMacros.
    if (TTexture* none = TTexModuleState::NoTexture(); none && info->Texture == none) return nullptr;
    return info->Texture;
}

// Replaces the texture of the named entry or adds an entry for it. A null texture does not remove
// the entry, so a matrix set earlier for that uniform survives.
void TMaterialTextures::SetTexture(const std::string& uniformName, TTexture* texture) {
    TMaterialTextureInfo* info = FindInfo(uniformName);
    // The journal is told before anything changes, the order the setters here share: report first,
    // then alter, then call Change.
    foundation::JournalChanged(this);
    if (!info) {
        info = TBaseObject::New<TMaterialTextureInfo>(this);
        info->UniformName = uniformName;
        Add(info);
    } else {
        foundation::JournalChanged(info);
    }
    info->Texture = texture;
    info->Change(1);
    // Passes the new texture on to a stage that may already be in use, so the parameter list need
    // not be rebuilt.
    if (Material) Material->TexturesChanged(info);
}

void TMaterialTextures::SetTextureMatrix(const std::string& uniformName, const TMat4d& matrix) {
    TMaterialTextureInfo* info = FindInfo(uniformName);
    if (!info) {
        foundation::JournalChanged(this);
        info = TBaseObject::New<TMaterialTextureInfo>(this);
        info->UniformName = uniformName;
        // The entry needs no real texture yet. GetTexture reports this placeholder as null until
        // SetTexture replaces it.
        info->Texture = TTexModuleState::NoTexture();
        info->Matrix = matrix;
        info->HasMatrix = 1;
        Add(info);
        return;
    }
    foundation::JournalChanged(info);
    info->Matrix = matrix;
    // Setting the identity switches the matrix off again: Write then omits its record.
    info->HasMatrix = IsIdentity(matrix) ? 0 : 1;
    info->Change(1);
    if (Material) Material->TexturesChanged(info);
}

// Entries without a texture, or with one that is not a T2DTexture, fail the cast and are passed
// over.
void TMaterialTextures::ReloadTextures() {
    for (int i = 0; i < Count; ++i)
        if (auto* t = dynamic_cast<T2DTexture*>(Info(i)->Texture)) t->Reload();
}

// Adds the pointers without looking for repeats, and the "no texture" object goes in like any
// other. Callers that need each texture once must sort that out themselves, as CollectUsedTextures
// does.
void TMaterialTextures::CollectTextures(foundation::TBaseList* list) const {
    if (!list) return;
    for (int i = 0; i < Count; ++i)
        if (Info(i)->Texture) list->Add(Info(i)->Texture);
}

void TMaterialTextures::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) foundation::WriteObjectIDRecord(context, this);
    if (foundation::WritesChildren(context, this))
        for (int i = 0; i < Count; ++i)
            context.Writer->WriteObject(context, Info(i), roleTextureInfo, Info(i)->ClassName(),
                                        Info(i)->UniformName);
    foundation::EndObjectWrite(context, this);
}

int TMaterialTextures::ReadRecord(foundation::TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    return foundation::rrNotMine;
}

foundation::TChildAnswer TMaterialTextures::CreateChild(foundation::TClusterReadContext& context,
                                                        std::uint32_t role, const std::string&,
                                                        const std::string&, std::uint32_t id) {
    if (role != roleTextureInfo) return nullptr;
    // Outside a load with mapped IDs an entry with the stored ID is filled again in place, so
    // pointers to it stay good and no double appears. A load with mapped IDs gets a new entry for
    // each group, which works because TMaterial::CreateChild empties the list first.
    if (!context.UseIDMap && id != 0)
        for (int i = 0; i < Count; ++i)
            if (Info(i)->ID == id) return Info(i);
    auto* info = TBaseObject::New<TMaterialTextureInfo>(this);
    Add(info);
    return info;
}

// ---------------------------------------------------------------------------------------------
// TPropertyWriter

void TPropertyWriter::WriteBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    Bytes.insert(Bytes.end(), p, p + n);
}

// The length goes ahead of the characters and no terminator follows. That keeps neighbouring texts
// apart: "ab" and "c" give other bytes than "a" and "bc".
void TPropertyWriter::WriteText(const std::string& text) {
    WriteInt(static_cast<std::int32_t>(text.size()));
    WriteBytes(text.data(), text.size());
}

// ---------------------------------------------------------------------------------------------
// TMaterial

void TMaterial::AfterCreate() {
    // Makes the parts that most other methods use without testing for null, so a material is
    // usable only after this has run.
    TBaseObject::AfterCreate();
    Info = TBaseObject::New<TMaterialInfo>(this);
    TexState = TBaseObject::New<TTexModuleState>(this);
    Textures = TBaseObject::New<TMaterialTextures>(this);
    // The way back by which SetTexture and SetTextureMatrix reach the stages. Destroy clears it
    // again.
    Textures->Material = this;
}

void TMaterial::Create(foundation::TObject* owner) {
    TBaseObject::Create(owner);
}

void TMaterial::Destroy() {
    foundation::FreeAndNil(Parameters);
    // Cut before the list is freed, so that nothing done while the entries go away can call into a
    // material that is being taken apart.
    if (Textures) Textures->Material = nullptr;
    foundation::FreeAndNil(Textures);
    foundation::FreeAndNil(TexState);
    foundation::FreeAndNil(Info);
    TBaseObject::Destroy();
}

// The query for textures ends here and does not go on to the base class. Parameters of another
// type are ignored without an error.
void TMaterial::ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) {
    if (code == foundation::cmEnumTextures) {
        if (auto* p = dynamic_cast<foundation::TEnumTexturesParams*>(params))
            Textures->CollectTextures(p->Items);
        return;
    }
    TBaseObject::ExecuteCommand(code, params);
}

// Only samplers concern the base class, and they are served by taking a stage. Descendants handle
// the names they know first and hand the rest down to this method.
void TMaterial::SetUniform(TUniformVariable* uniform) {
    if (dynamic_cast<TSamplerUniformVariable*>(uniform)) TakeTextureStage(uniform->Name);
}

// Stages are given out in the order of the calls: with samplers baseMap and then bumpMap, the
// first gets stage 0, the second stage 1, and Count ends at 2. A sampler with no entry of its name
// still uses up a stage.
void TMaterial::TakeTextureStage(const std::string& samplerName) {
    if (!TexState) return;
    const std::int32_t stage = TexState->Count;
    // All stages are taken: the sampler gets none and Count stays within the array.
    if (stage >= static_cast<std::int32_t>(TexState->Stages.size())) return;
    TTexModuleState::TStage& s = TexState->Stages[static_cast<std::size_t>(stage)];
    if (s.Sampler) {
        s.Sampler->SetName(samplerName);
        // The value of a sampler uniform is the number of the stage it reads from.
        s.Sampler->SetInteger(stage);
    }
    if (const TMaterialTextureInfo* info = Textures->FindInfo(samplerName)) {
        s.Texture = info->Texture;
        if (info->HasMatrix && s.Matrix) s.Matrix->SetMat4(foundation::Mat4dToMat4s(info->Matrix));
    }
    TexState->Count = stage + 1;
}

// Serves drawing without a shader, where no sampler uniform asks for a stage. The test of Count
// keeps repeated Apply calls from taking a further stage for the same texture.
void TMaterial::BindBaseMap() {
    if (TexState && TexState->Count == 0 && Textures->GetTexture("baseMap")) TakeTextureStage("baseMap");
}

void TMaterial::LoadFromXML(const TXmlElement& element) {
    // A name given in the file replaces the one LoadFromBytes took from the file name; an empty
    // one does not.
    if (const std::string* name = element.Attribute("MaterialName"); name && !name->empty()) SetName(*name);
    const TXmlElement* shader = element.Child("ShaderMaterial");
    if (!shader) return;
    // Pairs each XML element with the uniform its texture goes to, unless the element names
    // another one itself.
    struct {
        const char* element;
        const char* uniform;
    } maps[] = {{"Texture", "baseMap"}, {"BumpTexture", "bumpMap"}};
    for (const auto& m : maps) {
        const TXmlElement* t = shader->Child(m.element);
        // Read only when it says explicitly that it is not disabled.
        if (!t || !AttributeIsFalse(*t, "Disabled")) continue;
        const TXmlElement* file = t->Child("Texture");
        const std::string* fileName = file ? file->Attribute("File") : nullptr;
        if (!fileName || fileName->empty()) continue;
        std::string uniform = m.uniform;
        if (const std::string* u = t->Attribute("UniformName")) uniform = *u;
        // The bare file name: a name from a file never chooses a folder.
        const std::string bare = StemOf(*fileName) + [&] {
            // Supplies the extension, dot included, that StemOf removed: "C:\maps\Wood.png" gives
            // "Wood" there and ".png" here. The last component is cut off first, so a dot in a
            // folder name is not mistaken for an extension.
            const std::string& f = *fileName;
            const auto slash = f.find_last_of("/\\");
            const std::string base = slash == std::string::npos ? f : f.substr(slash + 1);
            const auto dot = base.find_last_of('.');
            return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
        }();
        if (!TextureResources) continue;
        TTexture* texture = TextureResources->GetTexture(bare);
        if (!texture) continue;
        // The name came out of a file, so the mark that confines later file searches is set, as
        // for textures read from clusters.
        texture->NameFromFile = true;
        Textures->SetTexture(uniform, texture);
    }
}

// Writes everything except the end of the object. A descendant can so put its own records in front
// and still call EndObjectWrite exactly once, as TColorMaterial::Write does.
void TMaterial::WriteMaterialRecords(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        context.Writer->WriteString(tagMaterialName, Name);
        if (Shader) context.Writer->WriteString(tagMaterialShader, Shader->Name);
        context.Writer->WriteByte(tagMaterialUnlit, Unlit);
    }
    if (foundation::WritesChildren(context, this)) {
        context.Writer->WriteObject(context, Info, roleMaterialInfo);
        context.Writer->WriteObject(context, Textures, roleMaterialTextures);
    }
}

void TMaterial::Write(foundation::TClusterWriteContext& context) {
    WriteMaterialRecords(context);
    foundation::EndObjectWrite(context, this);
}

namespace {
// Plain function to give to a TExecEvent, which pairs a function pointer with the object passed as
// self.
void UpdateShaderAfterLoad(void* self) {
    static_cast<TMaterial*>(self)->UpdateShader();
}
} // namespace

int TMaterial::ReadRecord(foundation::TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    switch (context.Reader->Tag()) {
    case tagMaterialName: Name = context.Reader->ReadString(); return foundation::rrHandled;
    case tagMaterialShader:
        // The shader is not chosen at this point: the textures that decide its macros are written
        // as children after this record. The name is kept, and a post task updates the shader
        // later.
        PendingShaderName = context.Reader->ReadString();
        if (context.Assigner)
            context.Assigner->AddPostTask(this, foundation::TExecEvent{&UpdateShaderAfterLoad, this});
        return foundation::rrHandled;
    case tagMaterialUnlit: Unlit = context.Reader->GetByte(); return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

// Hands out the parts AfterCreate made and does not create new ones, so the pointers held by the
// material stay the same through a load.
foundation::TChildAnswer TMaterial::CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                                const std::string&, const std::string&, std::uint32_t) {
    if (role == roleMaterialTextures) {
        // A load with mapped IDs replaces the texture entries. Otherwise the old ones stay, so
        // that TMaterialTextures can match them by ID.
        if (context.UseIDMap) Textures->Clear();
        return Textures;
    }
    if (role == roleMaterialInfo) return Info;
    return nullptr;
}

// The parameter list mirrors the uniforms of the former shader and the stage handles were looked
// up in it, so neither may outlive it. The next Apply builds the list again.
void TMaterial::ShaderChanged() {
    foundation::FreeAndNil(Parameters);
    if (TexState) TexState->ResetHandles();
}

// Parameters must be null on entry, as the pointer is overwritten without freeing. The list is
// created without an owner and is freed by ShaderChanged or Destroy.
void TMaterial::BuildParameters(TRenderContext* context) {
    Parameters = TBaseObject::New<TShaderParameters>(nullptr);
    if (Shader) Shader->EnumerateUniforms(Parameters);
    // Taken out before values are assigned, so the material does not set uniforms that the context
    // claims for itself.
    if (context) context->RemoveContextUniforms(Parameters);
    // Must come before the loop, because SetUniform gives out stages counting on from
    // TexState->Count.
    if (TexState) TexState->Reset();
    for (int i = 0; i < Parameters->Count; ++i)
        SetUniform(Parameters->Variable(i));
}

bool TMaterial::Apply(TRenderPass& pass, bool) {
    TRenderContext* context = pass.Context;
    if (!context) return false;
    // Remembers which state of the global switch the current shader was chosen for, so that
    // flipping the switch reaches each material at its next Apply.
    if (ShaderUnlitShading != (UnlitShading ? 1 : 0)) {
        ShaderUnlitShading = UnlitShading ? 1 : 0;
        UpdateShader();
    }
    // Comes before the binding, since other flags can bring in another shader and drop the
    // parameter list.
    SetRenderFlags(context->RenderFlags);
    const bool bound = ShadersEnabled && Shader && Shader->Bind(context);
    context->SetFillMode(Wireframe ? 2 : 3);
    if (bound) {
        // Built on first use after a shader change and then reused, so values that SetUniform
        // copied stay in the list until the next rebuild.
        if (!Parameters) BuildParameters(context);
        Parameters->Apply(context, Shader);
        TexState->Apply(context, Shader);
    } else {
        BindBaseMap();
        TexState->Apply(context, nullptr);
    }
    return true;
}

// Runs against the order of Apply: stages, then parameters, then the shader itself, which both
// need for their own clean-up.
void TMaterial::Unapply(TRenderPass& pass) {
    TRenderContext* context = pass.Context;
    if (!context) return;
    TexState->Unapply(context, Shader);
    if (ShadersEnabled && Shader) {
        if (Parameters) Parameters->Unapply(context, Shader);
        Shader->Unbind(context);
    }
}

// Reads the whole file into memory first, so that both formats are told apart and loaded in one
// place.
void TMaterial::LoadFromFile(const std::string& fileName, std::int32_t kind, std::uint32_t flags) {
    foundation::TMemoryStream stream;
    stream.LoadFromFile(std::filesystem::path(fileName));
    LoadFromBytes(stream.Bytes(), fileName, kind, flags);
}

void TMaterial::LoadFromBytes(const std::vector<std::uint8_t>& bytes, const std::string& fileName,
                              std::int32_t kind, std::uint32_t flags) {
    // Set first as a fallback; a name stored in the file replaces it while loading. If loading
    // throws, this name remains.
    SetName(StemOf(fileName));
    // The three leading bytes decide: "qp3" means a clustered file, anything else, shorter input
    // included, is tried as XML.
    if (bytes.size() >= 3 && bytes[0] == 'q' && bytes[1] == 'p' && bytes[2] == '3') {
        foundation::TMemoryStream stream;
        stream.Assign(bytes);
        stream.Seek(0, foundation::TSeekOrigin::Beginning);
        const int result =
            foundation::LoadClusterFile(stream, this, kind, ctMaterial, nullptr, (flags & 1) != 0);
        if (result != foundation::clrOK)
            throw foundation::Exception("Can't read material file " + fileName + " (" +
                                        std::to_string(result) + ")");
        return;
    }
    TXmlElement root;
    // The whole document is parsed before anything is taken from it, so a malformed one changes
    // nothing but the name.
    if (!ParseXmlDocument(bytes, root)) throw foundation::Exception("Can't read material file " + fileName);
    LoadFromXML(root);
    // The textures come before the shader, because ShaderMacros looks at which maps are set.
    if (TextureResources) Textures->ReloadTextures();
    if (ShaderResources) UpdateShader();
}

// Drops device handles only. The stages and the parameter list with its values stay, whereas
// ShaderChanged frees the list.
void TMaterial::ResetDeviceState() {
    if (TexState) TexState->ResetHandles();
    if (Parameters) Parameters->ResetHandles();
}

// Unlit drawing excludes shadows, reflections and depth output, but textures count in both cases.
// A lit material with a baseMap that receives shadows gets SHADOWS and TEXTURE; the same material
// with Unlit set gets DIFFUSEONLY and TEXTURE.
std::string TMaterial::ShaderMacros() {
    if (RenderFlags & rfShadowMap) return std::string();
    foundation::TKeyValueList macros;
    if (Unlit || ForceDiffuseOnly || UnlitShading) {
        macros.SetValue("DIFFUSEONLY", "1");
    } else {
        if (RenderFlags & rfShadowsReceived) macros.SetValue("SHADOWS", "1");
        if (RenderFlags & rfReflections) macros.SetValue("REFLECTIONS", "1");
        if (PixelShaderMajor >= 3 && (RenderFlags & rfDepthLayer)) macros.SetValue("OUTPUT_DEPTH", "1");
    }
    if (Textures->GetTexture("baseMap")) macros.SetValue("TEXTURE", "1");
    if (Textures->GetTexture("bumpMap")) macros.SetValue("BUMP", "1");
    return MacroText(macros);
}

// In the shadow map pass every material that keeps this choice shares one shader without macros,
// whatever its textures. The result is null while there are no shader resources.
TShader* TMaterial::ChooseShader() {
    if (!ShaderResources) return nullptr;
    if (RenderFlags & rfShadowMap) return ShaderResources->GetShader("GENSHADOW.SH", "");
    return ShaderResources->GetShader("Render.SH", ShaderMacros());
}

// Lays the properties out one after another. The entry count comes before the entries and each
// image is led by its length, so the layout stays unambiguous. Descendants append their own data
// after this part.
void TMaterial::WriteProperties(TPropertyWriter& writer) {
    writer.WriteText(ClassName());
    writer.WriteText(Name);
    writer.WriteBytes(&Unlit, 1);
    writer.WriteInt(Textures->Count);
    for (int i = 0; i < Textures->Count; ++i) {
        TMaterialTextureInfo* info = Textures->Info(i);
        writer.WriteText(info->UniformName);
        // An entry whose flag is off contributes the identity, so a leftover matrix value makes no
        // difference to the bytes.
        const TMat4d m = info->HasMatrix ? info->Matrix : foundation::IdentityMat4d;
        writer.WriteBytes(&m, sizeof(m));
        std::int32_t length = 0;
        const std::uint8_t* data = nullptr;
        if (auto* t = dynamic_cast<T2DTexture*>(info->Texture)) {
            // Reloaded first, so that the image stream can be asked for. An entry without an image
            // keeps length 0 and adds no bytes after it.
            t->Reload();
            if (foundation::TMemoryStream* image = t->GetImageStream()) {
                length = static_cast<std::int32_t>(image->Size());
                data = image->Memory();
            }
        }
        writer.WriteInt(length);
        if (length > 0) writer.WriteBytes(data, static_cast<std::size_t>(length));
    }
}

void TMaterial::SetName(const std::string& name) {
    // Setting the same name again makes no journal entry and signals no change.
    if (name == Name) return;
    foundation::JournalChanged(this);
    Name = name;
    Change(1);
    RefreshInfoCaptions();
}

void TMaterial::RefreshInfoCaptions() {
    if (!Info) return;
    // Captions nobody has set follow the material's name; those set on purpose stay as they are.
    for (int language = 0; language < 2; ++language)
        if (!Info->IsCaptionSet(language)) Info->Captions[language] = Name;
}

std::string TMaterial::GetDisplayName() {
    if (Info) {
        // Language index 1 selects the second caption, any other index the first. A caption that
        // is unset or empty falls back to the name.
        const int language = foundation::LanguageIndex() == 1 ? 1 : 0;
        if (Info->IsCaptionSet(language) && !Info->Captions[language].empty())
            return Info->Captions[language];
    }
    return Name;
}

void TMaterial::SetShader(TShader* shader) {
    // The same shader again must not pass through ShaderChanged, which would throw away a
    // parameter list that still fits.
    if (shader == Shader) return;
    Shader = shader;
    ShaderChanged();
}

void TMaterial::SetRenderFlags(std::uint32_t flags) {
    // Apply calls this for every draw, so unchanged flags have to leave the shader and its
    // parameters alone.
    if (flags == RenderFlags) return;
    RenderFlags = flags;
    UpdateShader();
}

void TMaterial::TexturesChanged(TMaterialTextureInfo* info) {
    if (info && TexState) TexState->SetStageTexture(info->UniformName, info->Texture);
}

// ---------------------------------------------------------------------------------------------
// TColorMaterial

TColorMaterial::TColorMaterial() {
    DeviceMaterial.Diffuse = TVec4s{1, 1, 1, 1};
    DeviceMaterial.Specular = TVec4s{1, 1, 1, 1};
    DeviceMaterial.Ambient = TVec4s{0, 0, 0, 0};
    DeviceMaterial.Emissive = TVec4s{0, 0, 0, 0};
    DeviceMaterial.Power = 128.0f;
}

void TColorMaterial::Destroy() {
    // Created without an owner, so it has to be freed here.
    foundation::FreeAndNil(HighlightParameters);
    TMaterial::Destroy();
}

// Called for each uniform while the parameter list is built. A name counts only together with the
// expected type, and whatever does not match goes on to the base class, which gives samplers their
// stages.
void TColorMaterial::SetUniform(TUniformVariable* uniform) {
    const std::string& n = uniform->Name;
    if (auto* v4 = dynamic_cast<TVec4UniformVariable*>(uniform)) {
        if (n == "g_Ambient") return v4->SetVec4(DeviceMaterial.Ambient);
        if (n == "g_Diffuse") {
            v4->SetVec4(DeviceMaterial.Diffuse);
            // The highlight list holds a second g_Diffuse, half-transparent blue, that Apply lays
            // over the normal one. It exists only when the shader has such a uniform, so users
            // must test it for null.
            if (!HighlightParameters) HighlightParameters = TBaseObject::New<TShaderParameters>(nullptr);
            static_cast<TVec4UniformVariable*>(
                HighlightParameters->GetVariable<TVec4UniformVariable>("g_Diffuse"))
                ->SetVec4(TVec4s{0, 0, 1, 0.5f});
            return;
        }
        if (n == "g_Specular") return v4->SetVec4(DeviceMaterial.Specular);
        if (n == "g_Emissive") return v4->SetVec4(DeviceMaterial.Emissive);
    }
    if (auto* v3 = dynamic_cast<TVec3UniformVariable*>(uniform); v3 && n == "levels")
        return v3->SetVec3(Levels);
    if (auto* v2 = dynamic_cast<TVec2UniformVariable*>(uniform); v2 && n == "rb")
        return v2->SetVec2(foundation::TVec2s{RB[0], RB[1]});
    if (auto* f = dynamic_cast<TFloatUniformVariable*>(uniform); f && n == "g_Power")
        return f->SetFloat(DeviceMaterial.Power);
    TMaterial::SetUniform(uniform);
}

void TColorMaterial::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        // The structure goes into the file as raw bytes, so its size is part of the format: four
        // colours of 16 bytes and a float of 4 make 68.
        static_assert(sizeof(TDeviceMaterial) == 68);
        context.Writer->WriteBuffer(tagColorDeviceMaterial, &DeviceMaterial, sizeof(DeviceMaterial));
        context.Writer->WriteBuffer(tagColorLevels, &Levels, sizeof(Levels));
        context.Writer->WriteBuffer(tagColorRB, RB, sizeof(RB));
    }
    WriteMaterialRecords(context);
    foundation::EndObjectWrite(context, this);
}

// Looks at its own tags first and leaves the ID, name, shader and unlit records to the base class.
int TColorMaterial::ReadRecord(foundation::TClusterReadContext& context) {
    switch (context.Reader->Tag()) {
    case tagColorDeviceMaterial:
        context.Reader->ReadBuffer(&DeviceMaterial, sizeof(DeviceMaterial));
        return foundation::rrHandled;
    case tagColorLevels: context.Reader->ReadBuffer(&Levels, sizeof(Levels)); return foundation::rrHandled;
    case tagColorRB: context.Reader->ReadBuffer(RB, sizeof(RB)); return foundation::rrHandled;
    }
    return TMaterial::ReadRecord(context);
}

void TColorMaterial::ShaderChanged() {
    // These parameters belong to the former shader just like the main list. SetUniform makes them
    // again when the next list is built.
    foundation::FreeAndNil(HighlightParameters);
    TMaterial::ShaderChanged();
}

// Works on a copy, so the stored colours never change. A bound shader gets its colours through
// uniforms and the material is returned as it is; without one the colours are adjusted here.
TDeviceMaterial TColorMaterial::EffectiveDeviceMaterial() const {
    TDeviceMaterial m = DeviceMaterial;
    if (ShadersEnabled && Shader && Shader->Bound) return m;
    // Leaves the alpha component alone, so the transparency test in Apply sees the stored value.
    auto shade = [](TVec4s& c, float scale, float exponent) {
        c.x = Shade(c.x, scale, exponent);
        c.y = Shade(c.y, scale, exponent);
        c.z = Shade(c.z, scale, exponent);
    };
    const TVec4s diffuse = m.Diffuse;
    shade(m.Ambient, 0.85f, 1.1f);
    // With a scale of 0 the term is 0, so the diffuse colour adds nothing to the ambient one.
    m.Ambient.x += Shade(diffuse.x, 0.0f, 1.0f);
    m.Ambient.y += Shade(diffuse.y, 0.0f, 1.0f);
    m.Ambient.z += Shade(diffuse.z, 0.0f, 1.0f);
    shade(m.Diffuse, 1.0f, 1.0f);
    // Reduces the highlights: a specular component of 1 becomes 0.3. The diffuse colour and the
    // power use scale 1 and exponent 1 and keep their values.
    shade(m.Specular, 0.3f, 1.0f);
    m.Power = Shade(m.Power, 1.0f, 1.0f);
    return m;
}

bool TColorMaterial::Apply(TRenderPass& pass, bool highlight) {
    // Must come first: it binds the shader, and EffectiveDeviceMaterial asks whether one is bound.
    const bool result = TMaterial::Apply(pass, false);
    TRenderContext* context = pass.Context;
    if (!context) return result;
    TDeviceMaterial m = EffectiveDeviceMaterial();
    // The shadow map pass ignores the highlight and draws the material in its normal state.
    if (!highlight || (pass.RenderFlags & rfShadowMap)) {
        context->SetMaterial(m);
        if (m.Diffuse.w >= 1.0f) {
            context->SetAlphaBlend(false);
        } else {
            context->SetAlphaBlend(true);
            context->SetBlendFactors(5, 6);
        }
    } else {
        context->SetAlphaBlend(true);
        context->SetBlendFactors(5, 6);
        m.Diffuse = TVec4s{0, 0, 1, 0.5f};
        context->SetMaterial(m);
        // Comes after the base class has applied the main list, so the blue g_Diffuse replaces the
        // material's own in the bound shader.
        if (HighlightParameters) HighlightParameters->Apply(context, Shader);
    }
    if (Unlit) {
        context->SetLighting(false);
        // With lighting off and neither a texture stage nor a shader in use, the colour is handed
        // over as the texture factor.
        if (TexState->Count == 0 && !(Shader && Shader->Bound)) {
            auto channel = [](float v) {
                const long c = std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f);
                return static_cast<std::uint32_t>(c);
            };
            // Packed as alpha, red, green, blue from the highest byte down. The highlight colour
            // (0, 0, 1) with alpha 0.5 gives 0x800000FF, as 127.5 rounds up to 128.
            const std::uint32_t packed = channel(m.Diffuse.w) << 24 | channel(m.Diffuse.x) << 16 |
                                         channel(m.Diffuse.y) << 8 | channel(m.Diffuse.z);
            context->SetTextureFactor(packed);
        }
    }
    return result;
}

void TColorMaterial::Unapply(TRenderPass& pass) {
    TRenderContext* context = pass.Context;
    if (context) {
        if (Unlit) {
            context->SetLighting(true);
            if (TexState->Count == 0) context->SetTextureFactor(0);
        }
        context->SetAlphaBlend(false);
        // What follows without a material of its own must not take this one's colours.
        context->SetMaterial(NeutralDeviceMaterial);
        if (HighlightParameters) HighlightParameters->Unapply(context, Shader);
    }
    // Last, because it unbinds the shader that the highlight parameters still needed above.
    TMaterial::Unapply(pass);
}

void TColorMaterial::ResetDeviceState() {
    TMaterial::ResetDeviceState();
    if (HighlightParameters) HighlightParameters->ResetHandles();
}

bool TColorMaterial::IsTransparent(bool flag) {
    // Uses the same limit as Apply: any diffuse alpha below 1 needs blending. A true flag settles
    // the answer regardless of the colour.
    return flag || DeviceMaterial.Diffuse.w < 1.0f;
}

void TColorMaterial::WriteProperties(TPropertyWriter& writer) {
    TMaterial::WriteProperties(writer);
    writer.WriteBytes(&DeviceMaterial, sizeof(DeviceMaterial));
    writer.WriteBytes(&Levels, sizeof(Levels));
    writer.WriteBytes(RB, sizeof(RB));
}

// Covers the colours, levels and RB only. Materials that differ just in name, textures or Unlit
// get the same hash, so equal hashes do not prove equal materials. The bytes are hashed, not the
// values: 0.0 and -0.0 differ.
void TColorMaterial::ComputeHash() {
    std::uint32_t h = 0xFFFFFFFFu;
    h = foundation::Crc32Update(h, &DeviceMaterial, sizeof(DeviceMaterial));
    h = foundation::Crc32Update(h, &Levels, sizeof(Levels));
    h = foundation::Crc32Update(h, RB, sizeof(RB));
    Hash = static_cast<std::int32_t>(h);
}

void TColorMaterial::LoadFromXML(const TXmlElement& element) {
    TMaterial::LoadFromXML(element);
    const TXmlElement* shader = element.Child("ShaderMaterial");
    const TXmlElement* front = shader ? shader->Child("FrontProperties") : nullptr;
    // Without front properties the colours stay as they were, while the name and maps read by the
    // base class still hold.
    if (!front) return;
    foundation::JournalChanged(this);
    struct {
        const char* name;
        TVec4s* colour;
    } colours[] = {{"Ambient", &DeviceMaterial.Ambient},
                   {"Diffuse", &DeviceMaterial.Diffuse},
                   {"Specular", &DeviceMaterial.Specular}};
    // Each component is read on its own, so an element giving only "red" leaves the other three
    // unchanged.
    for (const auto& c : colours)
        if (const TXmlElement* e = front->Child(c.name)) {
            ReadNumber(*e, "red", c.colour->x);
            ReadNumber(*e, "green", c.colour->y);
            ReadNumber(*e, "blue", c.colour->z);
            ReadNumber(*e, "alpha", c.colour->w);
        }
    // Starts from the current power, so an unreadable Shininess gives the same power back. A value
    // of 0.25 becomes 32.
    float shininess = DeviceMaterial.Power / 128.0f;
    if (front->Attribute("Shininess")) {
        ReadNumber(*front, "Shininess", shininess);
        DeviceMaterial.Power = shininess * 128.0f;
    }
    ReadNumber(*front, "AmbientLevel", Levels.x);
    ReadNumber(*front, "DiffuseLevel", Levels.y);
    ReadNumber(*front, "SpecularLevel", Levels.z);
    ReadNumber(*front, "Roughness", RB[0]);
    ReadNumber(*front, "Blur", RB[1]);
    Change(1);
}

// ---------------------------------------------------------------------------------------------

void TInternalMaterial::InitTracking(foundation::TObject* owner) {
    TColorMaterial::InitTracking(owner);
    // Set after the base call so that it has the last word; the same holds for the class below.
    Tracked = false;
}
void TInternalNoLightMaterial::InitTracking(foundation::TObject* owner) {
    TNoLightMaterial::InitTracking(owner);
    Tracked = false;
}

void TInternalTransparentMaterial::Create(foundation::TObject* owner) {
    TInternalMaterial::Create(owner);
    // Asks for the shader at creation, so that it does not have to wait for a load or for a change
    // of render flags.
    UpdateShader();
}

// Outside the shadow map pass the shader is fixed and takes no macros, so textures and the other
// render flags have no influence on it.
TShader* TInternalTransparentMaterial::ChooseShader() {
    if (RenderFlags & rfShadowMap) return TMaterial::ChooseShader();
    return ShaderResources ? ShaderResources->GetShader("VSONLY.SH", "") : nullptr;
}

} // namespace render
