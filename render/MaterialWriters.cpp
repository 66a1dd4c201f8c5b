/*
 * Gathers the textures and materials an object uses into duplicate-free lists, writes them as
 * named child groups, and turns such groups back into list entries on reading. Both writers take
 * the same path: Write collects from Source at that moment, and CreateChild later resolves the
 * receiving list through Target() and notes in Added what it made. The name is the only key
 * between the two sides, so unnamed items are neither written nor accepted. RemoveAdded depends on
 * the notes CreateChild left.
 */
#include "render/MaterialWriters.h"

#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"

#include "foundation/Clusters.h"
#include "foundation/Commands.h"

#include <algorithm>

namespace render {

namespace {

// Keeps the order of first meeting. A null item is dropped here, so callers can pass the result of
// a dynamic_cast without testing it.
template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
    if (item && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Asks the object for the textures its materials use (command 43), appending the 2D textures.
void AskTextures(foundation::TBaseObject* obj, std::vector<TTexture*>& textures) {
    if (!obj) return;
    foundation::TEnumTexturesParams params;
    params.AskBase = 1;
    obj->ExecuteCommand(foundation::cmEnumTextures, &params);
    // A null Items list ends the loop before its first step. Textures of other classes fail the
    // cast and are left out.
    for (int i = 0; params.Items && i < params.Items->Count; ++i)
        if (auto* t = dynamic_cast<T2DTexture*>(params.Items->Items[i])) AddOnce<TTexture>(textures, t);
}

} // namespace

std::vector<TMaterial*> CollectUsedMaterials(foundation::TBaseObject* source) {
    std::vector<TMaterial*> materials;
    if (!source) return materials;
    foundation::TEnumTexturesParams params;
    // Every object answers and then asks its children as well.
    params.AskBase = 1;
    source->ExecuteCommand(foundation::cmEnumMaterials, &params);
    for (int i = 0; params.Items && i < params.Items->Count; ++i)
        AddOnce(materials, dynamic_cast<TMaterial*>(params.Items->Items[i]));
    return materials;
}

// The source is asked first, then each of its materials, all into one vector. A texture shared by
// two materials is therefore listed once, at its first place.
std::vector<TTexture*> CollectUsedTextures(foundation::TBaseObject* source) {
    std::vector<TTexture*> textures;
    if (!source) return textures;
    AskTextures(source, textures);
    for (TMaterial* m : CollectUsedMaterials(source))
        AskTextures(m, textures);
    return textures;
}

// ---------------------------------------------------------------------------------------------
// TTexturesWriter

void TTexturesWriter::InitTracking(foundation::TObject* owner) {
    TBaseObject::InitTracking(owner);
    // Set after the base call, so that it holds whatever the base class decided.
    Tracked = false;
}

TTexturesList* TTexturesWriter::Target() const {
    return Textures ? Textures : TextureResources;
}

// EndObjectWrite runs on every path, also when children are not wanted or Source is null and the
// collected list is empty.
void TTexturesWriter::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesChildren(context, this))
        for (TTexture* t : CollectUsedTextures(Source))
            if (!t->Name.empty())
                context.Writer->WriteObject(context, t, roleWrittenTexture, t->ClassName(), t->Name);
    foundation::EndObjectWrite(context, this);
}

// Write stores child groups and no records of its own, so there is nothing here to recognise.
int TTexturesWriter::ReadRecord(foundation::TClusterReadContext&) {
    return foundation::rrNotMine;
}

foundation::TChildAnswer TTexturesWriter::CreateChild(foundation::TClusterReadContext&, std::uint32_t role,
                                                      const std::string&, const std::string& objectName,
                                                      std::uint32_t) {
    // A foreign role is answered with null, while a texture group that cannot be used is answered
    // with Skip().
    if (role != roleWrittenTexture) return nullptr;
    TTexturesList* list = Target();
    // A texture of that name is there already: it stays as it is.
    if (!list || objectName.empty() || list->FindTexture(objectName)) return foundation::TChildAnswer::Skip();
    TTexture* t = list->CreateTexture(objectName);
    if (!t) return foundation::TChildAnswer::Skip();
    // Files it may look for later are confined to the library and project folders.
    t->NameFromFile = true;
    Added.push_back(t);
    return t;
}

// ---------------------------------------------------------------------------------------------
// TMaterialsWriter

void TMaterialsWriter::InitTracking(foundation::TObject* owner) {
    TBaseObject::InitTracking(owner);
    Tracked = false;
}

TMaterialList* TMaterialsWriter::Target() const {
    return Materials ? Materials : ProjectMaterials;
}

void TMaterialsWriter::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesChildren(context, this))
        for (TMaterial* m : CollectUsedMaterials(Source))
            if (!m->Name.empty())
                context.Writer->WriteObject(context, m, roleWrittenMaterial, m->ClassName(), m->Name);
    foundation::EndObjectWrite(context, this);
}

int TMaterialsWriter::ReadRecord(foundation::TClusterReadContext&) {
    return foundation::rrNotMine;
}

foundation::TChildAnswer TMaterialsWriter::CreateChild(foundation::TClusterReadContext& context,
                                                       std::uint32_t role, const std::string& className,
                                                       const std::string& objectName, std::uint32_t id) {
    if (role != roleWrittenMaterial) return nullptr;
    TMaterialList* list = Target();
    if (!list || objectName.empty() || list->FindByName(objectName)) return foundation::TChildAnswer::Skip();
    // A file load keeps the IDs objects get when made; the material's own ID record enters the
    // stored one for the references that name it.
    foundation::TBaseObject* obj = foundation::CreateChildOfClass(
        context, list, className, context.UseIDMap ? 0 : id, &foundation::ClassOf<TColorMaterial>(),
        &foundation::ClassOf<TMaterial>());
    // No object could be made for the stored class. The group is passed over and the list stays
    // unchanged.
    if (!obj) return foundation::TChildAnswer::Skip();
    // The cast relies on TMaterial having been given above as the class the object must descend
    // from.
    auto* m = static_cast<TMaterial*>(obj);
    // The name is set before the material joins the list, so that a later group of the same name
    // finds it and is skipped.
    m->Name = objectName;
    list->Add(m);
    Added.push_back(m);
    return m;
}

void TMaterialsWriter::RemoveAdded() {
    TMaterialList* list = Target();
    std::vector<TMaterial*> added;
    // Added is emptied before the list is tested, so a second call finds nothing to do.
    added.swap(Added);
    if (!list) return;
    // Goes from the newest to the oldest and passes over materials that have already left the
    // list. Target() must still give the list used while reading, otherwise the materials stay
    // where they were added.
    for (auto it = added.rbegin(); it != added.rend(); ++it)
        if (list->IndexOf(*it) >= 0) list->Remove(*it);
}

} // namespace render
