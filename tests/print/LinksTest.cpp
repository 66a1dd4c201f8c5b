// Element links of print items through a save and a load in a fresh process, and the page
// renderer drawing a sheet onto an image and into a PDF.
#include "PrintTestSupport.h"
#include "print/PrintFuzzSheet.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "scene/GeometryObjects.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace printtest;
namespace fs = std::filesystem;

// Fixture for the link and page drawing tests. ReadInThisProcess belongs to it as well, so the
// child process runs the same SetUpPrinting before it loads a file.
class Links : public ::testing::Test {
protected:
    void SetUp() override { SetUpPrinting(); }
};

// The process id keeps two runs of the test program from sharing a file. A child process has
// another id and would build another name, so it is handed the finished path instead of calling
// this.
fs::path TempFile(const std::string& name) {
    return fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

// A scene holding a wall stand-in and a sheet manager whose texts show key 0, key 3, the wall and
// snapshot number 2; with `deleteWall` the wall is freed before the save.
void WriteLinks(const fs::path& file, bool deleteWall) {
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    auto* wall = root->Children()->AddNew<scene::TCube>();
    wall->SetName("wall");
    wall->SetID(4321);
    auto* manager = root->Children()->AddNew<TPrnSheetManager>();
    TPrnSheet* sheet = AddPlainSheet(manager);
    // The order matters: ReadLinks walks the sheet's children in order, and the tests compare its
    // words with "key0", "key3", the wall's name and "key2".
    const TElementLink links[] = {TElementLink::Key(0), TElementLink::Key(3), TElementLink::Object(wall),
                                  TElementLink::Key(2)};
    for (const TElementLink& link : links)
        sheet->Children()->AddNew<TPrnText>()->SetElementLink(link);
    // Freed after the third text was linked to it, so that text goes into the save with a link
    // whose target is already gone.
    if (deleteWall) FreeObject(wall);
    TMemoryStream stream;
    SaveClusterFile(stream, root.get(), ckProgramData, ctProject, 1, true);
    stream.SaveToFile(file);
}

// What the texts of the loaded file link to, one word each.
std::vector<std::string> ReadLinks(const fs::path& file) {
    TOwned<scene::TBaseSceneObject> root(TBaseObject::New<scene::TBaseSceneObject>(nullptr));
    TMemoryStream stream;
    stream.LoadFromFile(file);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
    // macros. After a failed load the code runs on and returns what it can find.
    EXPECT_EQ(LoadClusterFile(stream, root.get(), ckProgramData, ctProject), clrOK);
    std::vector<std::string> out;
    TPrnSheetManager* manager = nullptr;
    for (int i = 0; i < root->Children()->Count; ++i)
        if (auto* m = dynamic_cast<TPrnSheetManager*>(root->Children()->SceneItem(i))) manager = m;
    // Without a manager or a current sheet the result is an empty list, so the caller's comparison
    // fails instead of the loop below using a null pointer.
    if (!manager || !manager->CurrentSheet()) return out;
    scene::TChildList* items = manager->CurrentSheet()->Children();
    for (int i = 0; i < items->Count; ++i) {
        // The cast is unchecked: this reader suits only sheets whose direct children are all print
        // items.
        const TElementLink& l = static_cast<TPrnBase*>(items->SceneItem(i))->ElementLink;
        // A key is asked for first, then a live scene object. What remains is either a truly empty
        // link or "?", which keeps an unexpected target from passing for an empty one.
        if (l.IsKey())
            out.push_back("key" + std::to_string(l.KeyValue()));
        else if (auto* o = dynamic_cast<scene::TBaseSceneObject*>(l.Target()))
            out.push_back(o->Name);
        else
            out.push_back(l.IsEmpty() ? "empty" : "?");
    }
    return out;
}

// Run by the tests below in a process of its own: prints the links of the named file.
TEST_F(Links, ReadInThisProcess) {
    // In an ordinary run of the whole program the variable is unset and the test skips itself.
    // Only the command built in ReadInFreshProcess sets it.
    const char* file = std::getenv("VALTIRO_PRINT_LINKS_FILE");
    if (!file) GTEST_SKIP() << "run by the fresh-process tests";
    // The words travel through a file beside the input because the parent sends the child's
    // standard output to /dev/null.
    std::ofstream out(std::string(file) + ".out");
    for (const std::string& s : ReadLinks(file))
        out << s << "\n";
}

// Starts this same program again with a filter for the one reading test, waits for it, and
// collects its words. No object of the writing process exists there, so a link can only be
// restored from the file's bytes. Both files are removed afterwards, so an input file can be read
// once.
std::vector<std::string> ReadInFreshProcess(const fs::path& file) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The assignment in front of the command sets the variable for the child alone; the parent's
    // own ReadInThisProcess still skips.
    const std::string command = "VALTIRO_PRINT_LINKS_FILE='" + file.string() + "' '" + self +
                                "' --gtest_filter=Links.ReadInThisProcess > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(file.string() + ".out");
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    fs::remove(file.string() + ".out");
    fs::remove(file);
    return words;
}

