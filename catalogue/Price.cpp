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
    const TBaseClass* cls = BaseClassRegistry().TryFind(className);
    if (!cls || !cls->InheritsFrom(expected) || !cls->CanCreate()) return nullptr;
    return cls;
}

void LockUntilLoaded(TClusterReadContext& context, TBaseList* list) {
    list->BeginUpdate();
    if (context.Assigner)
        context.Assigner->AddPostTask(list, MakeExecEvent<&TBaseList::EndUpdate>(list));
    else
        list->EndUpdate();
}

// A field group of a record or a database: made unless the name is there (the first one wins).
TChildAnswer FieldChild(TVirtualDirectory* directory, TClusterReadContext& context, std::uint32_t role,
                        const std::string& className, const std::string& objectName, std::uint32_t id) {
    const TBaseClass* cls = ExpectedClass(className, ClassOf<TDBField>(), ClassOf<TDBField>());
    if (!cls) {
        detail::MarkLoadDamaged();
        return TChildAnswer::Abort();
    }
    TVirtualFile* existing = nullptr;
    if (role != tagRestoreObject && directory->FindFile(objectName, existing)) return nullptr;
    LockUntilLoaded(context, directory);
    TVirtualFile* file = nullptr;
    if (!directory->AddFile(objectName, *cls, file)) return nullptr;
    if (id != 0 && !context.UseIDMap) file->SetID(id);
    return file;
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
    if (own) context.Writer->WriteString(tagDBFieldValue, ValueToText(Value));
}

int TDBField::ReadRecord(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagDBFieldValue) {
        Value = context.Reader->ReadString();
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
    TVirtualDirectory* existing = nullptr;
    if (role != tagRestoreObject && FindDirectory(objectName, existing)) return existing;
    LockUntilLoaded(context, this);
    TVirtualDirectory* directory = nullptr;
    if (!AddDirectory(objectName, *cls, directory)) return nullptr;
    if (id != 0 && !context.UseIDMap) directory->SetID(id);
    return directory;
}

// ---------------------------------------------------------------------------------------------
// TDBRecord

const TBaseClass& TDBRecord::SubdirectoryListClass() {
    return ClassOf<TDBRecordList>();
}

int TDBRecord::ReadRecord(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagVirtualDirectoryName && !Name.empty()) {
        std::vector<std::uint8_t> raw = context.Reader->ReadBytes();
        std::string key =
            DecodeString(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
        if (CompareTextCI(key, Name) != 0) SetName(key);
        return rrHandled;
    }
    return TStorableVirtualDirectory::ReadRecord(context);
}

TChildAnswer TDBRecord::CreateChild(TClusterReadContext& context, std::uint32_t role,
                                    const std::string& className, const std::string& objectName,
                                    std::uint32_t id) {
    if (IsFieldRole(role)) return FieldChild(this, context, role, className, objectName, id);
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
    if (IsFieldRole(role)) return FieldChild(this, context, role, className, objectName, id);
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
// Copies the fields the target lacks.
void MergeFields(TVirtualDirectory& source, TVirtualDirectory& target) {
    for (int i = 0; i < source.Count; ++i) {
        TVirtualFile* from = source.FileAt(i);
        TVirtualFile* existing = nullptr;
        if (target.FindFile(from->Name, existing)) continue;
        const TBaseClass* cls = ClassOfObject(from);
        TVirtualFile* copy = nullptr;
        if (!cls || !target.AddFile(from->Name, *cls, copy)) continue;
        if (auto* field = dynamic_cast<TDBField*>(copy))
            if (auto* src = dynamic_cast<TDBField*>(from)) field->Value = src->Value;
    }
}
} // namespace

void TDB::MergeFrom(TDB& source) {
    BeginUpdate();
    MergeFields(source, *this);
    EndUpdate();
    if (!source.Subdirectories) return;
    TVirtualDirectoryList* records = GetSubdirectories();
    records->BeginUpdate();
    for (int i = 0; i < source.Subdirectories->Count; ++i) {
        TVirtualDirectory* from = source.Subdirectories->DirectoryAt(i);
        TVirtualDirectory* target = nullptr;
        if (!records->FindDirectory(from->Name, target)) {
            const TBaseClass* cls = ClassOfObject(from);
            if (!cls || !records->AddDirectory(from->Name, *cls, target)) continue;
        }
        target->BeginUpdate();
        MergeFields(*from, *target);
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
                             std::int32_t* userValue) {
    int damageBefore = detail::LoadDamageCount();
    int result = LoadClusterFile(stream, root, kind, contentType, nullptr, true, false, userValue);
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
