/*
 * Holds the materials of a list, finds or loads them by name from .qm files, and ties their users
 * to them through links. FindOrLoad looks in memory first and then searches the disk under the
 * base folder. A link keeps both a pointer and a name: the name is looked up in ProjectMaterials,
 * and it stays behind when the material goes. Journaled edits of a link run in a fixed order: the
 * journal hook while the old state is intact, detaching, the new name and material, then Change
 * and OnChange. Materials must be in the list before links are read, because a link is attached
 * while its name record is handled.
 */
#include "render/Materials.h"

#include "render/MaterialsInternal.h"
#include "render/RenderServices.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/ConfinedPath.h"
#include "foundation/JournalHooks.h"
#include "foundation/LogSink.h"
#include "foundation/UIText.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace render {

using foundation::TBaseObject;
using foundation::TVec4s;
using materials_internal::Lower;

namespace {

void LogRefusal(const std::string& text) {
    foundation::FoundationLog(foundation::LogCategoryError, text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMaterialList

void TMaterialList::Destroy() {
    // Handlers go first, so that a Changed raised during the inherited Destroy calls nobody with a
    // half-destroyed list.
    ChangeHandlers.clear();
    foundation::TBaseOwnList::Destroy();
}

void TMaterialList::Changed() {
    foundation::TBaseOwnList::Changed();
    // The loop runs over a copy because a handler may add or remove handlers, which would
    // invalidate the iteration. One removed during the round is still called in that round.
    const auto handlers = ChangeHandlers;
    for (const TMaterialListHandler& h : handlers)
        if (h.Routine) h.Routine(h.Self, this);
}

TMaterial* TMaterialList::AddMaterial(const foundation::TBaseClass* cls) {
    // Without a class the material is a TColorMaterial. A class passed in must derive from
    // TMaterial, because the cast below does not check it.
    const foundation::TBaseClass& c = cls ? *cls : foundation::ClassOf<TColorMaterial>();
    auto* m = static_cast<TMaterial*>(c.Create(this));
    // Count is taken before Add, so the first material of an empty list is Material0.
    m->SetName("Material" + std::to_string(Count));
    Add(m);
    return m;
}

TColorMaterial* TMaterialList::AddColorMaterial(const std::string& name) {
    auto* m = TBaseObject::New<TColorMaterial>(this);
    m->SetName(name);
    m->DeviceMaterial.Diffuse = TVec4s{0.7f, 0.7f, 0.7f, 1};
    m->DeviceMaterial.Ambient = TVec4s{0.2f, 0.2f, 0.2f, 1};
    m->DeviceMaterial.Specular = TVec4s{0.1f, 0.1f, 0.1f, 1};
    m->DeviceMaterial.Power = 15.0f;
    m->Levels = foundation::TVec3s{0.1f, 1.0f, 1.0f};
    Add(m);
    m->UpdateShader();
    return m;
}

void TMaterialList::AddFolder(const std::string& folder) {
    // A repeated folder keeps its first position. Positions matter, because FindMaterialFile
    // searches the folders from the last to the first.
    if (std::find(Folders.begin(), Folders.end(), folder) == Folders.end()) Folders.push_back(folder);
}

void TMaterialList::LoadFolder(const std::string& folder, bool recursive, bool reloadExisting,
                               bool renameToFile) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir(folder);
    if (!fs::is_directory(dir, ec)) return;
    TMaterial* spare = nullptr;
    std::vector<fs::path> subfolders;
    // The increment sets ec afresh, so a failed query about one entry does not end the loop, while
    // a failed step through the folder does.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // A link to a folder is never followed (it could lead anywhere, or back here).
        if (entry.is_symlink(ec)) {
            if (!entry.is_directory(ec) && Lower(entry.path().extension().string()) == ".qm") {
                // a link to a file is read like the file
            } else {
                continue;
            }
        }
        if (entry.is_directory(ec)) {
            if (recursive) subfolders.push_back(entry.path());
            continue;
        }
        // The extension is compared in lower case, so Oak.QM is loaded as well.
        if (Lower(entry.path().extension().string()) != ".qm") continue;
        if (!spare) spare = AddMaterial(nullptr);
        const std::string stem = entry.path().stem().string();
        const int index = IndexOfName(stem);
        // The spare is in the list too, under its generated name or one left by a broken file. A
        // match with it therefore does not count as an existing material.
        if (index < 0 || Material(index) == spare) {
            try {
                spare->LoadFromFile(entry.path().string(), 0, 1);
                if (renameToFile) spare->SetName(stem);
                // The filled material now stays in the list; the next new file gets another spare.
                spare = nullptr;
            } catch (const std::exception& e) {
                LogRefusal("Material file " + entry.path().string() + " skipped: " + e.what());
                // The spare may have taken a name from the broken file: it stays for the next one.
            }
        } else if (reloadExisting) {
            // The file is read into the existing object, so links that point to it keep their
            // target. Name and captions are saved first and put back afterwards, even when the
            // load failed partway.
            TMaterial* m = Material(index);
            const std::string name = m->Name;
            const std::string captions[2] = {m->Info->Captions[0], m->Info->Captions[1]};
            try {
                m->LoadFromFile(entry.path().string(), 0, 1);
            } catch (const std::exception& e) {
                LogRefusal("Material file " + entry.path().string() + " skipped: " + e.what());
            }
            m->SetName(name);
            m->Info->Captions[0] = captions[0];
            m->Info->Captions[1] = captions[1];
        }
    }
    if (spare) Remove(spare); // the list frees it
    // Directory iteration has no defined order; sorting makes the order in which subfolders are
    // loaded repeatable. They come after the folder's own files, so a name found here is already
    // taken when a subfolder has the same one.
    std::sort(subfolders.begin(), subfolders.end());
    // Subfolders add new names but do not reload or rename, whatever the caller chose for the top
    // folder.
    for (const fs::path& sub : subfolders)
        LoadFolder(sub.string(), true, false, false);
}

TMaterial* TMaterialList::FindByName(const std::string& name) const {
    const int i = IndexOfName(name);
    return i >= 0 ? Material(i) : nullptr;
}

// Searches from the end, so among materials of the same name the one with the highest index is
// found. CreateChild deliberately uses its own search for the first.
int TMaterialList::IndexOfName(const std::string& name) const {
    for (int i = Count - 1; i >= 0; --i)
        if (Material(i)->Name == name) return i;
    return -1;
}

TMaterial* TMaterialList::FindByCaption(const std::string& caption) const {
    // The match is against the display name, the same text that TMaterialLink::GetMaterialName
    // gives to the editor, and it is case-sensitive.
    for (int i = Count - 1; i >= 0; --i)
        if (Material(i)->GetDisplayName() == caption) return Material(i);
    return nullptr;
}

bool TMaterialList::FindMaterialFile(const std::string& name, std::string& path) const {
    namespace fs = std::filesystem;
    // A name from a project or a model chooses which file is read: it never names a drive or a
    // root (it becomes its bare name), and its folder part must stay under the base folder.
    std::string n = name;
    // With a single kind of separator, the tests and the splitting below need to look for slashes
    // only.
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.find(':') != std::string::npos || (!n.empty() && n.front() == '/')) {
        // Cuts after the last slash or colon: C:/wood/oak.qm and C:oak.qm both become oak.qm.
        const std::string bare = n.substr(n.find_last_of("/:") + 1);
        LogRefusal("Material name " + name + " taken as " + bare);
        n = bare;
    }
    const auto slash = n.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : n.substr(0, slash);
    const std::string file = slash == std::string::npos ? n : n.substr(slash + 1);
    // A name that ends in a slash has no file part and is refused here without a log entry.
    if (file.empty() || !foundation::IsConfinedRelativePath(file)) return false;
    std::error_code ec;
    // The text of the relative path is checked first, then its place under the base folder, with
    // the current directory standing in for an empty BaseFolder. Both refusals are logged; a file
    // that simply does not exist is not. The path is written only on success.
    auto tryUnder = [&](const std::string& relative) -> bool {
        std::string error;
        if (!foundation::IsConfinedRelativePath(relative, &error)) {
            LogRefusal("Material file " + relative + " refused: " + error);
            return false;
        }
        const auto p =
            foundation::ConfinePath(fs::path(BaseFolder.empty() ? "." : BaseFolder), relative, &error);
        if (!p) {
            LogRefusal("Material file " + relative + " refused: " + error);
            return false;
        }
        if (fs::is_regular_file(*p, ec)) {
            path = p->string();
            return true;
        }
        return false;
    };
    // The search goes from the most specific place to the least. For wood/oak.qm with Folders
    // holding lib, it tries wood/oak.qm, lib/oak.qm and finally oak.qm, and the first regular file
    // wins.
    if (!dir.empty() && tryUnder(dir + "/" + file)) return true;
    for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) {
        std::string entry = *it;
        std::replace(entry.begin(), entry.end(), '\\', '/');
        // Trailing slashes are trimmed before joining, so lib// becomes lib. An entry made of
        // slashes alone becomes empty and stands for the base folder itself.
        while (!entry.empty() && entry.back() == '/')
            entry.pop_back();
        if (tryUnder(entry.empty() ? file : entry + "/" + file)) return true;
    }
    return tryUnder(file);
}

