#pragma once
// The process-wide registry of persistent classes: cluster files name the class of every object,
// and readers make the object through the registered class's virtual constructor:
//
//   const TBaseClass& cls = FindBaseClass(name);   // raises for an unknown name
//   TBaseObject* obj = cls.Create(owner);           // ID and flags by the object-model rules
//
// Names are the classes' own names (ClassNameOf), compared without regard to letter case.
// Each subsystem registers its classes once at start, before any file is read, from a function
// of its own that the program calls (a registrar object in a static library would be dropped by
// the linker):  RegisterBaseClasses<TVirtualFS, TVirtualDirectory, ...>();
#include "foundation/BaseClass.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace foundation {

class TBaseClassRegList {
public:
    // Adds the class under its name; EInvalidOperation "Базовый класс <name> уже зарегистрирован"
    // when the name is there already (nothing is added).
    void Register(const TBaseClass& cls);
    // Register for each element, first to last.
    void RegisterArray(std::initializer_list<const TBaseClass*> classes);
    // The registered class; EInvalidOperation "Базовый класс <name> не зарегистрирован".
    const TBaseClass& Find(const std::string& name) const;
    // The registered class or nil.
    const TBaseClass* TryFind(const std::string& name) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    // The registered classes in name order.
    const std::vector<const TBaseClass*>& Classes() const { return entries_; }

private:
    bool Search(const std::string& name, std::size_t& index) const;
    static std::uint64_t NextSerial();
    std::vector<const TBaseClass*> entries_; // sorted by name without regard to case
    std::uint64_t serial_ = NextSerial();    // tells this list from every other one, now or later
};

// The process-wide registry (made on first use).
TBaseClassRegList& BaseClassRegistry();

// Registers the classes in order on the process-wide registry.
void RegisterBaseClasses(std::initializer_list<const TBaseClass*> classes);
template <class... T>
void RegisterBaseClasses() {
    RegisterBaseClasses({&ClassOf<T>()...});
}

// Find on the process-wide registry.
const TBaseClass& FindBaseClass(const std::string& name);

// Default for an empty name; otherwise FindBaseClass(name) (raising for an unknown name) and true
// exactly when that class neither is cls nor descends from it.
bool BaseClassNotDerivedFrom(const std::string& name, const TBaseClass& cls, bool defaultValue);

// The same test against the list of framework classes (objects that are not model objects,
// registered by RegisterFrameworkClasses): the default for an empty name, false for an unknown one.
bool VclClassNotDerivedFrom(const std::string& name, const std::type_info& cls, bool defaultValue);
void RegisterFrameworkClasses(std::initializer_list<const std::type_info*> classes);
template <class... T>
void RegisterFrameworkClasses() {
    RegisterFrameworkClasses({&typeid(T)...});
}

// Case-insensitive comparison of ASCII class names (<0, 0, >0).
int CompareClassNames(const std::string& a, const std::string& b);

} // namespace foundation
