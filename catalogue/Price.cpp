#include "catalogue/Price.h"

#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Cp1251.h"
#include "foundation/FileStreams.h"
#include "foundation/LoadFixups.h"
#include "foundation/StrUtils.h"
#include "foundation/ValueCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <typeinfo>
#include <unordered_map>

namespace catalogue {

using namespace foundation;

namespace detail {
namespace {
thread_local int damageCount = 0;
}
void MarkLoadDamaged() {
    ++damageCount;
}
int LoadDamageCount() {
    return damageCount;
}
} // namespace detail

namespace {

// The class of a child group of a database: the default for an empty name; a name that is not
// registered, or whose class is not of the expected kind, damages the file.
const TBaseClass* ExpectedClass(const std::string& className, const TBaseClass& expected,
                                const TBaseClass& defaultClass) {
    if (className.empty()) return &defaultClass;
    // Every group of a file names one of a few classes: the classes found are kept per thread.
    thread_local std::unordered_map<std::string, const TBaseClass*> answers[2];
    auto& known = answers[&expected == &ClassOf<TDBField>() ? 0 : 1];
    if (auto it = known.find(className); it != known.end()) return it->second;
    const TBaseClass* cls = BaseClassRegistry().TryFind(className);
    if (!cls || !cls->InheritsFrom(expected) || !cls->CanCreate()) return nullptr;
    if (known.size() >= 64) known.clear();
    known[className] = cls; // registered classes stay registered
    return cls;
}

// Holds a list's change event until the load is complete (once per list and load).
void LockUntilLoaded(TClusterReadContext& context, TBaseList* list) {
    if (list->UpdateLock > 0) return;
    list->BeginUpdate();
    if (context.Assigner)
        context.Assigner->AddPostTask(list, MakeExecEvent<&TBaseList::EndUpdate>(list));
    else
        list->EndUpdate();
}

// Records of these classes answer a change of their fields only by marking the file system
// changed, which adding a field does anyway: holding their event until the load ends would cost a
// deferred task per record and change nothing.
bool ChangeOnlyMarks(const TVirtualDirectory* directory) {
    const std::type_info& type = typeid(*directory);
    return type == typeid(TDBRecord) || type == typeid(TPriceRecord);
}

// A field group of a record or a database: made unless the name is there (the first one wins).
TChildAnswer FieldChild(TVirtualDirectory* directory, TClusterReadContext& context,
                        const std::string& className, const std::string& objectName, std::uint32_t id) {
    const TBaseClass* cls = ExpectedClass(className, ClassOf<TDBField>(), ClassOf<TDBField>());
    if (!cls) {
        detail::MarkLoadDamaged();
        return TChildAnswer::Abort();
    }
    if (!ChangeOnlyMarks(directory)) LockUntilLoaded(context, directory);
    TVirtualFile* file = nullptr;
    if (!directory->AddFile(objectName, *cls, file)) return nullptr; // the name is there: the first wins
    if (id != 0 && !context.UseIDMap) file->SetID(id);
    return file;
}

// The data bytes of the current record, as ReadBytes gives them: short data (names and values
// of fields, the common case) is read into a buffer of the thread instead of a new vector.
std::string_view RecordData(TClusterReader& reader) {
    constexpr std::int32_t shortData = 256;
    thread_local char buffer[shortData];
    thread_local std::vector<std::uint8_t> longData;
    if (reader.DataLength() >= 0 && reader.DataLength() <= shortData)
        return {buffer, reader.ReadBuffer(buffer, static_cast<std::size_t>(reader.DataLength()))};
    longData = reader.ReadBytes();
    return {reinterpret_cast<const char*>(longData.data()), longData.size()};
}

// Field keys repeat in every record: their decoded form is kept per thread (a bounded cache).
std::string DecodeKey(TClusterReadContext& context) {
    thread_local std::unordered_map<std::string, std::string> cache;
    thread_local std::string encoded;
    encoded.assign(RecordData(*context.Reader));
    if (auto it = cache.find(encoded); it != cache.end()) return it->second;
    std::string key = DecodeString(encoded);
    if (cache.size() >= 1024) cache.clear();
    cache.emplace(encoded, key);
    return key;
}

bool IsFieldRole(std::uint32_t role) {
    return role == roleVirtualFile || role == tagRestoreObject;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Values

bool IsNullValue(const TDBValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

std::string ValueToText(const TDBValue& value) {
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    if (auto* number = std::get_if<double>(&value)) {
        ScopedDecimalSeparator dot('.');
        return FloatToText(*number);
    }
    return {};
}

bool TryDecimalInt(std::string_view text, int& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
    value = static_cast<int>(v);
    return true;
}

// ---------------------------------------------------------------------------------------------
// TDBField

void TDBField::Assign(TBaseObject* source) {
    if (auto* src = dynamic_cast<TDBField*>(source)) Value = src->Value;
    TStorableVirtualFile::Assign(source);
}

void TDBField::Write(TClusterWriteContext& context) {
    bool own = WritesOwnRecords(context, this);
    TStorableVirtualFile::Write(context); // ID and key (clears the flags last)
    // A field without a value has no value record, so that it reads back without one.
    if (own && !IsNullValue(Value)) context.Writer->WriteString(tagDBFieldValue, ValueToText(Value));
}

int TDBField::ReadRecord(TClusterReadContext& context) {
    // Nothing refers to fields by ID: the stored ID is passed over.
    if (context.Reader->Tag() == tagBaseObjectID) return rrHandled;
    if (context.Reader->Tag() == tagDBFieldValue) {
        Value = Cp1251ToUtf8(RecordData(*context.Reader)); // ReadString without its vector
        return rrHandled;
    }
    if (context.Reader->Tag() == tagVirtualFileName) {
        SetName(DecodeKey(context));
        return rrHandled;
    }
    return TStorableVirtualFile::ReadRecord(context);
}

// ---------------------------------------------------------------------------------------------
// TDBRecordList

TChildAnswer TDBRecordList::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                        const std::string& className, const std::string& objectName,
                                        std::uint32_t id) {
    if (role != roleVirtualDirectory && role != tagRestoreObject) return nullptr;
    const TBaseClass* cls = ExpectedClass(className, ClassOf<TDBRecord>(), ClassOf<TDBRecord>());
    if (!cls) {
        detail::MarkLoadDamaged();
        return TChildAnswer::Abort();
    }
    LockUntilLoaded(context, this);
    TVirtualDirectory* directory = nullptr;
    if (!AddDirectory(objectName, *cls, directory)) {
        // The key is there: the group's fields go into that record (a restore makes nothing).
        TVirtualDirectory* existing = nullptr;
        if (role != tagRestoreObject && FindDirectory(objectName, existing)) return existing;
        return nullptr;
    }
    if (id != 0 && !context.UseIDMap) directory->SetID(id);
    return directory;
}

// ---------------------------------------------------------------------------------------------
// TDBRecord

const TBaseClass& TDBRecord::SubdirectoryListClass() {
    return ClassOf<TDBRecordList>();
}

int TDBRecord::ReadRecord(TClusterReadContext& context) {
    // Nothing refers to records by ID: the stored ID is passed over.
    if (context.Reader->Tag() == tagBaseObjectID) return rrHandled;
    if (context.Reader->Tag() == tagVirtualDirectoryName && !Name.empty()) {
        std::string key = DecodeString(RecordData(*context.Reader));
        if (CompareTextCI(key, Name) != 0) SetName(key);
        return rrHandled;
    }
    return TStorableVirtualDirectory::ReadRecord(context);
}

TChildAnswer TDBRecord::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                    const std::string& className, const std::string& objectName,
                                    std::uint32_t id) {
    if (IsFieldRole(role)) return FieldChild(this, context, className, objectName, id);
    // A record holds no records of its own.
    if (role == roleSubdirectories) return TChildAnswer::Skip();
    return TStorableVirtualDirectory::CreateChild(context, role, className, objectName, id);
}

TDBField* TDBRecord::FindField(std::string_view key) const {
    TVirtualFile* file = nullptr;
    return FindFile(key, file) ? dynamic_cast<TDBField*>(file) : nullptr;
}

TDBField* TDBRecord::SetField(const std::string& key, const std::string& value) {
    TDBField* field = FindField(key);
    if (!field) {
        TVirtualFile* file = nullptr;
        if (!AddFile(key, ClassOf<TDBField>(), file)) return nullptr;
        field = static_cast<TDBField*>(file);
    }
    field->Value = value;
    return field;
}

// ---------------------------------------------------------------------------------------------
// TDB

const TBaseClass& TDB::SubdirectoryListClass() {
    return ClassOf<TDBRecordList>();
}

TChildAnswer TDB::CreateChild(TClusterReadContext& context, std::uint32_t role, const std::string& className,
                              const std::string& objectName, std::uint32_t id) {
    if (IsFieldRole(role)) return FieldChild(this, context, className, objectName, id);
    return TStorableVirtualDirectory::CreateChild(context, role, className, objectName, id);
}

TDBRecord* TDB::RecordAt(int index) {
    return dynamic_cast<TDBRecord*>(GetSubdirectories()->DirectoryAt(index));
}

TDBRecord* TDB::AddRecord(const std::string& key, const TBaseClass* recordClass) {
    TVirtualDirectory* directory = nullptr;
    if (GetSubdirectories()->FindDirectory(key, directory)) return dynamic_cast<TDBRecord*>(directory);
    if (!GetSubdirectories()->AddDirectory(key, recordClass ? *recordClass : ClassOf<TDBRecord>(), directory))
        return nullptr;
    return dynamic_cast<TDBRecord*>(directory);
}

namespace {
// The entries of a directory's file list are files, those of a record list directories.
const std::string& NameOfEntry(TObject* obj) {
    if (obj->AsBaseList()) return static_cast<TVirtualDirectory*>(obj)->Name;
    return static_cast<TVirtualFile*>(obj)->Name;
}

// Moves every item of source whose name the target lacks into the target (both lists are in name
// order without regard to case and stay so); answers the items of source whose names the target
// has, which stay in source. The moved items take the target as their owner.
std::vector<std::pair<TObject*, TObject*>> MoveMissing(TBaseList& source, TBaseList& target) {
    std::vector<std::pair<TObject*, TObject*>> existing; // (source item, target item)
    std::vector<TObject*> moved, kept;
    for (int i = 0, j = 0; i < source.Count; ++i) {
        TObject* item = source.Items[i];
        const std::string& name = NameOfEntry(item);
        int order = 1;
        while (j < target.Count && (order = CompareTextCI(NameOfEntry(target.Items[j]), name)) < 0)
            ++j;
        if (j < target.Count && order == 0) {
            existing.push_back({item, target.Items[j]});
            kept.push_back(item);
        } else {
            moved.push_back(item);
        }
    }
    if (moved.empty()) return existing;
    // Take every item out of source without freeing, and put back those that stay.
    bool owns = source.OwnsItems;
    source.OwnsItems = false;
    source.Clear();
    source.OwnsItems = owns;
    source.SetCapacity(static_cast<int>(kept.size()));
    for (TObject* item : kept)
        source.Add(item);
    // The target in one merge of the two ordered runs.
    std::vector<TObject*> merged;
    merged.reserve(static_cast<std::size_t>(target.Count) + moved.size());
    std::size_t m = 0;
    for (int j = 0; j < target.Count; ++j) {
        while (m < moved.size() && CompareTextCI(NameOfEntry(moved[m]), NameOfEntry(target.Items[j])) < 0)
            merged.push_back(moved[m++]);
        merged.push_back(target.Items[j]);
    }
    while (m < moved.size())
        merged.push_back(moved[m++]);
    owns = target.OwnsItems;
    target.OwnsItems = false;
    target.Clear();
    target.OwnsItems = owns;
    for (TObject* item : moved)
        if (auto* base = item->AsBaseObject()) base->Owner = &target;
    // Sized once: growing step by step would copy the arrays again every few items.
    target.SetCapacity(static_cast<int>(merged.size()));
    for (TObject* item : merged)
        target.Add(item);
    return existing;
}
} // namespace

// Takes over what the source holds and this database lacks: records of new keys whole, and of a
// key this database has the fields that record lacks.
void TDB::MergeFrom(TDB& source) {
    BeginUpdate();
    MoveMissing(source, *this);
    EndUpdate();
    if (!source.Subdirectories || source.Subdirectories->Count == 0) return;
    TVirtualDirectoryList* records = GetSubdirectories();
    records->BeginUpdate();
    for (auto [from, into] : MoveMissing(*source.Subdirectories, *records)) {
        auto* target = static_cast<TVirtualDirectory*>(into);
        target->BeginUpdate();
        MoveMissing(*static_cast<TVirtualDirectory*>(from), *target);
        target->EndUpdate();
    }
    records->EndUpdate();
}

int TDB::LoadFromStream(TStream& stream, bool append) {
    const TBaseClass* cls = ClassOfObject(this);
    if (!cls || !cls->CanCreate()) cls = &ClassOf<TDB>();
    TOwned<TDB> fresh(dynamic_cast<TDB*>(cls->CreateWithID(nullptr, 0)));
    if (!fresh) return clrDamaged;
    int damageBefore = detail::LoadDamageCount();
    std::int32_t user = 0;
    int result =
        LoadClusterFile(stream, fresh.get(), ckProgramData, ContentType(), nullptr, true, false, &user);
    if (result == clrOK && detail::LoadDamageCount() != damageBefore) result = clrDamaged;
    if (result != clrOK) return result;
    if (!append) Clear();
    MergeFrom(*fresh);
    UserValue = user;
    return clrOK;
}

int TDB::LoadFromFile(const std::filesystem::path& fileName, bool append) {
    try {
        TFileStream stream(fileName, TFileMode::OpenRead);
        return LoadFromStream(stream, append);
    } catch (const std::exception&) {
        return clrDamaged;
    }
}

void TDB::LoadFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        if (CompareTextCI(ext, ".qp3") != 0) continue;
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        files.push_back(it->path());
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return CompareTextCI(a.filename().string(), b.filename().string()) < 0;
    });
    for (const auto& file : files)
        LoadFromFile(file, true);
}

