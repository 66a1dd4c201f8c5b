// The checked-in fixture files are composed from the format itself (the cluster writer and the
// value codec), never by the classes under test. With VALTIRO_WRITE_FIXTURES=1 this test writes
// them again; otherwise it checks that the stored ones are what the composer makes.
#include "CatalogueTestSupport.h"

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace {

using namespace cattest;
using foundation::TBaseObject;

// The damaged price list: two good records, then a record group whose class is a field class.
std::string DamagedPrice() {
    catalogue::TComposedDB db = SmallPrice({{"A-1", {{"price", "10"}}}, {"A-2", {{"price", "20"}}}});
    db.Records.push_back({"A-3", {{"price", "30"}}, "TDBField"});
    db.Records.push_back({"A-4", {{"price", "40"}}});
    return Compose(db);
}

QImage PortraitPicture() {
    QImage image(100, 200, QImage::Format_RGB888);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixelColor(x, y, QColor(200, 40 + y / 2, 30 + x));
    return image;
}

// What a fixture reads as: the load result and the content of a price list or city table, the
// result and the texts of an item stream, the size of a picture.
std::string WhatItReads(const std::string& name, const std::string& bytes) {
    catalogue::RegisterCatalogueClasses();
    foundation::TMemoryStream s = StreamOf(bytes);
    if (name.ends_with(".jpg")) {
        QImage image = catalogue::DecodeJpeg(s.Memory(), bytes.size());
        return std::to_string(image.width()) + "x" + std::to_string(image.height());
    }
    if (name.starts_with("iteminfo")) {
        foundation::TOwned<catalogue::TFolderInfo> item(TBaseObject::New<catalogue::TFolderInfo>(nullptr));
        int result =
            catalogue::ReadItemInfoStream(item.get(), s, foundation::ctMeshInfo, catalogue::roleListItem);
        return std::to_string(result) + item->Name + "|" + item->GetCaptionIn(0) + "|" +
               item->GetCaptionIn(1);
    }
    foundation::TOwned<catalogue::TDB> db(
        name.starts_with("cities")
            ? static_cast<catalogue::TDB*>(TBaseObject::New<catalogue::TCities>(nullptr))
            : TBaseObject::New<catalogue::TPrice>(nullptr));
    std::string out = std::to_string(db->LoadFromStream(s, false)) + ":";
    for (int i = 0; i < db->Count; ++i)
        out += "*" + db->FileAt(i)->Name + "=" + catalogue::DBFieldAsText(db->FieldAt(i));
    for (int i = 0; i < db->RecordCount(); ++i) {
        catalogue::TDBRecord* r = db->RecordAt(i);
        out += ";" + r->Name;
        for (int j = 0; j < r->Count; ++j)
            out += "," + r->FileAt(j)->Name + "=" + catalogue::DBFieldAsText(r->FieldAt(j));
    }
    return out;
}

std::map<std::string, std::string> Fixtures() {
    std::map<std::string, std::string> files;
    files["prices_a.qp3"] = ComposeTable("prices_a.txt");
    files["prices_b.qp3"] = ComposeTable("prices_b.txt");
    files["cities.qp3"] = ComposeTable("cities.txt");
    files["prices_damaged.qp3"] = DamagedPrice();
    std::string a = files["prices_a.qp3"];
    files["prices_truncated.qp3"] = a.substr(0, a.size() / 2);
    files["iteminfo_good.qp3"] = GoodItemStream();
    files["iteminfo_damaged.qp3"] = DamagedItemStream();
    std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(PortraitPicture(), 100);
    files["folder/preview.jpg"] = std::string(jpeg.begin(), jpeg.end());
    return files;
}

TEST(Fixtures, StoredFilesAreTheComposedOnes) {
    bool write = std::getenv("VALTIRO_WRITE_FIXTURES") != nullptr;
    for (const auto& [name, bytes] : Fixtures()) {
        std::filesystem::path file = DataFile(name);
        if (write) {
            std::filesystem::create_directories(file.parent_path());
            WriteFile(file, bytes);
            continue;
        }
        // The bytes of JPEG and zlib streams may differ between library versions: the stored and
        // the composed file have to read the same.
        ASSERT_TRUE(std::filesystem::exists(file)) << name;
        EXPECT_EQ(WhatItReads(name, ReadFile(file)), WhatItReads(name, bytes)) << name << " is out of date";
    }
}

} // namespace
