#pragma once
// The virtual file system: one process-wide tree of directories and files held in memory.
//
//   VirtualFS()                the root (a TVirtualFS with no owner), made on first use
//     "Resources"              a TResourceTypesDirectory: one TResourcesDirectory per resource type
//       "RT_BITMAP", ...       ("RT_BITMAP", "RT_RCDATA", a number, or a type's own name), holding
//         "NEWICONS", ...      one TResourceFile per resource of the program (ProgramResources.h)
//     other directories        update sources, offline update trees, catalogue databases
//
// A directory is an owning list of its files; its subdirectories are in a second owning list
// (GetSubdirectories). Both stay sorted by name without regard to case (CompareTextCI), a name
// occurs at most once in each, and every lookup is a search by bisection. Paths inside the tree use
// "\" (a "/" is accepted as well when looking up).
//
// The storable classes (files, directories and subdirectory lists that load from and save to
// cluster files) are in foundation/StorableVFS.h. UI thread only.
#include "foundation/BaseLists.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace foundation {

// Whether a name is one plain path element: not empty, not "." or "..", at most 255 bytes, without
// "/", "\\", ":" or control characters. Files and directories take no other names (a name of the
// tree must never turn into a path elsewhere); adding, renaming and loading refuse the rest.
bool IsPlainFileName(std::string_view name);

class TStream;
class TMemoryStream;
class TVirtualDirectory;
class TVirtualDirectoryList;
struct TResourceEntry;

// ---------------------------------------------------------------------------------------------
// Files

class TVirtualFile : public TBaseObject {
public:
    std::string Name;
    bool BeingFreed = false; // set by the directory that frees it

    // Copies the name (then the base: journal hook, change bit 1).
    void Assign(TBaseObject* source) override;
    void Destroy() override;

    // Prefix, class name, "::", name.
    virtual void DumpTo(const std::string& prefix, TTextFile* writer);
    // The path of the directory holding the file (the file's own name is not part of it).
    virtual std::string GetPath();
    // Writes the file's content; raises Exception "not implemented in base class" here.
    virtual void SaveToStream(TStream& stream);

    // Nothing when equal; otherwise the journal hook, the directory re-sorts the file, the name is
    // set and the tree's changed flag raised.
    void SetName(const std::string& name);
    // The directory holding the file (its owner), or nil.
    TVirtualDirectory* Directory() const;

    // From the name without folder and extension: the decimal digits that directly follow the first
    // "##". False when there is no "##" or no integer follows.
    static bool VersionFromFileName(std::string_view fileName, int& version);
};

// A file whose content is a memory stream, made on first use and filled by LoadContent.
class TMemoryFile : public TVirtualFile {
public:
    TMemoryStream* Stream = nullptr; // owned

    void Destroy() override;
    void SaveToStream(TStream& stream) override;
    TMemoryStream* GetStream();

protected:
    // Fills a newly made stream; nothing in this base.
    virtual void LoadContent(TMemoryStream& stream);
};

// A file over one of the program's resources. The bytes stay in the resource table until a string
// or a stream is asked for.
class TResourceFile : public TVirtualFile {
public:
    const TResourceEntry* ResourceInfo = nullptr; // the resource found, or nil
    std::size_t Size = 0;
    const unsigned char* Data = nullptr; // the resource's bytes once loaded
    bool Failed = false;
    TMemoryStream* Cache = nullptr; // owned

    void Destroy() override;
    // Fills in Size and Data as far as they are missing; false and Failed set when the resource
    // gives nothing.
    bool Load();
    // Writes the bytes unless Failed or not loadable.
    void SaveToStream(TStream& stream) override;
    // The bytes as a string; empty when not loadable.
    std::string GetAsString();
    // The cache stream filled with the bytes, positioned at 0 (empty when not loadable).
    TMemoryStream* GetStream();
};

// ---------------------------------------------------------------------------------------------
// Directories

class TVirtualDirectory : public TBaseOwnList {
public:
    bool BeingFreed = false;
    std::string Name;
    TVirtualDirectoryList* Subdirectories = nullptr; // owned, made on first use

    void AfterCreate() override;
    void BeforeFree(TObject* item) override;
    void Changed() override;
    void Destroy() override;