TMaterial* TMaterialList::FindOrLoad(const std::string& name) {
    if (TMaterial* m = FindByName(name)) return m;
    std::string path;
    if (!FindMaterialFile(name + ".qm", path)) return nullptr;
    TColorMaterial* m = TBaseObject::New<TColorMaterial>(this);
    m->SetName(name);
    // Added before loading, so the list already holds the material if the load throws.
    Add(m);
    try {
        m->LoadFromFile(path, 0, 1);
    } catch (const std::exception&) {
        // The material stays with its defaults.
    }
    // The file may have brought a name of its own. The requested one is put back so that the next
    // FindOrLoad finds this material in memory instead of loading it again.
    m->SetName(name);
    // Sorting moves items, so an index obtained before this call may no longer fit.
    SortItems();
    return m;
}

void TMaterialList::SetRenderFlags(std::uint32_t flags) {
    for (int i = 0; i < Count; ++i)
        Material(i)->SetRenderFlags(flags);
}

void TMaterialList::ResetDeviceStates() {
    for (int i = 0; i < Count; ++i)
        Material(i)->ResetDeviceState();
}

void TMaterialList::SortItems() {
    // By caption in the current language, without regard to case, in the user's locale.
    Sort([](foundation::TBaseList* list, int a, int b) {
        // The unchecked casts rely on the list holding nothing but materials.
        const QString ca =
            QString::fromStdString(static_cast<TMaterial*>(list->Items[a])->GetDisplayName()).toLower();
        const QString cb =
            QString::fromStdString(static_cast<TMaterial*>(list->Items[b])->GetDisplayName()).toLower();
        const int c = QString::localeAwareCompare(ca, cb);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    });
}

