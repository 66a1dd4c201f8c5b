// The advert of the "Lib/" folder: its digest text, the safe decoding of the picture, the main
// window showing each distinct picture once (and always on "News"), and the closing protocol.
#include "app/shell/windows/Advert.h"
#include "app/project/Projects.h"
#include "app/shell/MainForm.h"

#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace {

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void WritePicture(const std::filesystem::path& path, QColor colour, QSize size, const char* format) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
}

TEST(FileMd5Hex, WritesEachByteInUpperCaseHexWithoutLeadingZeros) {
    TempFolder temp;
    struct Case {
        const char* name;
        std::string bytes;
        const char* digest;
    } cases[] = {
        // d41d8cd98f00b204e9800998ecf8427e: the bytes 0x00, 0x04 and 0x09 give one digit each.
        {"empty", "", "D41D8CD98F0B24E980998ECF8427E"},
        // 900150983cd24fb0d6963f7d28e17f72: 0x01 gives "1".
        {"abc", "abc", "90150983CD24FB0D6963F7D28E17F72"},
    };
    for (const Case& c : cases) {
        WriteBytes(temp.path / c.name, c.bytes);
        EXPECT_EQ(app::FileMd5Hex(temp.path / c.name), c.digest) << c.name;
    }
    EXPECT_EQ(app::FileMd5Hex(temp.path / "missing"), "");
}

// A JPEG whose frame header claims 20000 x 20000 pixels and holds nothing more.
std::string HugeJpegHeader() {
    std::string b = "\xFF\xD8";
    b += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // Start of frame: 8 bits, height 20000 (0x4E20), width 20000, three components.
    b += std::string("\xFF\xC0\x00\x11\x08\x4E\x20\x4E\x20\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
    b += "\xFF\xD9";
    return b;
}

TEST(LoadAdvertPicture, DecodesOnlySmallJpegAndPngPicturesToldByTheirContent) {
    TempFolder temp;
    WritePicture(temp.path / "a.jpg", Qt::red, {300, 200}, "JPEG");
    WritePicture(temp.path / "png-named.jpg", Qt::blue, {40, 30}, "PNG");
    WritePicture(temp.path / "a.bmp", Qt::green, {40, 30}, "BMP");
    WriteBytes(temp.path / "text.jpg", "this is no picture\n");
    WriteBytes(temp.path / "huge.jpg", HugeJpegHeader());
    struct Case {
        const char* file;
        QSize fit, size;
    } cases[] = {
        {"a.jpg", {1000, 1000}, {300, 200}},
        {"a.jpg", {150, 150}, {150, 100}}, // scaled to fit, its shape kept
        {"png-named.jpg", {1000, 1000}, {40, 30}},
        {"a.bmp", {1000, 1000}, {}},
        {"text.jpg", {1000, 1000}, {}},
        {"huge.jpg", {100000, 100000}, {}},
        {"missing.jpg", {1000, 1000}, {}},
    };
    for (const Case& c : cases) {
        const QImage image = app::LoadAdvertPicture(temp.path / c.file, c.fit);
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.size) << c.file;
    }
}

class AdvertShow : public ::testing::Test {
protected:
    TempFolder temp;
    std::unique_ptr<app::TValtiroWebMainForm> form;