TEST_F(Links, KeysAWallAndASnapshotNumberSurviveASaveAndALoad) {
    const fs::path file = TempFile("print-links");
    WriteLinks(file, false);
    EXPECT_EQ(ReadInFreshProcess(file), (std::vector<std::string>{"key0", "key3", "wall", "key2"}));
}

TEST_F(Links, AnItemWhoseWallWasDeletedSavesAndLoadsEmpty) {
    const fs::path file = TempFile("print-links-deleted");
    WriteLinks(file, true);
    EXPECT_EQ(ReadInFreshProcess(file), (std::vector<std::string>{"key0", "key3", "empty", "key2"}));
}

TEST_F(Links, OrderIsEmptyKeysThenObjects) {
    TOwned<scene::TCube> a(TBaseObject::New<scene::TCube>(nullptr));
    // Key(-1) stands between the empty link and key 0, so a negative key is a key and not another
    // way to write "empty".
    const std::vector<TElementLink> ordered{TElementLink(), TElementLink::Key(-1), TElementLink::Key(0),
                                            TElementLink::Key(7), TElementLink::Object(a.get())};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
        EXPECT_LT(ordered[i], ordered[i + 1]) << i;
    EXPECT_FALSE(TElementLink::Key(0).IsEmpty());
    // The link does not keep its target alive. Once the cube is freed, the link reads as empty and
    // equals a default one, which the deleted wall test relies on.
    TElementLink dying = TElementLink::Object(TBaseObject::New<scene::TCube>(nullptr));
    FreeObject(dying.Target());
    EXPECT_TRUE(dying.IsEmpty());
    EXPECT_EQ(dying, TElementLink());
}

TEST_F(Links, AnItemPictureShowsTheItemAtTheResolution) {
    TOwned<TPrnFrame> frame(TBaseObject::New<TPrnFrame>(nullptr));
    frame->SetSize(40, 20, 0);
    frame->LineStyle->Width = 0.5f;
    // 256 pixels at 96 dpi: 67.7 mm across, the frame's left edge 20 mm left of the centre.
    const QImage picture = RenderItemToBitmap(frame.get(), 256, 96);
    ASSERT_EQ(picture.width(), 256);
    // 20 mm at 96 dpi are 75.6 pixels, so the edge lies at 128 - 75.6 = 52.4, rounded to 52. The
    // 0.5 mm line is about 1.9 pixels wide, hence the search from 51 to 53.
    const int left = static_cast<int>(std::lround(128 - 20 * 96 / 25.4));
    int dark = 0;
    for (int x = left - 1; x <= left + 1; ++x)
        dark += qGray(picture.pixel(x, 128)) < 160;
    EXPECT_GT(dark, 0);
    EXPECT_GT(qGray(picture.pixel(128, 128)), 200) << "an outline";
}

// A portrait sheet with a frame of 100 x 50 mm centred 20 mm right of the sheet's centre.
TOwned<TPrnSheetManager> PageSheet() {
    TOwned<TPrnSheetManager> manager(TBaseObject::New<TPrnSheetManager>(nullptr));
    TPrnSheet* sheet = manager->AddDefaultSheet();
    sheet->SetLandscape(false);
    auto* frame = sheet->Children()->AddNew<TPrnFrame>();
    frame->SetSize(100, 50, 0);
    frame->SetPositionPoint({20, 0, 0});
    frame->LineStyle->Width = 0.5f;
    auto* text = sheet->Children()->AddNew<TPrnText>();
    text->SetSize(120, 20, 0);
    // The text spans 70 to 90 mm above the centre and the frame ends at 25 mm, so the text cannot
    // darken the pixels probed around the frame.
    text->SetPositionPoint({0, 80, 0});
    text->SetText("Bathroom walls");
    return manager;
}