void TMaterialList::AddChangeHandler(TMaterialListHandler handler) {
    // A handler is identified by routine and object together, so registering it twice still means
    // one call per change. The list keeps the bare Self pointer; its object must be removed with
    // RemoveChangeHandler before it goes.
    for (const auto& h : ChangeHandlers)
        if (h.Routine == handler.Routine && h.Self == handler.Self) return;
    ChangeHandlers.push_back(handler);
}

void TMaterialList::RemoveChangeHandler(TMaterialListHandler handler) {
    ChangeHandlers.erase(std::remove_if(ChangeHandlers.begin(), ChangeHandlers.end(),
                                        [&](const TMaterialListHandler& h) {
                                            return h.Routine == handler.Routine && h.Self == handler.Self;
                                        }),
                         ChangeHandlers.end());
}

void TMaterialList::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) foundation::WriteObjectIDRecord(context, this);
    if (foundation::WritesChildren(context, this))
        for (int i = 0; i < Count; ++i)
            context.Writer->WriteObject(context, Material(i), roleMaterialListItem, Material(i)->ClassName(),
                                        Material(i)->Name);
    foundation::EndObjectWrite(context, this);
}

int TMaterialList::ReadRecord(foundation::TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    return foundation::rrNotMine;
}

foundation::TChildAnswer TMaterialList::CreateChild(foundation::TClusterReadContext& context,
                                                    std::uint32_t role, const std::string& className,
                                                    const std::string& objectName, std::uint32_t id) {
    if (role != roleMaterialListItem) return nullptr;
    TMaterial* same = nullptr; // the first material of that name
    for (int i = 0; i < Count && !same; ++i)
        if (Material(i)->Name == objectName) same = Material(i);
    // Reading into the material that already has this name keeps its links valid and avoids a
    // duplicate.
    if (TMaterial* m = same) {
        if (id != 0 && !context.UseIDMap) m->SetID(id);
        return m;
    }
    TBaseObject* obj =
        foundation::CreateChildOfClass(context, this, className, id, &foundation::ClassOf<TColorMaterial>(),
                                       &foundation::ClassOf<TMaterial>());
    if (!obj) return nullptr;
    Add(obj);
    return obj;
}

