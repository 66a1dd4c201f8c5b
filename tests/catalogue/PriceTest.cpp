// Price lists and the city table read from files composed from the format.
#include "CatalogueTestSupport.h"

#include "foundation/FileStreams.h"

#include <cstdlib>

namespace {

using namespace cattest;
using catalogue::TCities;
using catalogue::TDB;
using catalogue::TDBRecord;
using catalogue::TPrice;
using foundation::TBaseObject;
using foundation::TOwned;

// Exercises loading, merging, querying and saving of price lists and the city table. Bytes come
// from data files or from tables composed in memory, pass through a database's load into a newly
// made object, and the outcome is read back by key lookup, by the typed field readers or as one
// flat text of the whole content. SetUp registers the catalogue classes first, because a file
// names the classes of its records and fields and the loader has to find them by those names. It
// runs before each test, so the registration has to bear being repeated. The tests share no
// databases; what they rely on in common is the set of data files.
class PriceTest : public ::testing::Test {
protected:
    void SetUp() override { catalogue::RegisterCatalogueClasses(); }

    // The object is held by the returned TOwned, so a test that leaves early through an ASSERT
    // macro still releases it.
    template <class T>
    static TOwned<T> Make() {
        return TOwned<T>(TBaseObject::New<T>(nullptr));
    }

    // Returns the loader's own result code unchanged: 0 means loaded, and the other values let a
    // test tell one kind of refusal from another.
    static int Load(TDB& db, const std::string& bytes, bool append) {
        foundation::TMemoryStream s = StreamOf(bytes);
        return db.LoadFromStream(s, append);
    }

    // Every record with its fields as text, in order: "key:field=value,...;".
    static std::string Describe(TDB& db) {
        // Top-level fields come first, each marked with a star, then the records. A list with a
        // currency field and one record gives "*currency=x;ab:price=1,;". The comma after the last
        // field stays, so expected strings must contain ",;". Since order and names are part of
        // the text, comparing two of these strings compares the whole content.
        std::string out;
        for (int i = 0; i < db.Count; ++i)
            out += "*" + db.FileAt(i)->Name + "=" + catalogue::DBFieldAsText(db.FieldAt(i)) + ";";
        for (int i = 0; i < db.RecordCount(); ++i) {
            TDBRecord* r = db.RecordAt(i);
            out += r->Name + ":";
            for (int j = 0; j < r->Count; ++j)
                out += r->FileAt(j)->Name + "=" + catalogue::DBFieldAsText(r->FieldAt(j)) + ",";
            out += ";";
        }
        return out;
    }

