// Price lists and city tables from damaged or hostile files: TDB::LoadFromStream never crashes, and
// a load that does not answer 0 leaves the database as it was.
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "foundation/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
// Flattens the records, then the database's own files, into one string, so that two states compare
// with ==; a record "keep" with price 1 adds "keep:price=1,".
std::string Describe(catalogue::TDB& db) {
    std::string out;
    for (int i = 0; i < db.RecordCount(); ++i) {
        catalogue::TDBRecord* r = db.RecordAt(i);
        out += r->Name + ":";
        for (int j = 0; j < r->Count; ++j)
            out += r->FileAt(j)->Name + "=" + catalogue::DBFieldAsText(r->FieldAt(j)) + ",";
    }
    for (int i = 0; i < db.Count; ++i)
        out += "*" + db.FileAt(i)->Name;
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    catalogue::RegisterCatalogueClasses();
    foundation::TOwned<catalogue::TPrice> price(foundation::TBaseObject::New<catalogue::TPrice>(nullptr));
    // One known record gives a failed load something to lose; with an empty database, a wrongly
    // cleared one would look unchanged.
    price->AddRecord("keep")->SetField("price", "1");
    std::string before = Describe(*price);
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    // The lowest bit of the last byte picks the mode: 0x31 appends, 0x30 does not. The size test
    // comes first because empty input has no last byte.
    bool append = size > 0 && (data[size - 1] & 1);
    int result = price->LoadFromStream(stream, append);
    if (result != 0 && Describe(*price) != before) std::abort();
    int first = 0, count = 0;
    price->PriceColumnRange(1, first, count);
    for (int i = 0; i < price->RecordCount(); ++i) {
        (void)catalogue::GetDBFloat(price->RecordAt(i), "price");
        (void)catalogue::GetDBInt(price->RecordAt(i), "inbox");
    }

    foundation::TOwned<catalogue::TCities> cities(foundation::TBaseObject::New<catalogue::TCities>(nullptr));
    // The first load may have moved the read position; the rewind lets the cities read the same
    // bytes from the start.
    stream.SetPosition(0);
    cities->LoadFromStream(stream, true);
    catalogue::TCityList list;
    cities->ListCities(list, 0);
    (void)cities->MaxZone();
    return 0;
}