// ---------------------------------------------------------------------------------------------
// TMaterialLink

void TMaterialLink::Create(foundation::TObject* owner) {
    TBaseObject::Create(owner);
    // When ProjectMaterials is nil or has no such material, the link keeps the bare name and
    // Material stays nil.
    MaterialName = "default";
    if (ProjectMaterials)
        if (TMaterial* m = ProjectMaterials->FindByName(MaterialName)) AttachMaterial(m);
}

void TMaterialLink::Destroy() {
    // A link that goes with a deleted owner (a wall of a replaced room shape) is in that owner's
    // image already: a record of its own would name an object the undo has not made yet.
    bool ownerDeleted = false;
    // The whole chain of owners is followed, since the deleted one may be several levels up. The
    // walk ends at a destroyed owner or at one that is not a TBaseObject.
    for (auto* owner = dynamic_cast<foundation::TBaseObject*>(Owner); owner && !ownerDeleted;
         owner = dynamic_cast<foundation::TBaseObject*>(owner->Owner))
        ownerDeleted = (owner->Flags & foundation::cfDestroyed) != 0;
    if (!ownerDeleted) foundation::JournalChanged(this);
    DetachMaterial();
    TBaseObject::Destroy();
}

// A mutual link: the material tells every link that holds it when it goes.
void TMaterialLink::AttachMaterial(TMaterial* material) {
    // The pointer is overwritten without breaking an earlier link, so callers must detach first.
    // Nil is accepted and links nothing.
    Material = material;
    if (Material) TBaseObject::Link(this, Material);
}

void TMaterialLink::DetachMaterial() {
    if (Material) TBaseObject::BreakLink(this, Material);
    Material = nullptr;
}

void TMaterialLink::Unlink(TBaseObject* other) {
    // The material is going, so the pointer must be dropped, but MaterialName stays and
    // GetMaterialName falls back to it.
    if (other == Material) Material = nullptr;
    TBaseObject::Unlink(other);
}

void TMaterialLink::FireChange() {
    if (OnChange.Routine) OnChange.Routine(OnChange.Self, this);
}

void TMaterialLink::SetMaterialName(const std::string& name) {
    // An empty name means the default one. On a new link SetMaterialName("") therefore compares
    // equal and returns without a journal entry.
    const std::string n = name.empty() ? std::string("default") : name;
    if (n == MaterialName) return;
    foundation::JournalChanged(this);
    DetachMaterial();
    MaterialName = n;
    // The material is now chosen by name, so Write stores no ID for it.
    ByObject = 0;
    if (ProjectMaterials)
        if (TMaterial* m = ProjectMaterials->FindByName(n)) AttachMaterial(m);
    Change(1);
    FireChange();
}

void TMaterialLink::SetMaterial(TMaterial* material) {
    if (material == Material) return;
    foundation::JournalChanged(this);
    HoldMaterial(material);
    Change(1);
    FireChange();
}

