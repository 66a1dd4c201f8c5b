/*
 * Saves trees of virtual directories and files to cluster streams and builds them again from
 * there. Writing goes down the tree: an object emits its ID and, except for a list, its name, then
 * hands its children to the writer as groups marked with a role. Reading mirrors this: ReadRecord
 * takes the object's own records, and CreateChild answers the object a child group belongs to,
 * found by name or made from the group's class name. Both sides must agree on tags, roles and name
 * encoding.
 */
#include "foundation/StorableVFS.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"
#include "foundation/LoadFixups.h"
#include "foundation/ValueCodec.h"

namespace foundation {

namespace {
// The counterpart of ReadEncodedName: the encoded bytes are stored with an explicit size, and the
// two must change together or stored names can no longer be read.
void WriteEncodedName(TClusterWriteContext& context, std::uint32_t tag, const std::string& name) {
    std::string encoded = EncodeString(name);
    context.Writer->WriteBuffer(tag, encoded.data(), encoded.size());
}

std::string ReadEncodedName(TClusterReadContext& context) {
    std::vector<std::uint8_t> raw = context.Reader->ReadBytes();
    return DecodeString(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

// Whether a restore group names a registered class that is not of the kind the owner holds.
bool RestoresForeignClass(std::uint32_t role, const std::string& className, const std::type_info& kind) {
    // Only restore groups are checked. A class name that is not registered also answers false, so
    // the caller still looks for an existing child by name before ChildClass has to find the
    // class.
    if (role != tagRestoreObject) return false;
    const TBaseClass* cls = BaseClassRegistry().TryFind(className);
    return cls && !cls->InheritsFrom(kind);
}

// The class of a child group: the registered class, or the default for an empty name.
const TBaseClass& ChildClass(const std::string& className, const TBaseClass& defaultClass) {
    return className.empty() ? defaultClass : FindBaseClass(className);
}

// Holds a list's change event until the load is complete.
void LockUntilLoaded(TClusterReadContext& context, TBaseList* list) {
    // Runs once for each child about to be made, so three new files mean three BeginUpdate calls,
    // each paired with its own EndUpdate. Without an assigner nothing could run the task later, so
    // the lock is released at once.
    list->BeginUpdate();
    if (context.Assigner)
        context.Assigner->AddPostTask(list, MakeExecEvent<&TBaseList::EndUpdate>(list));
    else
        list->EndUpdate();
}
} // namespace

// --- TStorableVirtualFile

void TStorableVirtualFile::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        WriteEncodedName(context, tagVirtualFileName, Name);
    }
    // Stands outside the condition, so the object is closed even when its own records are left
    // out.
    EndObjectWrite(context, this);
}

int TStorableVirtualFile::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagVirtualFileName) {
        SetName(ReadEncodedName(context));
        return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TStorableVirtualFile::CreateChild(TClusterReadContext&, std::uint32_t, const std::string&,
                                               const std::string&, std::uint32_t) {
    // A file has no child groups, so every role is refused.
    return nullptr;
}

// --- TStorableVirtualDirectory

const TBaseClass& TStorableVirtualDirectory::SubdirectoryListClass() {
    return ClassOf<TStorableVirtualDirectoryList>();
}

void TStorableVirtualDirectory::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        WriteEncodedName(context, tagVirtualDirectoryName, Name);
    }
    if (WritesChildren(context, this)) {
        // The list needs no class or object name: on reading, the role alone leads CreateChild to
        // GetSubdirectories.
        if (Subdirectories) context.Writer->WriteObject(context, Subdirectories, roleSubdirectories, "", "");
        // A file's name goes out here as the group's object name and again in the file's own
        // record. CreateChild needs it before any of the file's records are read.
        for (int i = 0; i < Count; ++i)
            context.Writer->WriteObject(context, FileAt(i), roleVirtualFile, FileAt(i)->ClassName(),
                                        FileAt(i)->Name);
    }
    EndObjectWrite(context, this);
}

int TStorableVirtualDirectory::ReadRecord(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagVirtualDirectoryName) {
        SetName(ReadEncodedName(context));
        return rrHandled;
    }
    return rrNotMine;
}

TChildAnswer TStorableVirtualDirectory::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                                    const std::string& className,
                                                    const std::string& objectName, std::uint32_t id) {
    if (role == roleSubdirectories) return GetSubdirectories();
    if (role != roleVirtualFile && role != tagRestoreObject) return nullptr;
    TVirtualFile* existing = nullptr;
    // Without an ID map, a file already here under this name stays as it is and the group gets no
    // object. A restore group naming a registered class of another kind skips this lookup, as does
    // a load with an ID map.
    if (!context.UseIDMap && !RestoresForeignClass(role, className, typeid(TVirtualFile)) &&
        FindFile(objectName, existing))
        return nullptr;
    const TBaseClass& cls = ChildClass(className, ClassOf<TStorableVirtualFile>());
    // Locked before AddFile, so that the change made by adding falls inside the update as well.
    LockUntilLoaded(context, this);
    TVirtualFile* file = nullptr;
    if (!AddFile(objectName, cls, file)) return nullptr;
    // An id of 0 means the group carries none, and the new file's ID is left alone.
    if (id != 0) file->SetID(id);
    return file;
}

// --- TStorableVirtualDirectoryList

void TStorableVirtualDirectoryList::Write(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) WriteObjectIDRecord(context, this);
    if (WritesChildren(context, this))
        for (int i = 0; i < Count; ++i)
            context.Writer->WriteObject(context, DirectoryAt(i), roleVirtualDirectory,
                                        DirectoryAt(i)->ClassName(), DirectoryAt(i)->Name);
    EndObjectWrite(context, this);
}

int TStorableVirtualDirectoryList::ReadRecord(TClusterReadContext& context) {
    return ReadObjectIDRecord(context, this) ? rrHandled : rrNotMine;
}

TChildAnswer TStorableVirtualDirectoryList::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                                        const std::string& className,
                                                        const std::string& objectName, std::uint32_t id) {
    if (role != roleVirtualDirectory && role != tagRestoreObject) return nullptr;
    TVirtualDirectory* existing = nullptr;
    // Unlike a file, a directory found by name is reused: loading "a" over an existing "a" merges
    // the contents instead of refusing the group.
    if (!context.UseIDMap && !RestoresForeignClass(role, className, typeid(TVirtualDirectory)) &&
        FindDirectory(objectName, existing))
        return existing; // the group's records go into the directory there
    const TBaseClass& cls = ChildClass(className, ClassOf<TStorableVirtualDirectory>());
    LockUntilLoaded(context, this);
    TVirtualDirectory* directory = nullptr;
    if (!AddDirectory(objectName, cls, directory)) return nullptr;
    if (id != 0) directory->SetID(id);
    return directory;
}

} // namespace foundation