    // The result of the lookup itself is dropped; r starts as null, so an unknown key comes back
    // as null. Several tests depend on that to show that a record is absent.
    static TDBRecord* Record(TDB& db, const std::string& key) {
        TDBRecord* r = nullptr;
        catalogue::FindDBRecord(&db, key, r);
        return r;
    }
};

TEST_F(PriceTest, ReadsThePriceListWithItsTopLevelFieldAndCyrillicText) {
    auto price = Make<TPrice>();
    ASSERT_EQ(price->LoadFromFile(DataFile("prices_a.qp3"), false), 0);
    EXPECT_EQ(price->RecordCount(), 10);
    // Count covers the top-level fields and RecordCount() the records, so the one currency field
    // does not add to the 10.
    ASSERT_EQ(price->Count, 1);
    EXPECT_EQ(price->FileAt(0)->Name, "currency");
    EXPECT_EQ(catalogue::DBFieldAsText(price->FieldAt(0)), "руб.");

    TDBRecord* decor = Record(*price, "ab-1010"); // found without regard to case
    ASSERT_NE(decor, nullptr);
    // The lookup ignored case, but the record keeps the spelling it had in the file.
    EXPECT_EQ(decor->Name, "AB-1010");
    EXPECT_TRUE(dynamic_cast<catalogue::TPriceRecord*>(decor));
    EXPECT_TRUE(dynamic_cast<catalogue::TPriceRecordField*>(decor->FindField("price")));
    EXPECT_EQ(catalogue::DBFieldAsText(decor->FindField("group0")), "Декор");
    // Cyrillic field names survive the value codec's Windows-1251.
    ASSERT_NE(decor->FindField("тип"), nullptr);
    EXPECT_EQ(catalogue::DBFieldAsText(decor->FindField("тип")), "декор");
    EXPECT_EQ(catalogue::GetDBInt(decor, "Рельеф"), 1);
    EXPECT_DOUBLE_EQ(catalogue::GetDBFloat(decor, "price"), 55.5);
    EXPECT_FALSE(catalogue::IsDBEmpty(price.get()));
}

TEST_F(PriceTest, FolderLoadsInNameOrderIgnoringCaseAndSkipsOtherContent) {
    TempFolder folder;
    // The folder gets one entry of each kind: a city table, a price list with its extension in
    // capitals, a text file, and a directory that is named like a database. A price list should
    // take b.QP3 alone and a city table A.qp3 alone.
    std::filesystem::copy_file(DataFile("cities.qp3"), folder.path / "A.qp3");
    std::filesystem::copy_file(DataFile("prices_a.qp3"), folder.path / "b.QP3");
    WriteFile(folder.path / "c.txt", "not a database");
    std::filesystem::create_directory(folder.path / "d.qp3");

    auto price = Make<TPrice>();
    price->LoadFolder(folder.path);
    EXPECT_EQ(price->RecordCount(), 10);
    // A.qp3 comes first in name order, yet its content is of the other kind, so it must neither
    // add records nor stop the loading before b.QP3 is reached.
    EXPECT_EQ(Record(*price, "c1"), nullptr);

    auto cities = Make<TCities>();
    cities->LoadFolder(folder.path);
    EXPECT_EQ(cities->RecordCount(), 5);
    EXPECT_EQ(Record(*cities, "123"), nullptr);

    // A folder that does not exist leaves the database empty; an exception here would fail the
    // test.
    auto none = Make<TPrice>();
    none->LoadFolder(folder.path / "missing");
    EXPECT_TRUE(catalogue::IsDBEmpty(none.get()));
}

TEST_F(PriceTest, FirstFileWinsPerFieldAndALaterFileAddsFields) {
    // Files load in name order, so swapping the names 1.qp3 and 2.qp3 swaps which price list comes
    // first while the content stays the same.
    for (bool aFirst : {true, false}) {
        TempFolder folder;
        std::filesystem::copy_file(DataFile("prices_a.qp3"), folder.path / (aFirst ? "1.qp3" : "2.qp3"));
        std::filesystem::copy_file(DataFile("prices_b.qp3"), folder.path / (aFirst ? "2.qp3" : "1.qp3"));
        auto price = Make<TPrice>();
        price->LoadFolder(folder.path);
        TDBRecord* r = Record(*price, "123");
        ASSERT_NE(r, nullptr);
        // Both files have a price for record 123, and the file loaded first keeps its value: 100
        // when prices_a.qp3 is first, 999 when prices_b.qp3 is.
        EXPECT_EQ(catalogue::DBFieldAsText(r->FindField("price")), aFirst ? "100" : "999");
        EXPECT_EQ(catalogue::DBFieldAsText(r->FindField("brand")), "Dolvane");
        // prices_b.qp3 has no boxprice, so this value has to come from prices_a.qp3 in both
        // orders. The merge goes field by field; a record that is already present is not skipped
        // as a whole.
        EXPECT_EQ(catalogue::DBFieldAsText(r->FindField("boxprice")), "1200");
        EXPECT_EQ(price->RecordCount(), 10);
    }
}

TEST_F(PriceTest, RecordNamesDifferingInCaseAreOneRecord) {
    auto price = Make<TPrice>();
    ASSERT_EQ(Load(*price,
                   Compose(SmallPrice({{"ab", {{"price", "1"}}}, {"AB", {{"price", "2"}, {"unit", "м2"}}}})),
                   false),
              0);
    // The rule for several files holds inside one file too. "ab" came first, so it gives the name
    // and the price 1; "AB" loses its price 2 but adds the unit that was still missing.
    EXPECT_EQ(Describe(*price), "ab:price=1,unit=м2,;");
}

// The column range is taken from the numbers that end the price field names, and the result tells
// whether the zone lies in it. With price3 to price5 the range starts at 3 and has 3 columns, so
// zones 3 and 5 are accepted and 2 and 6 refused, though the range is reported for all four. Names
// without a number, such as price and boxprice, give 0 and 0. Of pricex, price1a and boxprice2
// just the last one counts, because the digits have to stand at the end.
TEST_F(PriceTest, PriceColumnsOfTheFirstRecord) {
    struct Case {
        std::vector<std::string> fields;
        int zone;
        bool result;
        int first, count;
    } cases[] = {
        {{"price3", "price4", "price5"}, 3, true, 3, 3},
        {{"price3", "price4", "price5"}, 5, true, 3, 3},
        {{"price3", "price4", "price5"}, 6, false, 3, 3},
        {{"price3", "price4", "price5"}, 2, false, 3, 3},
        {{"price", "boxprice"}, 0, false, 0, 0},
        {{"price", "sqprice", "price1", "price2"}, 1, true, 1, 2},
        {{"pricex", "price1a", "boxprice2"}, 2, true, 2, 1}, // "price" inside another name counts
    };
    for (const Case& c : cases) {
        // The records are written in reverse name order, and price9 occurs in "1-second" alone. If
        // that record were consulted, the range would start at 9 or count one column more, so the
        // expected numbers show that "0-first" decides.
        catalogue::TComposedRecord first{"0-first"}, second{"1-second", {{"price9", "9"}}};
        for (const auto& f : c.fields)
            first.Fields.push_back({f, "10"});
        auto price = Make<TPrice>();
        ASSERT_EQ(Load(*price, Compose(SmallPrice({second, first})), false), 0);
        // No case expects -7, so a value that was not written would show up, also where the result
        // is false.
        int from = -7, count = -7;
        EXPECT_EQ(price->PriceColumnRange(c.zone, from, count), c.result)
            << c.fields[0] << " zone " << c.zone;
        EXPECT_EQ(from, c.first) << c.fields[0];
        EXPECT_EQ(count, c.count) << c.fields[0];
    }
    auto empty = Make<TPrice>();
    int from = -7, count = -7;
    // With no record to look at there is no range: the result is false and the count is set to 0.
    // The value left in from is not checked.
    EXPECT_FALSE(empty->PriceColumnRange(0, from, count));
    EXPECT_EQ(count, 0);
}

TEST_F(PriceTest, FieldReaders) {
    auto price = Make<TPrice>();
    ASSERT_EQ(Load(*price,
                   Compose(SmallPrice({{"r",
                                        {{"comma", "12,5"},
                                         {"dot", "12.5"},
                                         {"word", "abc"},
                                         {"empty", ""},
                                         {"seven", "7"},
                                         {"sevenpointzero", "7.0"},
                                         {"neg", "-3"},
                                         {"exp", "1e3"}}}})),
                   false),
              0);
    TDBRecord* r = Record(*price, "r");
    ASSERT_NE(r, nullptr);
    // The two readers differ in strictness. As a float, a comma and a point both serve as the
    // decimal sign, and "1e3" gives 1000. As an int, the text has to be a plain whole number: "7"
    // gives 7, but "7.0", "12.5" and "1e3" give 0 and are not rounded or cut. Missing, empty and
    // non-numeric texts give 0 in both.
    struct Case {
        const char* field;
        double asFloat;
        int asInt;
    } cases[] = {{"comma", 12.5, 0},       {"dot", 12.5, 0},  {"word", 0, 0},
                 {"empty", 0, 0},          {"missing", 0, 0}, {"seven", 7, 7},
                 {"sevenpointzero", 7, 0}, {"neg", -3, -3},   {"exp", 1000, 0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(catalogue::GetDBFloat(r, c.field), c.asFloat) << c.field;
        EXPECT_EQ(catalogue::GetDBInt(r, c.field), c.asInt) << c.field;
    }
    // The number readers give 0 for a missing field as well as for a real zero; the raw value is
    // what tells the two apart.
    EXPECT_TRUE(catalogue::IsNullValue(catalogue::GetDBFieldValue(r, "missing")));
    // A null record is accepted and reads as 0, so a caller may pass on the result of a failed
    // lookup.
    EXPECT_EQ(catalogue::GetDBFloat(nullptr, "price"), 0);
    EXPECT_EQ(catalogue::DBFieldAsInt(r->FindField("word")), 0);
    EXPECT_EQ(catalogue::DBFieldAsInt(r->FindField("neg")), -3);
    EXPECT_EQ(catalogue::DBFieldAsText(r->FindField("empty")), "");
    // A numeric value is taken as it is.
    r->FindField("word")->Value = 2.6;
    EXPECT_DOUBLE_EQ(catalogue::GetDBFloat(r, "word"), 2.6);
    // A value stored as a number is rounded, 2.6 to 3, whereas the text "12.5" above reads as 0.
    EXPECT_EQ(catalogue::GetDBInt(r, "word"), 3);
}

TEST_F(PriceTest, CityTable) {
    auto cities = Make<TCities>();
    ASSERT_EQ(cities->LoadFromFile(DataFile("cities.qp3"), true), 0);
    // The list starts with a city that is not in the table. ListCities has to keep it and put the
    // table's cities after it in alphabetical order. The second argument picks the language of the
    // names, 1 for the Latin spelling and 0 for the Russian one.
    catalogue::TCityList list{{"Другой город", 4}};
    cities->ListCities(list, 1);
    catalogue::TCityList expected{{"Другой город", 4},     {"Kazan", 2}, {"Moscow", 1},
                                  {"Saint Petersburg", 2}, {"Tver", 0},  {"Yekaterinburg", 3}};
    EXPECT_EQ(list, expected);
    catalogue::TCityList russian;
    cities->ListCities(russian, 0);
    ASSERT_EQ(russian.size(), 5u);
    EXPECT_EQ(russian.front().Name, "Екатеринбург");
    EXPECT_EQ(russian.back().Name, "Тверь");

    EXPECT_EQ(cities->ZoneOfCity("Санкт-Петербург", 0), 2);
    EXPECT_EQ(cities->ZoneOfCity("Moscow", 1), 1);
    // A name is looked up in the chosen language only, so "Moscow" is unknown among the Russian
    // names. Unknown cities give -1 because 0 is a zone a city can have, as Tver does.
    EXPECT_EQ(cities->ZoneOfCity("Moscow", 0), -1);
    EXPECT_EQ(cities->ZoneOfCity("Paris", 1), -1);
    EXPECT_EQ(cities->MaxZone(), 3);

    auto noZones = Make<TCities>();
    catalogue::TComposedDB db = SmallPrice({{"x", {{"city0", "Город"}}}});
    // SmallPrice describes a price list, and a database refuses content of another kind, so the
    // type has to be changed before TCities will load it.
    db.ContentType = 21;
    ASSERT_EQ(Load(*noZones, Compose(db), false), 0);
    // A city without a zone does not count as zone 0: the maximum stays at -1, the same as for an
    // empty table.
    EXPECT_EQ(noZones->MaxZone(), -1);
    EXPECT_EQ(Make<TCities>()->MaxZone(), -1);
}

TEST_F(PriceTest, AFileThatDoesNotLoadChangesNothing) {
    std::string damaged = ReadFile(DataFile("prices_damaged.qp3"));
    std::string truncated = ReadFile(DataFile("prices_truncated.qp3"));
    std::string cities = ReadFile(DataFile("cities.qp3"));
    // The next two inputs are a good file with a single header byte changed, so the differing
    // result codes can be put down to that byte.
    std::string newer = ReadFile(DataFile("prices_b.qp3"));
    newer[3] = 11; // Version 11
    std::string badCompression = ReadFile(DataFile("prices_b.qp3"));
    badCompression[15] = 7;
    // The codes separate the reasons: 1 for bytes of another format, 2 for a newer version, 4 for
    // the wrong kind of content, 5 for an unknown compression, and -1 for content that cannot be
    // read. An empty stream counts as unreadable and gives -1, not 1.
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    } cases[] = {{"damaged", damaged, -1},
                 {"truncated", truncated, -1},
                 {"city table", cities, 4},
                 {"newer", newer, 2},
                 {"compression", badCompression, 5},
                 {"not a cluster file", "hello world, not qp3", 1},
                 {"empty", "", -1}};
    for (const Case& c : cases)
        for (bool append : {false, true}) {
            // Each input meets a database that already holds data. The case without append is the
            // harder one: the old content may be dropped only after the new content has loaded in
            // full, or a damaged file would leave the list empty.
            auto price = Make<TPrice>();
            ASSERT_EQ(price->LoadFromFile(DataFile("prices_b.qp3"), false), 0);
            std::string before = Describe(*price);
            EXPECT_EQ(Load(*price, c.bytes, append), c.result) << c.what;
            EXPECT_EQ(Describe(*price), before) << c.what << (append ? " with append" : "");
        }
    auto price = Make<TPrice>();
    EXPECT_EQ(price->LoadFromFile("/nonexistent/prices.qp3", false), -1);
}

TEST_F(PriceTest, WithoutAppendASuccessfulLoadReplacesTheContent) {
    auto price = Make<TPrice>();
    ASSERT_EQ(price->LoadFromFile(DataFile("prices_a.qp3"), false), 0);
    ASSERT_EQ(price->LoadFromFile(DataFile("prices_b.qp3"), false), 0);
    // The exact text also shows that the currency field of the first file is gone, since a
    // top-level field would put a "*" entry in front.
    EXPECT_EQ(Describe(*price), "123:brand=Dolvane,price=999,;");
    ASSERT_EQ(price->LoadFromFile(DataFile("prices_a.qp3"), true), 0);
    // Record 123 is already there, so the 10 records of prices_a.qp3 add nine new ones, and its
    // currency field makes Count 1 again.
    EXPECT_EQ(price->RecordCount(), 10);
    EXPECT_EQ(price->Count, 1);
}

TEST_F(PriceTest, GroupsOfTheWrongClassDamageTheFile) {
    // Each case gives the record or the field a class that does not fit its place or does not
    // exist. One such group is enough to refuse the whole file with -1 and leave the database
    // empty.
    struct Case {
        const char* what;
        std::string recordClass, fieldClass;
    } cases[] = {{"record as field", "TDBField", "TDBField"},
                 {"field as record", "TPriceRecord", "TDBRecord"},
                 {"unknown record class", "TNoSuchClass", "TDBField"},
                 {"unknown field class", "TDBRecord", "TNoSuchClass"},
                 {"the database itself", "TPrice", "TDBField"}};
    for (const Case& c : cases) {
        catalogue::TComposedDB db = SmallPrice({{"a", {{"price", "1", c.fieldClass}}, c.recordClass}});
        auto price = Make<TPrice>();
        EXPECT_EQ(Load(*price, Compose(db), false), -1) << c.what;
        EXPECT_TRUE(catalogue::IsDBEmpty(price.get())) << c.what;
    }
    catalogue::TComposedDB topLevel = SmallPrice({});
    // The rule holds at the top level too: a record class standing where a field belongs makes the
    // load fail.
    topLevel.Fields.push_back({"currency", "x", "TPriceRecord"});
    auto price = Make<TPrice>();
    EXPECT_EQ(Load(*price, Compose(topLevel), false), -1);
}

TEST_F(PriceTest, WhatTheDatabaseWritesReadsBack) {
    auto price = Make<TPrice>();
    ASSERT_EQ(price->LoadFromFile(DataFile("prices_a.qp3"), false), 0);
    foundation::TMemoryStream saved;
    foundation::SaveClusterFile(saved, price.get(), foundation::ckProgramData, 20, 1, true);
    // Writing leaves the position at the end of the stream, so without going back to the start the
    // load would find no data.
    saved.SetPosition(0);
    auto again = Make<TPrice>();
    ASSERT_EQ(again->LoadFromStream(saved, false), 0);
    EXPECT_EQ(Describe(*again), Describe(*price));
}

TEST_F(PriceTest, TheDemoPriceListIsInstalled) {
    std::filesystem::path demo = std::filesystem::path(VALTIRO_PROGRAM_FOLDER) / "Lib" / "Tiles" / "Demo.qp3";
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
    auto price = Make<TPrice>();
    ASSERT_EQ(price->LoadFromFile(demo, false), 0);
    EXPECT_EQ(price->RecordCount(), 4);
    EXPECT_EQ(price->Count, 1);
    int withBoxArea = 0;
    // The list has four records, so finding these four codes accounts for all of it.
    for (const char* code : {"V-3060", "V-3030", "V-3031", "V-2020"}) {
        TDBRecord* r = Record(*price, code);
        ASSERT_NE(r, nullptr) << code;
        EXPECT_GT(catalogue::GetDBFloat(r, "price"), 0) << code;
        EXPECT_GT(catalogue::GetDBInt(r, "inbox"), 0) << code;
        EXPECT_FALSE(catalogue::DBFieldAsText(r->FindField("unit")).empty()) << code;
        EXPECT_FALSE(catalogue::DBFieldAsText(r->FindField("group0")).empty()) << code;
        EXPECT_FALSE(catalogue::DBFieldAsText(r->FindField("group1")).empty()) << code;
        // The box area is optional: exactly one of the four articles is expected to have it, while
        // price, count in the box, unit and groups are required of each.
        if (catalogue::GetDBFloat(r, "inboxm") > 0) ++withBoxArea;
    }
    EXPECT_EQ(withBoxArea, 1);
    auto cities = Make<TCities>();
    cities->LoadFolder(demo.parent_path());
    EXPECT_TRUE(catalogue::IsDBEmpty(cities.get()));
}

TEST_F(PriceTest, InstallingTheDemoLibraryNeverOverwritesAFile) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "src" / "Tiles" / "Sub");
    WriteFile(folder.path / "src" / "Tiles" / "Demo.qp3", "new");
    WriteFile(folder.path / "src" / "Tiles" / "Sub" / "other.txt", "other");
    std::filesystem::create_directories(folder.path / "Lib" / "Tiles");
    WriteFile(folder.path / "Lib" / "Tiles" / "Demo.qp3", "the user's own");
    // The sources form one argument, joined by "|". The quotes keep the shell from taking that
    // sign as a pipe and keep paths with spaces whole. The -D definitions stand before -P because
    // CMake has to know them when it runs the script.
    std::string command =
        std::string("\"") + VALTIRO_CMAKE_COMMAND + "\" \"-DSOURCES=" + (folder.path / "src").string() + "|" +
        (folder.path / "missing").string() + "\" \"-DTARGET=" + (folder.path / "Lib").string() + "\" -P \"" +
        VALTIRO_SOURCE_DIR + "/resources/demo/install_lib.cmake\"";
    // The second source folder does not exist, and the script still has to end with 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(folder.path / "Lib" / "Tiles" / "Demo.qp3"), "the user's own");
    EXPECT_EQ(ReadFile(folder.path / "Lib" / "Tiles" / "Sub" / "other.txt"), "other");
}

TEST_F(PriceTest, ComposerTableErrors) {
    EXPECT_THROW(catalogue::ParseDBTable("bogus\tline\n"), catalogue::EComposeError);
    EXPECT_THROW(catalogue::ParseDBTable("content\tx\n"), catalogue::EComposeError);
    // The three bad tables are an unknown keyword, a content type that is not a number, and a
    // record with two values for one column.
    EXPECT_THROW(catalogue::ParseDBTable("columns\ta\nrecord\tk\t1\t2\n"), catalogue::EComposeError);
    // Comments and blank lines are passed over, and a line ending with a carriage return is
    // accepted. The empty cell under column a creates no field, so the one field left has the key
    // b.
    catalogue::TComposedDB db = catalogue::ParseDBTable("# c\n\ncolumns\ta\tb\nrecord\tk\t\t2\r\n");
    ASSERT_EQ(db.Records.size(), 1u);
    ASSERT_EQ(db.Records[0].Fields.size(), 1u);
    EXPECT_EQ(db.Records[0].Fields[0].Key, "b");
}

} // namespace