// Draws the manager's sheet through a context made for this one call. The caller keeps the painter
// and must end it before reading the result.
void DrawPage(TPrnSheetManager* manager, QPainter& painter, int w, int h, float dpi) {
    TPrintContext context;
    InitPrintContext(context, render::CreateOn(render::Render2DClass, &painter, w, h, dpi, dpi), 0, {}, {}, 0,
                     0);
    manager->Draw2D(context);
    FreePrintContext(context);
}

TEST_F(Links, ThePageRendererPutsTheFrameWhereItsMillimetresSay) {
    TOwned<TPrnSheetManager> manager = PageSheet();
    QImage page(2480, 3508, QImage::Format_ARGB32);
    page.fill(Qt::white);
    // 11811 dots per metre are 300 dpi, the resolution passed to DrawPage, and 2480 x 3508 pixels
    // are A4 portrait at that resolution.
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&page);
        DrawPage(manager.get(), painter, page.width(), page.height(), 300);
    }
    // The left edge at x = 20 - 50 mm from the centre, the top at 25 mm above it.
    const double px = 300 / 25.4;
    // With 11.811 pixels per millimetre, left is 1240 - 354.3 = 886 and top is 1754 - 295.3 =
    // 1459, rounded. The line is about 6 pixels wide, so one pixel either way still hits it, while
    // 20 pixels away is clear of it.
    const int left = static_cast<int>(std::lround(page.width() / 2.0 + (20 - 50) * px));
    const int top = static_cast<int>(std::lround(page.height() / 2.0 - 25 * px));
    const int midY = page.height() / 2, midX = static_cast<int>(std::lround(page.width() / 2.0 + 20 * px));
    auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
    EXPECT_TRUE(dark(left, midY) || dark(left - 1, midY) || dark(left + 1, midY));
    EXPECT_TRUE(dark(midX, top) || dark(midX, top - 1) || dark(midX, top + 1));
    EXPECT_FALSE(dark(left + 20, midY)) << "the frame is an outline";
    EXPECT_FALSE(dark(left - 20, midY));
}

TEST_F(Links, APdfOfTheSheetHoldsItsTexts) {
    TOwned<TPrnSheetManager> manager = PageSheet();
    const fs::path pdf = TempFile("print-page") += ".pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // With no margins the writer's width and height cover the whole sheet, as the image does
        // in the test above.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Declared after the writer, so it ends first; the PDF is complete when the block closes
        // and pdftotext can open it.
        QPainter painter(&writer);
        DrawPage(manager.get(), painter, writer.width(), writer.height(), 300);
    }
    const fs::path txt = TempFile("print-page") += ".txt";
    ASSERT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + txt.string() + "'").c_str()), 0);
    std::ifstream in(txt);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Finding the words shows that the text went into the PDF as characters, not as a picture of
    // them.
    EXPECT_NE(content.find("Bathroom walls"), std::string::npos) << content;
    fs::remove(pdf);
    fs::remove(txt);
}

} // namespace

namespace {

using namespace printtest;

// The sample sheet of the fuzz target loads back and draws; VALTIRO_PRINT_SEED_OUT names a file
// that receives its bytes (the seed corpus is made so).
TEST(PrintSample, ASavedSheetWithTextsRibbonAndDimensionsLoadsAndDraws) {
    // This test has no fixture, so it calls the set-up itself.
    SetUpPrinting();
    TMemoryStream saved = SaveSampleSheet();
    if (const char* out = std::getenv("VALTIRO_PRINT_SEED_OUT")) saved.SaveToFile(out);
    EXPECT_TRUE(LoadAndDrawSheets(saved));
    TMemoryStream damaged;
    std::vector<std::uint8_t> bytes = saved.Bytes();
    // Half of the bytes are cut from a copy, so the start of the file is still genuine and the
    // loader has to notice the missing end.
    bytes.resize(bytes.size() / 2);
    damaged.Assign(bytes);
    EXPECT_FALSE(LoadAndDrawSheets(damaged)) << "a cut file is refused";
}

} // namespace
