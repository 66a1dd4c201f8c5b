#pragma once
// Record databases: price lists, the city table and the DB records of catalogue items.
//
// A database is a storable directory (foundation/StorableVFS.h) whose subdirectories are the
// records (named by their key, found without regard to case) and whose files are the fields, each
// holding one value. On disk (a cluster file of kind 99 and the database's content type):
//
//   database   0x101201 ID; 0x102361 name; group 0x102362 its record list (0x102360 per record,
//              class TDBRecord or a descendant); groups 0x102350 for fields at its top level
//   record     0x101201 ID; 0x102361 the key; groups 0x102350 per field (class TDBField or a
//              descendant)
//   field      0x101201 ID; 0x102351 the key; 0x102401 the value as plain characters (none for
//              a field without a value)
//
// Names and values are Windows-1251 on disk and UTF-8 here. A group naming a class that is not of
// the kind its role expects makes the file damaged (-1).
#include "foundation/StorableVFS.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace foundation {
struct TClusterPart;
}

namespace foundation {
class TStream;
}

namespace catalogue {

inline constexpr std::uint32_t tagDBFieldValue = 0x102401;

// A field's value: none (Null), a text (what files hold) or a number.
using TDBValue = std::variant<std::monostate, std::string, double>;

bool IsNullValue(const TDBValue& value);
// The value as text: empty for none, the text itself, a number in its shortest form with ".".
std::string ValueToText(const TDBValue& value);

class TDBField : public foundation::TStorableVirtualFile {
public:
    TDBValue Value;

    // The value, then the file's own data.
    void Assign(foundation::TBaseObject* source) override;
    void Write(foundation::TClusterWriteContext& context) override;
    int ReadRecord(foundation::TClusterReadContext& context) override;
};

class TPriceRecordField : public TDBField {};

// The list of a database's records.
class TDBRecordList : public foundation::TStorableVirtualDirectoryList {
public:
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;
};

// A directory of fields (a record) and, through TDB, of records.
class TDBRecord : public foundation::TStorableVirtualDirectory {
public:
    const foundation::TBaseClass& SubdirectoryListClass() override;
    // A key that names the record already (without regard to case) keeps the first spelling.
    int ReadRecord(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    TDBField* FieldAt(int index) const { return dynamic_cast<TDBField*>(FileAt(index)); }
    // The field of that key (without regard to case), or nil.
    TDBField* FindField(std::string_view key) const;
    // The field of that key, made (of class TDBField) when missing; its value becomes the text.
    TDBField* SetField(const std::string& key, const std::string& value);
};

class TPriceRecord : public TDBRecord {};

class TDB : public foundation::TStorableVirtualDirectory {
public:
    std::int32_t UserValue = 0; // the header's user value of the last file loaded

    const foundation::TBaseClass& SubdirectoryListClass() override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    // The content type its files carry.
    virtual std::int32_t ContentType() { return 8; }

    // Reads one cluster file part into a fresh database of this class; only when that answers 0 is
    // the result merged into this one (emptied first without append; with append an existing
    // record takes only the fields it lacks, an existing field keeps its value). Answers the
    // loader's result (0, 1 not a cluster file, 2 newer, 3 wrong kind, 4 wrong content type, 5
    // compression not supported, -1 damaged). A failed read changes nothing.
    int LoadFromStream(foundation::TStream& stream, bool append);
    // The same from a file; a file that cannot be opened answers -1.
    int LoadFromFile(const std::filesystem::path& fileName, bool append);
    // Loads every "*.qp3" file of the folder (the extension without regard to case), in name order
    // without regard to case, each with append; results are not checked.
    void LoadFolder(const std::filesystem::path& folder);

    int RecordCount() { return Subdirectories ? Subdirectories->Count : 0; }
    TDBRecord* RecordAt(int index);
    // The record of that key, made (of class recordClass) when missing.
    TDBRecord* AddRecord(const std::string& key, const foundation::TBaseClass* recordClass = nullptr);
    // Top-level fields.
    TDBField* FieldAt(int index) const { return dynamic_cast<TDBField*>(FileAt(index)); }

private:
    void MergeFrom(TDB& source);
};

// One city of a list with its price zone.
struct TCityEntry {
    std::string Name;
    int Zone = 0;
    friend bool operator==(const TCityEntry&, const TCityEntry&) = default;
};
using TCityList = std::vector<TCityEntry>;

class TPrice : public TDB {
public:
    std::int32_t ContentType() override { return 20; }
    // The price columns ("price" followed by a zone number) of the first record in name order:
    // count, the smallest number (0 when none); true when count > 0 and first <= zone < first+count.
    bool PriceColumnRange(int zone, int& first, int& count);
};

class TCities : public TDB {
public:
    std::int32_t ContentType() override { return 21; }
    // Appends "city<language>" of every record with its "zone", sorted without regard to case.
    void ListCities(TCityList& list, int language);
    // The "zone" of the first record whose "city<language>" equals the name; -1 when none does.
    int ZoneOfCity(const std::string& name, int language);
    // The largest "zone" of the records that have one; -1 when none has.
    int MaxZone();
};

// --- field readers (a nil record or database is allowed)

bool FindDBRecord(TDB* database, std::string_view name, TDBRecord*& record);
bool IsDBEmpty(TDB* database);
// A copy of the field's value; none when the record has no such field.
TDBValue GetDBFieldValue(foundation::TVirtualDirectory* record, std::string_view name);
// 0 when missing, none or empty; a number as it is; a text read with "." or "," as separator.
double GetDBFloat(foundation::TVirtualDirectory* record, std::string_view name);
// 0 when missing, none or empty; a number rounded; a text only when it is a decimal integer.
int GetDBInt(foundation::TVirtualDirectory* record, std::string_view name);
// 0 when the value is empty or not a decimal integer.
int DBFieldAsInt(TDBField* field);
// Empty when the value is empty.
std::string DBFieldAsText(TDBField* field);

// Whether a text is a decimal integer (optional sign, digits only) and its value.
bool TryDecimalInt(std::string_view text, int& value);

// LoadClusterFile, answering -1 also when a group of the part named a class of the wrong kind
// for its role (the catalogue's readers mark that; foundation's reader only passes such groups by).
int LoadCatalogueClusterFile(foundation::TStream& stream, foundation::TObject* root, std::int32_t kind,
                             std::int32_t contentType, std::int32_t* userValue = nullptr,
                             std::vector<std::string>* unreadGroups = nullptr);
// The same for a part read already (foundation::ReadClusterPart), into one root of several (with
// the ID map the reads share, as foundation::LoadClusterPart takes it).
int LoadCatalogueClusterPart(foundation::TStream& stream, foundation::TClusterPart& part,
                             foundation::TObject* root, std::vector<std::string>* unreadGroups = nullptr,
                             foundation::TIdentor* fileIDs = nullptr);

namespace detail {
// Marks the load that runs on this thread as damaged (a group of the wrong class).
void MarkLoadDamaged();
int LoadDamageCount();
} // namespace detail

} // namespace catalogue