    // Prefix, class name, "::", name; then, with two more blanks, every subdirectory and every file.
    virtual void DumpTo(const std::string& prefix, TTextFile* writer);
    // The class of the subdirectory list (a TVirtualDirectoryList descendant).
    virtual const TBaseClass& SubdirectoryListClass();
    // The names of the directory and its ancestors, outermost first, each followed by "\"; the
    // root's empty name contributes nothing.
    virtual std::string GetPath();
    // The same in this base; remote directories answer their URL form.
    virtual std::string GetURLPath();
    // Deletes all files and all subdirectories.
    virtual void Clear();

    TVirtualDirectoryList* GetSubdirectories();

    // Bisection: true and the lowest index of an equal name, else false and the insertion index.
    bool FindFileIndex(std::string_view name, int& index) const;
    TVirtualFile* FileAt(int index) const { return static_cast<TVirtualFile*>(Items[index]); }
    bool FindFile(std::string_view name, TVirtualFile*& file) const;
    // This directory's files first, then each subdirectory in order, depth first.
    bool FindFileDeep(std::string_view name, TVirtualFile*& file) const;
    // A new file of fileClass (a TVirtualFile descendant) under this directory at its sorted place;
    // false and nothing made when the name is there already.
    bool AddFile(const std::string& name, const TBaseClass& fileClass, TVirtualFile*& file);
    template <class T>
    T* AddFile(const std::string& name) {
        TVirtualFile* file = nullptr;
        return AddFile(name, ClassOf<T>(), file) ? static_cast<T*>(file) : nullptr;
    }
    // When the file is found under its current name: moves it to the place of newName (the caller
    // then sets the name).
    void RenameFile(TVirtualFile* file, std::string_view newName);
    // The directory at a path of subdirectory names joined by "\" or "/" (one trailing separator
    // allowed); the empty path is this directory.
    bool FindDirectory(std::string_view path, TVirtualDirectory*& directory);
    // Nothing when equal; otherwise the journal hook, the list holding the directory re-sorts it,
    // and the name is set.
    void SetName(const std::string& name);
    // The directory holding this one (through its subdirectory list), or nil.
    TVirtualDirectory* ParentDirectory() const;
};

class TVirtualDirectoryList : public TBaseOwnList {
public:
    void BeforeFree(TObject* item) override;
    void Changed() override;

    TVirtualDirectory* DirectoryAt(int index) const { return static_cast<TVirtualDirectory*>(Items[index]); }
    bool FindDirectoryIndex(std::string_view name, int& index) const;
    bool FindDirectory(std::string_view name, TVirtualDirectory*& directory) const;
    bool AddDirectory(const std::string& name, const TBaseClass& directoryClass,
                      TVirtualDirectory*& directory);
    template <class T>
    T* AddDirectory(const std::string& name) {
        TVirtualDirectory* d = nullptr;
        return AddDirectory(name, ClassOf<T>(), d) ? static_cast<T*>(d) : nullptr;
    }
    void RenameDirectory(TVirtualDirectory* directory, std::string_view newName);
    void DumpTo(const std::string& prefix, TTextFile* writer);
};

// The root of the tree.
class TVirtualFS : public TVirtualDirectory {};

// One directory per resource type of the program, filled when made.
class TResourceTypesDirectory : public TVirtualDirectory {
public:
    void Create(TObject* owner) override;
};

// The resources of one type.
class TResourcesDirectory : public TVirtualDirectory {
public:
    int ResourceType = -1; // the type's number, or -1 for a named type (then the type is Name)
};

// ---------------------------------------------------------------------------------------------
// The process-wide tree

// The root, made with its "Resources" directory on first use.
TVirtualFS* VirtualFS();
// The "Resources" directory.
TVirtualDirectory* ResourcesDirectory();
// Frees the tree (the end of the program; tests). The next VirtualFS() makes a new one.
void FreeVirtualFS();
// Registers the classes of this unit by name (once; later calls do nothing).
void RegisterVirtualFSClasses();

// The changed flag: raised by every change of a file list or a subdirectory list and every rename.
bool VirtualFSChanged();
void SetVirtualFSChanged(bool changed);

// When the usage log exists (foundation/LogSink.h) and the tree changed: writes the root's dump into
// folder/"vfs" + local "YYYYMMDDhhnnss" + ".nfo" (creating the folder), logs the file name under the
// VFS category and clears the changed flag. Answers the file written, or an empty path.
std::filesystem::path DumpVirtualFS(const std::filesystem::path& folder);

} // namespace foundation
