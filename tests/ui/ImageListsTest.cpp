/*
 * Builds small images in memory or on disk and checks how they become icon lists and decoded
 * pictures. Each test first installs its own resource table, then reads it back by resource name
 * through TFileImageList or as a virtual file passed to ResourceFileBitmap. The table holds raw
 * pointers into the fixture's vectors, so these must stay unchanged while it is installed, and
 * teardown detaches it before they are destroyed.
 */
#include "ui/ImageLists.h"

#include "foundation/Exceptions.h"
#include "foundation/ProgramResources.h"
#include "foundation/VirtualFS.h"

#include <QBuffer>
#include <QColor>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace foundation;

namespace {

// A strip of `count` square icons of `size` pixels, icon i filled with colours[i].
QImage MakeStrip(int size, const std::vector<QColor>& colours) {
    // Three colours at size 20 give a 60x20 strip, with icon 1 covering x 20 to 39.
    QImage strip(size * static_cast<int>(colours.size()), size, QImage::Format_RGB32);
    for (std::size_t i = 0; i < colours.size(); ++i)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                strip.setPixelColor(static_cast<int>(i) * size + x, y, colours[i]);
    return strip;
}

QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 100 keeps the JPEG loss small enough for the colour tolerances checked below.
    image.save(&buffer, format, 100);
    return bytes;
}

// Installs a resource table of its own for one test and gives the program's back afterwards.
class ImageResources : public ::testing::Test {
protected:
    // Can be called again within a test: both vectors are rebuilt and the new table replaces the
    // old one. PICTURE is always present, with zero bytes when no rcdata is given.
    void Install(std::vector<std::pair<const char*, QByteArray>> bitmaps, QByteArray rcdata = {}) {
        stored_.clear();
        for (auto& b : bitmaps)
            stored_.push_back(b.second);
        // Goes in last, so that stored_[i] still matches bitmaps[i] and back() is the PICTURE
        // data.
        stored_.push_back(rcdata);
        entries_.clear();
        for (std::size_t i = 0; i < bitmaps.size(); ++i)
            entries_.push_back({RT_BITMAP, "", -1, bitmaps[i].first,
                                reinterpret_cast<const unsigned char*>(stored_[i].constData()),
                                static_cast<std::size_t>(stored_[i].size())});
        entries_.push_back({RT_RCDATA, "", -1, "PICTURE",
                            reinterpret_cast<const unsigned char*>(stored_.back().constData()),
                            static_cast<std::size_t>(stored_.back().size())});
        // Set only once entries_ is complete, because a later push_back could reallocate the array
        // the table points to.
        SetProgramResourceTable({entries_.data(), entries_.size()});
        FreeVirtualFS();
    }
    void TearDown() override {
        FreeVirtualFS();
        SetProgramResourceTable({nullptr, 0});
    }

    // Returns null if the directory or the file is missing, or if the file is of another type.
    // Fetch it again after each Install, which frees the virtual file system.
    TResourceFile* PictureFile() {
        TVirtualDirectory* type = nullptr;
        TVirtualFile* file = nullptr;
        if (!ResourcesDirectory()->FindDirectory(std::string_view("RT_RCDATA"), type)) return nullptr;
        if (!type->FindFile("PICTURE", file)) return nullptr;
        return dynamic_cast<TResourceFile*>(file);
    }

    std::vector<QByteArray> stored_;
    std::vector<TResourceEntry> entries_;
};

} // namespace

TEST_F(ImageResources, StripFromBitmapResourceIsCutIntoSquareIcons) {
    const std::vector<QColor> colours{Qt::red, Qt::green, Qt::blue};
    Install({{"NEWICONS", Encode(MakeStrip(20, colours), "BMP")}});
    ui::TFileImageList list;
    list.SetFileName("$RESOURCE\\NEWICONS");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Width(), 20);
    EXPECT_EQ(list.Height(), 20);
    for (int i = 0; i < 3; ++i) {
        const QImage& icon = list.Image(i);
        EXPECT_EQ(icon.size(), QSize(20, 20));
        EXPECT_EQ(icon.depth(), 32);
        EXPECT_EQ(icon.pixelColor(0, 0), colours[static_cast<std::size_t>(i)]) << i;
        // Opposite corners together show that a cut is not shifted by a pixel.
        EXPECT_EQ(icon.pixelColor(19, 19), colours[static_cast<std::size_t>(i)]) << i;
    }
    // A name that gives nothing empties the list.
    list.SetFileName("$RESOURCE\\MISSING");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Width(), 0);
}

TEST_F(ImageResources, StripFromAFileAndNothingFromJunk) {
    Install({{"LARGEICONS", Encode(MakeStrip(8, {Qt::red}), "BMP")}});
    // The process id keeps test runs at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("valtiro-imagelist-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::path file = folder / "strip.bmp";
    ASSERT_TRUE(MakeStrip(16, {Qt::yellow, Qt::cyan}).save(QString::fromStdString(file.string()), "BMP"));
    ui::TFileImageList list;
    // With the resource prefix in front of a disk path, the picture still comes from the file: two
    // 16-pixel icons, not the installed 8-pixel one.
    list.SetFileName("$RESOURCE\\" + file.string());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Height(), 16);
    // Pixel 8 of icon 1 is x = 16 + 8 = 24 in the strip, inside the cyan half.
    EXPECT_EQ(list.Image(1).pixelColor(8, 8), QColor(Qt::cyan));
    // A file that is not a picture leaves the list empty.
    fs::path junk = folder / "junk.bmp";
    {
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        std::fputs("not a bitmap", f);
        // Closing flushes the text to disk before the list reads it.
        std::fclose(f);
    }
    list.SetFileName(junk.string());
    EXPECT_EQ(list.Count(), 0);
    fs::remove_all(folder);
}

TEST_F(ImageResources, ResourceBitmapDecodesJpegAndRefusesOtherBytes) {
    QImage picture = MakeStrip(32, {QColor(200, 40, 40)});
    Install({}, Encode(picture, "JPEG"));
    TResourceFile* file = PictureFile();
    ASSERT_NE(file, nullptr);
    QImage decoded = ui::ResourceFileBitmap(*file);
    EXPECT_EQ(decoded.size(), QSize(32, 32));
    QColor centre = decoded.pixelColor(16, 16);
    // JPEG is lossy, so red may land anywhere from 196 to 204.
    EXPECT_NEAR(centre.red(), 200, 4);
    EXPECT_NEAR(centre.green(), 40, 4);

    // Same pixels and same resource name, so only the encoding can cause the throw.
    Install({}, Encode(picture, "BMP"));
    file = PictureFile();
    ASSERT_NE(file, nullptr);
    EXPECT_THROW(ui::ResourceFileBitmap(*file), foundation::Exception);
}
