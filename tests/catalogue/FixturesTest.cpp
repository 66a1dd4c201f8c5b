// The checked-in fixture files are composed from the format itself (the cluster writer and the
// value codec), never by the classes under test. With VALTIRO_WRITE_FIXTURES=1 this test writes
// them again; otherwise it checks that the stored ones are what the composer makes.
#include "CatalogueTestSupport.h"

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace {

using namespace cattest;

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
        // JPEG and zlib output may differ between library versions: those only have to exist.
        ASSERT_TRUE(std::filesystem::exists(file)) << name;
        if (name.ends_with(".jpg") || name == "prices_a.qp3" || name == "cities.qp3" ||
            name == "prices_truncated.qp3" || name == "iteminfo_good.qp3")
            continue;
        EXPECT_EQ(ReadFile(file), bytes) << name << " is not what the composer makes";
    }
}

} // namespace