// Differs from SetMaterial in leaving out the journal hook and Change: the link's user is told,
// but the swap is not recorded as an edit.
void TMaterialLink::HoldOwnMaterial(TMaterial* material) {
    if (material == Material) return;
    HoldMaterial(material);
    FireChange();
}

// Nil leaves the link with neither material nor name. ByObject may then still be 1 from before,
// which is why Write tests Material as well.
void TMaterialLink::HoldMaterial(TMaterial* material) {
    DetachMaterial();
    MaterialName.clear();
    if (material) {
        ByObject = 1;
        MaterialName = material->Name;
        AttachMaterial(material);
    }
}

void TMaterialLink::ChooseMaterial(const std::string& caption) {
    if (caption.empty()) {
        SetMaterialName(std::string());
        return;
    }
    // Compared only while a material is attached. A link with just a name goes on, so the same
    // caption is looked up again and can now be attached.
    if (Material && GetMaterialName() == caption) return;
    foundation::JournalChanged(this);
    const bool hadOne = Material != nullptr;
    // The old material is let go before the search. If the caption is unknown, the link ends up
    // without a material but keeps its previous MaterialName.
    DetachMaterial();
    bool linked = false;
    if (ProjectMaterials)
        if (TMaterial* m = ProjectMaterials->FindByCaption(caption)) {
            MaterialName = m->Name;
            AttachMaterial(m);
            ByObject = 0;
            linked = true;
        }
    // With no material before and none found, the link is as it was, so nobody is notified.
    if (hadOne || linked) {
        Change(1);
        FireChange();
    }
}

std::string TMaterialLink::GetMaterialName() {
    return Material ? Material->GetDisplayName() : MaterialName;
}

std::string TMaterialLink::GetGroupCaption() {
    return foundation::LanguageIndex() == 1 ? "Materials" : "Материалы";
}

void TMaterialLink::Write(foundation::TClusterWriteContext& context) {
    if (foundation::WritesOwnRecords(context, this)) {
        foundation::WriteObjectIDRecord(context, this);
        if (ByObject && Material) context.Writer->WriteCardinal(tagMaterialLinkID, Material->ID);
        // The name is written for links made by object too, since it is what ReadRecord restores
        // the link from.
        context.Writer->WriteString(tagMaterialName, MaterialName);
    }
    foundation::EndObjectWrite(context, this);
}

int TMaterialLink::ReadRecord(foundation::TClusterReadContext& context) {
    if (foundation::ReadObjectIDRecord(context, this)) return foundation::rrHandled;
    switch (context.Reader->Tag()) {
    // The number is read and dropped, and the record counts as handled, so it is not reported as
    // unknown.
    case tagMaterialLinkID: (void)context.Reader->GetCardinal(); return foundation::rrHandled;
    // This takes the full edit path, with the journal hook and notifications, unless the name
    // equals the one the link already has.
    case tagMaterialName: SetMaterialName(context.Reader->ReadString()); return foundation::rrHandled;
    }
    return foundation::rrNotMine;
}

foundation::TChildAnswer TMaterialLink::CreateChild(foundation::TClusterReadContext&, std::uint32_t,
                                                    const std::string&, const std::string&, std::uint32_t) {
    return nullptr;
}

void TMaterialLink::RegisterValue(foundation::TRegisterValueCallback callback, ui::TPropertyList* list) {
    if (!callback) return;
    const std::string name = GetMaterialName();
    // The length includes the terminating nul, so "Oak" is passed as 4 bytes. The text is a local
    // string and the pointer dies with this call.
    RegisteredIndex = callback(list, name.c_str(), name.size() + 1);
}

void TMaterialLink::ApplyEdit(foundation::TSetPropertyParams* params) {
    if (!params || !params->NewValue) return;
    // The edit value is the chosen caption as a nul-terminated text.
    ChooseMaterial(std::string(static_cast<const char*>(params->NewValue)));
    params->AddValue(&MaterialName);
    // Intermediate edits are applied in the same way, but only the final one is marked as handled.
    if (params->Status == foundation::ekFinal) params->Handled = true;
}

} // namespace render