int LoadCatalogueClusterFile(TStream& stream, TObject* root, std::int32_t kind, std::int32_t contentType,
                             std::int32_t* userValue, std::vector<std::string>* unreadGroups) {
    if (unreadGroups) unreadGroups->clear();
    TClusterPart part;
    const int read = ReadClusterPart(stream, kind, contentType, part, nullptr, true, userValue);
    if (read != clrOK) return read;
    return LoadCatalogueClusterPart(stream, part, root, unreadGroups);
}

int LoadCatalogueClusterPart(TStream& stream, TClusterPart& part, TObject* root,
                             std::vector<std::string>* unreadGroups, TIdentor* fileIDs) {
    const int damageBefore = detail::LoadDamageCount();
    int result = LoadClusterPart(stream, part, root, nullptr, true, false, unreadGroups, fileIDs);
    if (result == clrOK && detail::LoadDamageCount() != damageBefore) result = clrDamaged;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Field readers

bool FindDBRecord(TDB* database, std::string_view name, TDBRecord*& record) {
    record = nullptr;
    if (!database || !database->Subdirectories) return false;
    TVirtualDirectory* directory = nullptr;
    if (!database->Subdirectories->FindDirectory(name, directory)) return false;
    record = dynamic_cast<TDBRecord*>(directory);
    return record != nullptr;
}

bool IsDBEmpty(TDB* database) {
    return !database || database->RecordCount() == 0;
}

TDBValue GetDBFieldValue(TVirtualDirectory* record, std::string_view name) {
    TVirtualFile* file = nullptr;
    if (!record || !record->FindFile(name, file)) return {};
    auto* field = dynamic_cast<TDBField*>(file);
    return field ? field->Value : TDBValue{};
}

double GetDBFloat(TVirtualDirectory* record, std::string_view name) {
    TDBValue value = GetDBFieldValue(record, name);
    if (auto* number = std::get_if<double>(&value)) return *number;
    auto* text = std::get_if<std::string>(&value);
    if (!text || text->empty()) return 0;
    double result = 0;
    return TryTextToFloat(*text, result) ? result : 0;
}

int GetDBInt(TVirtualDirectory* record, std::string_view name) {
    TDBValue value = GetDBFieldValue(record, name);
    if (auto* number = std::get_if<double>(&value)) {
        if (!std::isfinite(*number) || std::fabs(*number) > std::numeric_limits<int>::max()) return 0;
        return static_cast<int>(std::nearbyint(*number));
    }
    auto* text = std::get_if<std::string>(&value);
    int result = 0;
    if (!text || text->empty() || !TryDecimalInt(*text, result)) return 0;
    return result;
}

int DBFieldAsInt(TDBField* field) {
    if (!field) return 0;
    std::string text = ValueToText(field->Value);
    int result = 0;
    return TryDecimalInt(text, result) ? result : 0;
}

std::string DBFieldAsText(TDBField* field) {
    return field ? ValueToText(field->Value) : std::string();
}

// ---------------------------------------------------------------------------------------------
// TPrice

bool TPrice::PriceColumnRange(int zone, int& first, int& count) {
    first = 0;
    count = 0;
    if (RecordCount() == 0) return false;
    TVirtualDirectory* record = GetSubdirectories()->DirectoryAt(0);
    bool any = false;
    for (int i = 0; i < record->Count; ++i) {
        const std::string& name = record->FileAt(i)->Name;
        std::size_t at = name.find("price");
        if (at == std::string::npos) continue;
        int number = 0;
        if (!TryDecimalInt(std::string_view(name).substr(at + 5), number)) continue;
        first = any ? std::min(first, number) : number;
        any = true;
        ++count;
    }
    return count > 0 && first <= zone && static_cast<long long>(zone) < static_cast<long long>(first) + count;
}

// ---------------------------------------------------------------------------------------------
// TCities

namespace {
std::string CityKey(int language) {
    return language == 1 ? "city1" : "city0";
}
} // namespace

void TCities::ListCities(TCityList& list, int language) {
    TCityList found;
    for (int i = 0; i < RecordCount(); ++i) {
        TVirtualDirectory* record = GetSubdirectories()->DirectoryAt(i);
        found.push_back({ValueToText(GetDBFieldValue(record, CityKey(language))), GetDBInt(record, "zone")});
    }
    std::stable_sort(found.begin(), found.end(), [](const TCityEntry& a, const TCityEntry& b) {
        return CompareTextCI(a.Name, b.Name) < 0;
    });
    list.insert(list.end(), found.begin(), found.end());
}

int TCities::ZoneOfCity(const std::string& name, int language) {
    for (int i = 0; i < RecordCount(); ++i) {
        TVirtualDirectory* record = GetSubdirectories()->DirectoryAt(i);
        TDBValue city = GetDBFieldValue(record, CityKey(language));
        if (!IsNullValue(city) && ValueToText(city) == name) return GetDBInt(record, "zone");
    }
    return -1;
}

int TCities::MaxZone() {
    int best = -1;
    bool any = false;
    for (int i = 0; i < RecordCount(); ++i) {
        TVirtualDirectory* record = GetSubdirectories()->DirectoryAt(i);
        TVirtualFile* file = nullptr;
        if (!record->FindFile("zone", file)) continue;
        int zone = DBFieldAsInt(dynamic_cast<TDBField*>(file));
        best = any ? std::max(best, zone) : zone;
        any = true;
    }
    return any ? best : -1;
}

} // namespace catalogue
