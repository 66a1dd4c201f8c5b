#pragma once
// The program's resources: files under resources/ that the build packs into a table compiled into
// the program (resources/resources.list names each one's type and name). Resources are found the
// way the system finds those of a program file: by type (a standard type such as "RT_BITMAP", a
// number, or a name) and by name (a name or a number). Names and named types are compared without
// regard to case.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Standard resource types.
inline constexpr int RT_CURSOR = 1;
inline constexpr int RT_BITMAP = 2;
inline constexpr int RT_ICON = 3;
inline constexpr int RT_MENU = 4;
inline constexpr int RT_DIALOG = 5;
inline constexpr int RT_STRING = 6;
inline constexpr int RT_FONTDIR = 7;
inline constexpr int RT_FONT = 8;
inline constexpr int RT_ACCELERATOR = 9;
inline constexpr int RT_RCDATA = 10;
inline constexpr int RT_MESSAGETABLE = 11;
inline constexpr int RT_GROUP_CURSOR = 12;
inline constexpr int RT_GROUP_ICON = 14;
inline constexpr int RT_VERSION = 16;
inline constexpr int RT_ANICURSOR = 21;
inline constexpr int RT_ANIICON = 22;

// One packed resource. A numbered type has TypeId >= 0 and an empty TypeName; a named type has
// TypeId -1. The same for the resource's own NameId / Name.
struct TResourceEntry {
    int TypeId;
    const char* TypeName;
    int NameId;
    const char* Name;
    const unsigned char* Data; // Size bytes (followed by a 0 byte)
    std::size_t Size;
};

// A generated table: entries grouped by type, in the enumeration order (named types by name, then
// numbered types ascending; within a type, names before numbers, the same way).
struct TResourceTable {
    const TResourceEntry* Entries;
    std::size_t Count;
};

// A resource type or name: a number or a name.
struct TResourceId {
    int Id = -1;      // >= 0 for a number
    std::string Name; // for a name (upper case as the table holds it)

    static TResourceId Number(int id) { return {id, {}}; }
    static TResourceId Named(std::string_view name);
    bool IsNumber() const { return Id >= 0; }
    // The name the "Resources" directory gives it: the standard type names for the standard types
    // (when asked), the number in decimal, or the name.
    std::string Text(bool standardTypeNames = false) const;
    bool operator==(const TResourceId& other) const;
};

// The standard name of a resource type ("RT_BITMAP" for 2), or empty for other numbers.
std::string StandardResourceTypeName(int type);
// The type of a text: a standard type name or a decimal number gives the number, anything else a
// named type.
TResourceId ParseResourceType(std::string_view text);

// The resource types of the program, in the enumeration order.
std::vector<TResourceId> EnumResourceTypes();
// The names of one type, in the enumeration order.
std::vector<TResourceId> EnumResourceNames(const TResourceId& type);
// The resource of that type and name, or nil.
const TResourceEntry* FindProgramResource(const TResourceId& type, const TResourceId& name);
// A bitmap resource by name (RT_BITMAP).
const TResourceEntry* FindBitmapResource(std::string_view name);

// The table in force: the program's own unless one was installed (tests install a table of their
// own). Installing an empty table ({nullptr, 0}) restores the program's.
TResourceTable ProgramResourceTable();
void SetProgramResourceTable(TResourceTable table);

} // namespace foundation
