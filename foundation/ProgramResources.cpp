/*
 * Looks up packed resources by scanning a flat table in order. Each query first takes the table in
 * force from ProgramResourceTable, which prefers an installed table to the built-in one. Entries
 * are turned into TResourceId values for comparison, so numbers and names go through one equality
 * test.
 */
#include "foundation/ProgramResources.h"

#include "foundation/Cp1251.h"

#include <mutex>

// The table the build generates from resources/resources.list.
foundation::TResourceTable ValtiroPackedResources();

namespace foundation {

namespace {
// Guards installed. Queries hold it just while copying the small table record, not during their
// scan.
std::mutex tableLock;
TResourceTable installed{nullptr, 0};

// Indexed by type number; a null marks a number without a standard name, such as 13.
const char* const standardNames[] = {
    nullptr,           "RT_CURSOR",  "RT_BITMAP",     "RT_ICON",        "RT_MENU",    "RT_DIALOG",
    "RT_STRING",       "RT_FONTDIR", "RT_FONT",       "RT_ACCELERATOR", "RT_RCDATA",  "RT_MESSAGETABLE",
    "RT_GROUP_CURSOR", nullptr,      "RT_GROUP_ICON", nullptr,          "RT_VERSION", nullptr,
    nullptr,           nullptr,      nullptr,         "RT_ANICURSOR",   "RT_ANIICON"};
constexpr int standardCount = sizeof(standardNames) / sizeof(standardNames[0]);

TResourceId TypeOf(const TResourceEntry& e) {
    return e.TypeId >= 0 ? TResourceId::Number(e.TypeId) : TResourceId{-1, e.TypeName};
}
TResourceId NameOf(const TResourceEntry& e) {
    return e.NameId >= 0 ? TResourceId::Number(e.NameId) : TResourceId{-1, e.Name};
}

// The limit of 9 digits keeps std::stoi within int: 999999999 fits, while a longer run of digits
// is treated as a name.
bool IsDecimal(std::string_view text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}
} // namespace

TResourceId TResourceId::Named(std::string_view name) {
    return {-1, UpperCaseText(name)};
}

std::string TResourceId::Text(bool standardTypeNames) const {
    if (!IsNumber()) return Name;
    if (standardTypeNames) {
        std::string standard = StandardResourceTypeName(Id);
        if (!standard.empty()) return standard;
    }
    return std::to_string(Id);
}

bool TResourceId::operator==(const TResourceId& other) const {
    // A name carries Id -1, so a number compared with a name is unequal here without looking at
    // the text.
    if (IsNumber() || other.IsNumber()) return Id == other.Id;
    return SameTextCI(Name, other.Name);
}

std::string StandardResourceTypeName(int type) {
    if (type <= 0 || type >= standardCount || !standardNames[type]) return {};
    return standardNames[type];
}

TResourceId ParseResourceType(std::string_view text) {
    // Standard names are tried first, so "rt_bitmap" and "2" both give number 2.
    for (int i = 1; i < standardCount; ++i)
        if (standardNames[i] && SameTextCI(text, standardNames[i])) return TResourceId::Number(i);
    if (IsDecimal(text)) return TResourceId::Number(std::stoi(std::string(text)));
    return TResourceId::Named(text);
}

TResourceTable ProgramResourceTable() {
    std::lock_guard<std::mutex> guard(tableLock);
    if (installed.Entries) return installed;
    // Built on the first call that finds no installed table, then reused.
    static const TResourceTable packed = ValtiroPackedResources();
    return packed;
}

void SetProgramResourceTable(TResourceTable table) {
    std::lock_guard<std::mutex> guard(tableLock);
    // Copies just the pointer and count, so the caller's entries must outlive their use, including
    // pointers handed out by FindProgramResource.
    installed = table.Entries ? table : TResourceTable{nullptr, 0};
}

std::vector<TResourceId> EnumResourceTypes() {
    TResourceTable table = ProgramResourceTable();
    std::vector<TResourceId> types;
    for (std::size_t i = 0; i < table.Count; ++i) {
        TResourceId type = TypeOf(table.Entries[i]);
        // Comparing with the last type alone is enough because the table is grouped by type; an
        // ungrouped table would list a type more than once.
        if (types.empty() || !(types.back() == type)) types.push_back(type);
    }
    return types;
}

std::vector<TResourceId> EnumResourceNames(const TResourceId& type) {
    TResourceTable table = ProgramResourceTable();
    std::vector<TResourceId> names;
    for (std::size_t i = 0; i < table.Count; ++i)
        if (TypeOf(table.Entries[i]) == type) names.push_back(NameOf(table.Entries[i]));
    return names;
}

// Returns the first match as a pointer into the table itself, not a copy.
const TResourceEntry* FindProgramResource(const TResourceId& type, const TResourceId& name) {
    TResourceTable table = ProgramResourceTable();
    for (std::size_t i = 0; i < table.Count; ++i)
        if (TypeOf(table.Entries[i]) == type && NameOf(table.Entries[i]) == name) return &table.Entries[i];
    return nullptr;
}

// A name made of digits is looked up as a number: "007" finds bitmap 7, not one named "007".
const TResourceEntry* FindBitmapResource(std::string_view name) {
    return FindProgramResource(TResourceId::Number(RT_BITMAP),
                               IsDecimal(name) ? TResourceId::Number(std::stoi(std::string(name)))
                                               : TResourceId::Named(name));
}

} // namespace foundation
