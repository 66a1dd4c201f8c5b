/*
 * Keeps an in-memory tree of named directories and files in lists sorted by name without regard to
 * case, under one root built on first use. Adding and renaming pass through a name check and the
 * sorted-list helpers below, which keep the order that the bisecting lookups rely on. A directory
 * owns its files and one list of subdirectories, and parents and paths are found by walking Owner
 * upwards. Changes raise one process-wide flag, which DumpVirtualFS tests and clears. The root and
 * the flag are plain globals without a lock, so calls must not overlap between threads.
 */
#include "foundation/VirtualFS.h"

#include "foundation/ClassRegistry.h"
#include "foundation/Cp1251.h"
#include "foundation/Exceptions.h"
#include "foundation/JournalHooks.h"
#include "foundation/LogSink.h"
#include "foundation/ProgramResources.h"
#include "foundation/StorableVFS.h"
#include "foundation/TextFile.h"
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <system_error>

namespace foundation {

namespace {
// Built by VirtualFS() and owned here until FreeVirtualFS().
TVirtualFS* root = nullptr;
// Borrowed pointer into the tree under root; TVirtualDirectory::Destroy clears it when that
// directory goes.
TVirtualDirectory* resources = nullptr;
// Raised by the Changed methods of both list kinds and by renames.
bool changedFlag = false;

// Lowest index whose name is not below `name` (bisection over a sorted list of named items).
template <class NameOf>
bool SearchSorted(const TBaseList& list, std::string_view name, int& index, NameOf nameOf) {
    int lo = 0;
    int hi = list.Count;
    // Loads add names in order: a name after the last one needs no bisection.
    if (hi > 0 && CompareTextCI(nameOf(list.Items[hi - 1]), name) < 0) {
        index = hi;
        return false;
    }
    // Items before lo are below the name, items from hi on are not. In a, c, e a search for d
    // tries c (lo = 2), then e (hi = 2), and ends at index 2 with false: the place where d
    // belongs.
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (CompareTextCI(nameOf(list.Items[mid]), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An empty list ends here with index 0 and false, so index can be used for an insertion after
    // a failed search.
    index = lo;
    return lo < list.Count && CompareTextCI(nameOf(list.Items[lo]), name) == 0;
}

const std::string& FileName(TObject* item) {
    // The cast is unchecked: a list searched with this function must hold nothing but TVirtualFile
    // items.
    return static_cast<TVirtualFile*>(item)->Name;
}
const std::string& DirectoryName(TObject* item) {
    return static_cast<TVirtualDirectory*>(item)->Name;
}

// Takes an item out of the sorted list that holds it and puts it back at the place of newName.
template <class NameOf>
void Resort(TBaseList* list, TObject* item, const std::string& currentName, std::string_view newName,
            NameOf nameOf) {
    // Must run while the item still carries currentName, since the search compares the names
    // stored in the items. The SetName methods therefore assign Name after this call.
    int index = 0;
    if (!SearchSorted(*list, currentName, index, nameOf)) return;
    // Equal names cannot repeat, but look for the item itself around the hit to be safe.
    while (index < list->Count && list->Items[index] != item &&
           CompareTextCI(nameOf(list->Items[index]), currentName) == 0)
        ++index;
    if (index >= list->Count || list->Items[index] != item) return;
    // Removed before the second search, so that the index fits the shortened list. Renaming a to d
    // in a, b, c searches b, c and gives 2; searching the full list would give 3, one past the end
    // after the removal.
    list->ExtractAt(index);
    SearchSorted(*list, newName, index, nameOf);
    list->Insert(index, item);
}

// A new item of cls (a T) named name at its sorted place in list; nil when the name is there.
void RefuseName(const std::string& name, const char* kind) {
    // Keeps the log entry to one short line: the name is cut to 64 bytes and control bytes become
    // question marks, so a line break inside a name shows as ?.
    std::string shown = name.substr(0, 64);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    FoundationLog(LogCategoryVFS, std::string("Refused ") + kind + " name \"" + shown + "\"" +
                                      (name.size() > 64 ? "..." : "") + ": not one plain path element");
}

// An unfit name and a name already present both return nil, but just the first is logged. A class
// that does not derive from T throws, before anything is created.
template <class T, class NameOf>
T* AddSorted(TBaseList* list, const std::string& name, const TBaseClass& cls, NameOf nameOf,
             const char* kind) {
    if (!IsPlainFileName(name)) {
        RefuseName(name, kind);
        return nullptr;
    }
    int index = 0;
    if (SearchSorted(*list, name, index, nameOf)) return nullptr;
    if (!cls.InheritsFrom(typeid(T))) throw Exception("class " + cls.ClassName() + " is not a " + kind);
    // The list becomes the owner, which Directory() and ParentDirectory() later read to find the
    // way up. The static cast relies on the InheritsFrom test above.
    T* item = static_cast<T*>(cls.Create(list));
    // Set directly rather than through SetName, which would try to re-sort an item that is not in
    // the list yet.
    item->Name = name;
    // Making the item may have changed the list (a directory that fills itself): look again.
    SearchSorted(*list, name, index, nameOf);
    list->Insert(index, item);
    return item;
}

void WriteDumpText(TTextFile* writer, const std::string& text) {
    // Without a writer the dump walks the tree and writes nothing.
    if (writer) writer->WriteLine(text);
}

std::string LocalStamp() {
    std::time_t t = std::chrono::system_clock::to_time_t(platform::Clock().Now());
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    // Year to seconds in fixed width, 14 digits, so the stamps sort as text in order of local
    // time.
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
    return buffer;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TVirtualFile

void TVirtualFile::Assign(TBaseObject* source) {
    if (auto* file = dynamic_cast<TVirtualFile*>(source)) Name = file->Name;
    TBaseObject::Assign(source);
}

void TVirtualFile::Destroy() {
    // A file freed by other means than its directory takes itself out of it.
    if (!BeingFreed)
        if (TVirtualDirectory* dir = Directory()) dir->Extract(this);
    TBaseObject::Destroy();
}

void TVirtualFile::DumpTo(const std::string& prefix, TTextFile* writer) {
    WriteDumpText(writer, prefix + ClassName() + "::" + Name);
}

// Gives the path of the directory, without the file's own name; empty for a file outside any
// directory.
std::string TVirtualFile::GetPath() {
    TVirtualDirectory* dir = Directory();
    return dir ? dir->GetPath() : std::string();
}

void TVirtualFile::SaveToStream(TStream&) {
    throw Exception("not implemented in base class");
}

bool IsPlainFileName(std::string_view name) {
    // The length is counted in bytes. Both slashes are refused because FindDirectory splits paths
    // at them. The cast to unsigned char lets bytes from 0x80 up pass: as a signed char, 0xE0
    // would be -32 and count as a control character.
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

void TVirtualFile::SetName(const std::string& name) {
    // An exact comparison, so a change of case alone still counts as a rename.
    if (name == Name) return;
    if (!IsPlainFileName(name)) {
        RefuseName(name, "virtual file");
        return;
    }
    JournalChanged(this);
    // RenameFile finds the file by its old name, hence Name changes afterwards.
    if (TVirtualDirectory* dir = Directory()) dir->RenameFile(this, name);
    Name = name;
    changedFlag = true;
}

TVirtualDirectory* TVirtualFile::Directory() const {
    // Null when there is no owner or the owner is not a directory; callers test for it.
    return dynamic_cast<TVirtualDirectory*>(Owner);
}

bool TVirtualFile::VersionFromFileName(std::string_view fileName, int& version) {
    // Reads the digits after the first ## of the bare name: "docs\plan##12b.txt" is cut to
    // "plan##12b" and gives 12. Without a mark, or without a digit right after it, the result is
    // false and version keeps its value.
    std::size_t slash = fileName.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    if (std::size_t dot = name.find_last_of('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::size_t mark = name.find("##");
    if (mark == std::string_view::npos) return false;
    std::string_view rest = name.substr(mark + 2);
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
        ++n;
    if (n == 0) return false;
    long long value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        value = value * 10 + (rest[i] - '0');
        // Tested after every digit, so value stays far from the limit of long long however many
        // digits follow, and the cast to int below fits.
        if (value > 0x7fffffff) return false;
    }
    version = static_cast<int>(value);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TVirtualDirectory

void TVirtualDirectory::AfterCreate() {
    TBaseOwnList::AfterCreate();
    Include(Subdirectories);
}

void TVirtualDirectory::BeforeFree(TObject* item) {
    // Tells the file's Destroy that its directory is already removing it; otherwise it would
    // extract itself from the list during that removal.
    if (auto* file = dynamic_cast<TVirtualFile*>(item)) file->BeingFreed = true;
    TBaseOwnList::BeforeFree(item);
}

void TVirtualDirectory::Changed() {
    changedFlag = true;
    TBaseOwnList::Changed();
}

void TVirtualDirectory::Destroy() {
    // Leaves the parent's list first, unless that list is doing the freeing, then frees the
    // subtree; the base class finishes.
    if (!BeingFreed)
        if (auto* list = dynamic_cast<TVirtualDirectoryList*>(Owner)) list->Extract(this);
    if (Subdirectories) FreeAndNil(Subdirectories);
    // Keeps ResourcesDirectory() from returning a freed directory.
    if (this == resources) resources = nullptr;
    TBaseOwnList::Destroy();
}

void TVirtualDirectory::DumpTo(const std::string& prefix, TTextFile* writer) {
    WriteDumpText(writer, prefix + ClassName() + "::" + Name);
    std::string inner = prefix + "  ";
    // Subdirectories come before files, two spaces deeper. The list between them passes the prefix
    // on unchanged and so adds no level.
    if (Subdirectories) Subdirectories->DumpTo(inner, writer);
    for (int i = 0; i < Count; ++i)
        FileAt(i)->DumpTo(inner, writer);
}

const TBaseClass& TVirtualDirectory::SubdirectoryListClass() {
    return ClassOf<TVirtualDirectoryList>();
}

std::string TVirtualDirectory::GetPath() {
    std::string path;
    for (TVirtualDirectory* d = this; d; d = d->ParentDirectory())
        if (!d->Name.empty()) path = d->Name + "\\" + path;
    return path;
}

std::string TVirtualDirectory::GetURLPath() {
    return GetPath();
}

void TVirtualDirectory::Clear() {
    TBaseOwnList::Clear();
    if (Subdirectories) Subdirectories->TBaseList::Clear();
}

TVirtualDirectoryList* TVirtualDirectory::GetSubdirectories() {
    // Made on first demand, which is why other methods test Subdirectories for null before using
    // it.
    if (!Subdirectories) {
        TBaseObject* list = SubdirectoryListClass().Create(this);
        Subdirectories = dynamic_cast<TVirtualDirectoryList*>(list);
        if (!Subdirectories) {
            // The object of the wrong class is freed before the throw, as no pointer to it would
            // remain.
            FreeObject(list);
            throw Exception("the subdirectory list class is not a TVirtualDirectoryList");
        }
    }
    return Subdirectories;
}

// After a failed search, index is the place where the name would be inserted.
bool TVirtualDirectory::FindFileIndex(std::string_view name, int& index) const {
    return SearchSorted(*this, name, index, FileName);
}

bool TVirtualDirectory::FindFile(std::string_view name, TVirtualFile*& file) const {
    int index = 0;
    bool found = FindFileIndex(name, index);
    file = found ? FileAt(index) : nullptr;
    return found;
}

bool TVirtualDirectory::FindFileDeep(std::string_view name, TVirtualFile*& file) const {
    // Own files come first, then each subdirectory in name order with everything below it; the
    // first match hides files of the same name found later.
    if (FindFile(name, file)) return true;
    if (Subdirectories)
        for (int i = 0; i < Subdirectories->Count; ++i)
            if (Subdirectories->DirectoryAt(i)->FindFileDeep(name, file)) return true;
    file = nullptr;
    return false;
}

bool TVirtualDirectory::AddFile(const std::string& name, const TBaseClass& fileClass, TVirtualFile*& file) {
    file = AddSorted<TVirtualFile>(this, name, fileClass, FileName, "virtual file");
    return file != nullptr;
}

void TVirtualDirectory::RenameFile(TVirtualFile* file, std::string_view newName) {
    if (file) Resort(this, file, file->Name, newName, FileName);
}

bool TVirtualDirectory::FindDirectory(std::string_view path, TVirtualDirectory*& directory) {
    // One trailing separator is dropped, so "a/b/" equals "a/b", and "/" alone gives this
    // directory. A leading or doubled separator leaves an empty part, which the name check keeps
    // from being a directory name, so the search fails.
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    directory = this;
    if (path.empty()) return true;
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find_first_of("/\\", start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        TVirtualDirectory* next = nullptr;
        if (!directory->Subdirectories || !directory->Subdirectories->FindDirectory(part, next)) {
            // The caller gets null on failure, not the deepest directory reached.
            directory = nullptr;
            return false;
        }
        directory = next;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

void TVirtualDirectory::SetName(const std::string& name) {
    if (name == Name) return;
    if (!IsPlainFileName(name)) {
        RefuseName(name, "virtual directory");
        return;
    }
    JournalChanged(this);
    if (auto* list = dynamic_cast<TVirtualDirectoryList*>(Owner)) list->RenameDirectory(this, name);
    Name = name;
    changedFlag = true;
}

TVirtualDirectory* TVirtualDirectory::ParentDirectory() const {
    // Two steps up: the owner is the subdirectory list, and the owner of that list is the parent.
    // The root has no such list and gives null, which ends the loop in GetPath.
    auto* list = dynamic_cast<TVirtualDirectoryList*>(Owner);
    return list ? dynamic_cast<TVirtualDirectory*>(list->Owner) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TVirtualDirectoryList

void TVirtualDirectoryList::BeforeFree(TObject* item) {
    if (auto* dir = dynamic_cast<TVirtualDirectory*>(item)) dir->BeingFreed = true;
    TBaseOwnList::BeforeFree(item);
}

void TVirtualDirectoryList::Changed() {
    changedFlag = true;
    TBaseOwnList::Changed();
}

bool TVirtualDirectoryList::FindDirectoryIndex(std::string_view name, int& index) const {
    return SearchSorted(*this, name, index, DirectoryName);
}

bool TVirtualDirectoryList::FindDirectory(std::string_view name, TVirtualDirectory*& directory) const {
    int index = 0;
    bool found = FindDirectoryIndex(name, index);
    directory = found ? DirectoryAt(index) : nullptr;
    return found;
}

bool TVirtualDirectoryList::AddDirectory(const std::string& name, const TBaseClass& directoryClass,
                                         TVirtualDirectory*& directory) {
    directory = AddSorted<TVirtualDirectory>(this, name, directoryClass, DirectoryName, "virtual directory");
    return directory != nullptr;
}

void TVirtualDirectoryList::RenameDirectory(TVirtualDirectory* directory, std::string_view newName) {
    if (directory) Resort(this, directory, directory->Name, newName, DirectoryName);
}

void TVirtualDirectoryList::DumpTo(const std::string& prefix, TTextFile* writer) {
    for (int i = 0; i < Count; ++i)
        DirectoryAt(i)->DumpTo(prefix, writer);
}

// ---------------------------------------------------------------------------------------------
// Resources

void TResourceTypesDirectory::Create(TObject* owner) {
    TVirtualDirectory::Create(owner);
    // Fills itself with one directory per resource type and one file per resource. This runs
    // inside AddSorted, before the directory has its name or its place in the parent's list.
    for (const TResourceId& type : EnumResourceTypes()) {
        TVirtualDirectory* made = nullptr;
        // A type whose text is refused or already present is skipped with all its resources.
        if (!GetSubdirectories()->AddDirectory(type.Text(true), ClassOf<TResourcesDirectory>(), made))
            continue;
        auto* dir = static_cast<TResourcesDirectory*>(made);
        // -1 marks a type identified by name instead of number.
        dir->ResourceType = type.IsNumber() ? type.Id : -1;
        for (const TResourceId& name : EnumResourceNames(type)) {
            TVirtualFile* file = nullptr;
            if (dir->AddFile(name.Text(), ClassOf<TResourceFile>(), file))
                static_cast<TResourceFile*>(file)->ResourceInfo = FindProgramResource(type, name);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The process-wide tree

void RegisterVirtualFSClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterBaseClasses<TVirtualFS, TVirtualDirectory, TVirtualFile, TResourceTypesDirectory,
                        TResourcesDirectory, TMemoryFile, TResourceFile, TStorableVirtualFile,
                        TStorableVirtualDirectory, TStorableVirtualDirectoryList>();
}

TVirtualFS* VirtualFS() {
    if (!root) {
        RegisterVirtualFSClasses();
        // root is set before the resources are added, so a nested call to VirtualFS() during the
        // filling returns this tree instead of starting a second one.
        root = TBaseObject::New<TVirtualFS>(nullptr);
        TVirtualDirectory* made = nullptr;
        root->GetSubdirectories()->AddDirectory("Resources", ClassOf<TResourceTypesDirectory>(), made);
        resources = made;
    }
    return root;
}

TVirtualDirectory* ResourcesDirectory() {
    // Called for its effect: the first use builds the tree and sets resources.
    VirtualFS();
    return resources;
}

void FreeVirtualFS() {
    TVirtualFS* r = root;
    // Detached before the free, so that code run by the destructors cannot reach the dying tree
    // through root. A later VirtualFS() call builds a new one.
    root = nullptr;
    FreeObject(r);
    resources = nullptr;
}

bool VirtualFSChanged() {
    return changedFlag;
}
void SetVirtualFSChanged(bool changed) {
    changedFlag = changed;
}

std::filesystem::path DumpVirtualFS(const std::filesystem::path& folder) {
    // An empty path tells the caller that nothing was written: either no log is installed or
    // nothing has changed since the flag was last cleared.
    if (!FoundationLogInstalled() || !changedFlag) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::path file = folder / ("vfs" + LocalStamp() + ".nfo");
    {
        // The inner block ends the writer's life before the file's path is logged.
        TTextFile writer(file, TTextFile::fmCreate);
        VirtualFS()->DumpTo("", &writer);
        writer.Flush();
    }
    FoundationLog(LogCategoryVFS, file.string(), true);
    // Cleared last: if writing throws, the flag stays raised and the next call tries again.
    changedFlag = false;
    return file;
}

} // namespace foundation
