/*
 * Keeps classes in a name-sorted array that is searched by halving, and turns a name into its
 * class object. Registration and lookup share one ordering, CompareClassNames, so the array stays
 * searchable only while each insertion goes to the place Search gives. Lookups pass through a
 * small per-thread cache first. Framework classes live in a separate, unsorted list of type_info
 * pointers that is scanned from the front.
 */
#include "foundation/ClassRegistry.h"

#include "foundation/Exceptions.h"

#include <atomic>
#include <memory>
#include <utility>

namespace foundation {

// Only ASCII a to z are folded; other bytes compare as unsigned values. When one name is the start
// of the other, the shorter sorts first: "tlist" against "TListItem" agrees for five characters
// and gives -1.
int CompareClassNames(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool TBaseClassRegList::Search(const std::string& name, std::size_t& index) const {
    std::size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (CompareClassNames(entries_[mid]->ClassName(), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // On a miss this is the first entry not less than the name, which is where Register must
    // insert to keep the order.
    index = lo;
    return lo < entries_.size() && CompareClassNames(entries_[lo]->ClassName(), name) == 0;
}

void TBaseClassRegList::Register(const TBaseClass& cls) {
    std::size_t index;
    if (Search(cls.ClassName(), index))
        throw EInvalidOperation("Базовый класс " + cls.ClassName() + " уже зарегистрирован");
    // The list stores the pointer, so the class object must outlive it.
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), &cls);
}

// A duplicate raises midway; the classes before it stay registered.
void TBaseClassRegList::RegisterArray(std::initializer_list<const TBaseClass*> classes) {
    for (const TBaseClass* cls : classes)
        Register(*cls);
}

std::uint64_t TBaseClassRegList::NextSerial() {
    static std::atomic<std::uint64_t> serial{0};
    // The first serial is 1, so an unused cache slot, whose List is 0, never matches.
    return ++serial;
}

const TBaseClass* TBaseClassRegList::TryFind(const std::string& name) const {
    // A load asks for the same few names for every object it makes: the names found last are kept
    // per thread, for as long as the list holds the same classes (classes are only ever added).
    struct TFound {
        std::uint64_t List = 0;
        std::size_t Count = 0;
        std::string Name;
        const TBaseClass* Class = nullptr;
    };
    constexpr std::size_t slots = 4;
    thread_local TFound found[slots];
    thread_local std::size_t next = 0;
    // The cache compares spelling exactly; a name in other letter case just falls through to
    // Search.
    for (const TFound& f : found)
        if (f.List == serial_ && f.Count == entries_.size() && f.Name == name) return f.Class;
    std::size_t index;
    if (!Search(name, index)) return nullptr;
    // Slots are overwritten in turn, the fifth new name replacing the first. Misses return before
    // this and are not kept.
    TFound& f = found[next++ % slots];
    f = TFound{serial_, entries_.size(), name, entries_[index]};
    return f.Class;
}

const TBaseClass& TBaseClassRegList::Find(const std::string& name) const {
    if (const TBaseClass* cls = TryFind(name)) return *cls;
    throw EInvalidOperation("Базовый класс " + name + " не зарегистрирован");
}

TBaseClassRegList& BaseClassRegistry() {
    static TBaseClassRegList registry;
    return registry;
}

void RegisterBaseClasses(std::initializer_list<const TBaseClass*> classes) {
    BaseClassRegistry().RegisterArray(classes);
}

const TBaseClass& FindBaseClass(const std::string& name) {
    return BaseClassRegistry().Find(name);
}

bool BaseClassNotDerivedFrom(const std::string& name, const TBaseClass& cls, bool defaultValue) {
    if (name.empty()) return defaultValue;
    return !FindBaseClass(name).InheritsFrom(cls);
}

namespace {
std::vector<const std::type_info*>& FrameworkClasses() {
    static std::vector<const std::type_info*> classes;
    return classes;
}
} // namespace

void RegisterFrameworkClasses(std::initializer_list<const std::type_info*> classes) {
    for (const std::type_info* type : classes)
        FrameworkClasses().push_back(type);
}

bool VclClassNotDerivedFrom(const std::string& name, const std::type_info& cls, bool defaultValue) {
    if (name.empty()) return defaultValue;
    // An unknown name ends in false, the same answer as for a descendant of cls; defaultValue
    // serves the empty name alone.
    for (const std::type_info* type : FrameworkClasses())
        if (CompareClassNames(ClassNameOf(*type), name) == 0) return !TypeInheritsFrom(*type, cls);
    return false;
}

} // namespace foundation
