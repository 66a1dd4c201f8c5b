#pragma once
// A cluster file that names classes, and the root that loads it: each child group of the file
// names one class, and the root makes the child through the class registry. Used to check that a
// layer's registration lets a fresh process read the classes a file names.
#include "foundation/ClassRegistry.h"
#include "foundation/Clusters.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace classfilecheck {

using namespace foundation;

inline constexpr std::uint32_t roleAny = 0x10ABC1;

class TAnyClassRoot : public TBaseObject, public IClusteredIO {
public:
    std::vector<std::string> Names; // what Write names
    std::vector<TBaseObject*> Made; // what the load made, in file order
    // Called for each made object before it is freed (frees what a class leaves behind).
    void (*BeforeFree)(TBaseObject*) = nullptr;

    void Destroy() override {
        for (auto it = Made.rbegin(); it != Made.rend(); ++it) {
            if (BeforeFree) BeforeFree(*it);
            FreeObject(*it);
        }
        Made.clear();
        TBaseObject::Destroy();
    }
    void Write(TClusterWriteContext& c) override {
        for (const std::string& name : Names) {
            c.Writer->BeginObject(roleAny, name, "", 0);
            c.Writer->EndObject();
        }
    }
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext& c, std::uint32_t role, const std::string& cls,
                             const std::string&, std::uint32_t id) override {
        if (role != roleAny) return nullptr;
        TBaseObject* child = CreateChildOfClass(c, this, cls, id);
        if (child) Made.push_back(child);
        return child;
    }
};

// Writes a file naming the classes (the registry is not asked), loads it into a new root and
// answers the class names of what the load made, in file order.
inline std::vector<std::string> LoadFileNaming(const std::vector<std::string>& names,
                                               void (*beforeFree)(TBaseObject*) = nullptr) {
    TMemoryStream stream;
    {
        TOwned<TAnyClassRoot> writer(TBaseObject::New<TAnyClassRoot>(nullptr));
        writer->Names = names;
        SaveClusterFile(stream, writer.get(), 99, 5, 0, true);
    }
    stream.Seek(0, TSeekOrigin::Beginning);
    TOwned<TAnyClassRoot> reader(TBaseObject::New<TAnyClassRoot>(nullptr));
    reader->BeforeFree = beforeFree;
    std::vector<std::string> made;
    if (LoadClusterFile(stream, reader.get(), 99, 5) != clrOK) return made;
    for (TBaseObject* obj : reader->Made)
        made.push_back(obj->ClassName());
    return made;
}

// Whether every name is registered.
inline bool AllRegistered(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (!BaseClassRegistry().TryFind(name)) return false;
    return true;
}

// The names of the registered classes that can be made (an abstract class is registered for the
// class tests of the readers, but no file holds an object of it).
inline std::vector<std::string> Creatable(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (const TBaseClass* cls = BaseClassRegistry().TryFind(name); cls && cls->CanCreate())
            out.push_back(name);
    return out;
}

// The foundation's persistent classes.
inline std::vector<std::string> FoundationClasses() {
    return {"TVirtualFS",
            "TVirtualDirectory",
            "TVirtualFile",
            "TResourceTypesDirectory",
            "TResourcesDirectory",
            "TMemoryFile",
            "TResourceFile",
            "TStorableVirtualFile",
            "TStorableVirtualDirectory",
            "TStorableVirtualDirectoryList"};
}

// Whether a file naming the classes loads nothing before the registration runs and, once it has
// run (twice: a second run is harmless), every name is registered and the load makes each class
// that can be made, in file order; abstractCount of the names cannot be made. Prints what the
// load made. Meant for a fresh process (a death test), where nothing is registered yet.
inline bool LoadsOnlyAfterRegistration(const std::vector<std::string>& names,
                                       const std::function<void()>& registerClasses,
                                       std::size_t abstractCount,
                                       void (*beforeFree)(TBaseObject*) = nullptr) {
    const bool before = LoadFileNaming(names).empty();
    registerClasses();
    registerClasses(); // harmless
    const std::vector<std::string> made = LoadFileNaming(names, beforeFree);
    for (const std::string& name : made)
        std::fprintf(stderr, "made %s\n", name.c_str());
    const std::vector<std::string> creatable = Creatable(names);
    return before && AllRegistered(names) && creatable.size() + abstractCount == names.size() &&
           made == creatable;
}

} // namespace classfilecheck