    void SetUp() override { platform::OverrideProgramFolder(temp.path); }
    void TearDown() override {
        Stop();
        platform::OverrideProgramFolder({});
    }
    std::filesystem::path Advert() const { return temp.path / "Lib" / "adv.jpg"; }
    // A start of the program's main window on the folder (ShowAdvert runs in it).
    void Start() {
        Stop();
        form = std::make_unique<app::TValtiroWebMainForm>();
    }
    // The exit: the settings written.
    void Stop() {
        if (!form) return;
        form->FreeProjectsList();
        form.reset();
    }
    std::string Showed() {
        std::ifstream in(temp.path / "conf.ini", std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Showed=", 0) == 0) return line.substr(7, line.find_last_not_of("\r") - 6);
        return {};
    }
};

TEST_F(AdvertShow, EachDistinctPictureOnceAndAlwaysOnNews) {
    Start(); // no picture yet
    EXPECT_EQ(form->Advert, nullptr);
    EXPECT_FALSE(form->miNews->isVisible());
    Stop();
    EXPECT_EQ(Showed(), "");

    WritePicture(Advert(), Qt::red, {120, 80}, "JPEG");
    const std::string first = app::FileMd5Hex(Advert());
    Start();
    ASSERT_NE(form->Advert, nullptr);
    EXPECT_TRUE(form->Advert->HasPicture());
    EXPECT_TRUE(form->Advert->isVisible());
    EXPECT_EQ(form->Advert->size(), QSize(120, 80));
    EXPECT_TRUE(form->miNews->isVisible());
    Stop();
    EXPECT_EQ(Showed(), first);

    Start(); // the same picture again
    EXPECT_EQ(form->Advert, nullptr);
    EXPECT_TRUE(form->miNews->isVisible());
    form->miNews->trigger();
    ASSERT_NE(form->Advert, nullptr) << "News shows it all the same";
    Stop();

    WritePicture(Advert(), Qt::blue, {60, 90}, "JPEG");
    Start(); // another picture
    ASSERT_NE(form->Advert, nullptr);
    EXPECT_EQ(form->Advert->size(), QSize(60, 90));
    Stop();
    const std::string second = Showed();
    EXPECT_NE(second, first);

    std::filesystem::remove(Advert());
    Start(); // gone: nothing shows, nothing is stored
    EXPECT_EQ(form->Advert, nullptr);
    form->miNews->trigger();
    EXPECT_EQ(form->Advert, nullptr);
    Stop();
    EXPECT_EQ(Showed(), second);
}

TEST_F(AdvertShow, AFileThatIsNoPictureShowsNothingButIsCountedAsShown) {
    WriteBytes(Advert(), "text, not a picture\n");
    Start();
    ASSERT_NE(form->Advert, nullptr);
    EXPECT_FALSE(form->Advert->HasPicture());
    EXPECT_FALSE(form->Advert->isVisible());
    EXPECT_TRUE(form->Advert->Image->pixmap().isNull());
    Stop();
    EXPECT_EQ(Showed(), app::FileMd5Hex(Advert()));

    WriteBytes(Advert(), HugeJpegHeader());
    Start();
    ASSERT_NE(form->Advert, nullptr);
    EXPECT_FALSE(form->Advert->HasPicture());
    EXPECT_FALSE(form->Advert->isVisible());
    // The update service replaces it by a picture: the same window shows it.
    WritePicture(Advert(), Qt::red, {120, 80}, "JPEG");
    form->Send(app::wmLibraryUpdated, 0, 0);
    ASSERT_NE(form->Advert, nullptr);
    EXPECT_TRUE(form->Advert->isVisible());
}

TEST_F(AdvertShow, TheClosingProtocol) {
    // What reaches the window, in order, and whether it is still open after each step.
    enum TStep { Click, Request, Tick, Close, Update };
    struct Case {
        const char* name;
        int showtime;
        std::vector<std::pair<TStep, bool>> steps;
    } cases[] = {
        {"a click closes at once", 600000, {{Click, false}}},
        {"a request waits for the time", 600000, {{Request, true}, {Tick, false}}},
        {"the time passes: it closes by itself", 50, {{Tick, false}}},
        {"1137 closes at once", 600000, {{Request, true}, {Close, false}}},
        {"an update with a new picture: the same window", 600000, {{Update, true}, {Click, false}}},
    };
    WritePicture(Advert(), Qt::red, {120, 80}, "JPEG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(temp.path / "conf.ini", "[Adv]\nShowtime=" + std::to_string(c.showtime) + "\n");
        Start();
        ASSERT_NE(form->Advert, nullptr);
        for (const auto& [step, open] : c.steps) {
            switch (step) {
            case Click:
                QTest::mouseClick(form->Advert->Image, Qt::LeftButton);
                QCoreApplication::processEvents();
                break;
            case Request: form->Send(app::wmSplash, 0, 0); break;
            case Tick:
                if (c.showtime > 1000)
                    form->AdvertTimer();
                else
                    EXPECT_TRUE(QTest::qWaitFor([&] { return form->Advert == nullptr; }, 5000));
                break;
            case Close: EXPECT_EQ(form->Send(app::wmBeforeUpdateQuestion, 0, 0), 1); break;
            case Update: {
                app::TSplashForm* before = form->Advert;
                WritePicture(Advert(), Qt::blue, {60, 90}, "JPEG");
                form->Send(app::wmLibraryUpdated, 0, 0);
                EXPECT_EQ(form->Advert, before);
                EXPECT_EQ(form->Advert->size(), QSize(60, 90));
                break;
            }
            }
            EXPECT_EQ(form->Advert != nullptr, open) << step;
        }
        // With no window every message is taken and nothing happens.
        form->Send(app::wmSplash, 0, 0);
        form->AdvertTimer();
        EXPECT_EQ(form->Advert, nullptr);
        Stop();
        WritePicture(Advert(), Qt::red, {120, 80}, "JPEG");
        std::filesystem::remove(temp.path / "conf.ini");
    }
}

TEST_F(AdvertShow, NewsWhileTheAdvertShowsStartsItsMinimumTimeAgain) {
    WritePicture(Advert(), Qt::red, {120, 80}, "JPEG");
    WriteBytes(temp.path / "conf.ini", "[Adv]\nShowtime=600000\n");
    Start();
    ASSERT_NE(form->Advert, nullptr);
    app::TSplashForm* shown = form->Advert;
    ASSERT_TRUE(shown->Timer->isActive());
    // The timer held still stands for a part of the time gone: News starts it from the beginning.
    shown->Timer->stop();
    WritePicture(Advert(), Qt::blue, {60, 90}, "JPEG");
    form->miNews->trigger();
    ASSERT_EQ(form->Advert, shown) << "the same window";
    EXPECT_EQ(shown->size(), QSize(60, 90)) << "with the new picture";
    EXPECT_TRUE(shown->Timer->isActive());
    EXPECT_EQ(shown->Timer->interval(), 600000);
    // When the time has passed it closes by itself, as before.
    form->AdvertTimer();
    EXPECT_EQ(form->Advert, nullptr);
}

} // namespace
