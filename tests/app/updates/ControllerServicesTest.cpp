// What the controller does for a project at its start: the materials loading, the recovery
// question and the cut of blank snapshot margins.
#include "app/updates/ControllerServices.h"

#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "render/FakeRender.h"
#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "render/Resources.h"
#include "render/Shaders.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using foundation::TBaseObject;
using foundation::TOwned;

// The process number in the name keeps test programs running side by side apart. Two objects
// within one process would share the folder, and the second would empty it, so a test holds one at
// a time.
struct TTempDir {
    fs::path path;
    TTempDir() {
        path = fs::temp_directory_path() / ("valtiro_ctlsvc_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TTempDir() {
        // The overload with an error code does not throw when the removal fails, which matters in
        // a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// ---------------------------------------------------------------------------------------------
// Materials

struct Materials : ::testing::Test {
    // The render setup is declared before the list, so it is built first and destroyed after the
    // list has gone.
    render::fake::TFakeRenderSetup setup;
    TOwned<render::TMaterialList> list;
    TTempDir dir;
    Materials() {
        // The classes are registered before the first object of the list is created.
        render::RegisterRenderClasses();
        list.reset(TBaseObject::New<render::TMaterialList>(nullptr));
    }
    // Counts the matches instead of stopping at the first, so that a material added twice by a
    // second load shows as 2.
    int CountNamed(const std::string& name) {
        int n = 0;
        for (int i = 0; i < list->Count; ++i)
            if (list->Material(i)->Name == name) ++n;
        return n;
    }
};

TEST_F(Materials, TwoLoadsGiveOneDefaultAndADamagedFileStopsNoOther) {
    const std::string good =
        "<Material><ShaderMaterial><Texture Disabled=\"false\"><Texture File=\"wood.jpg\"/>"
        "</Texture></ShaderMaterial></Material>";
    WriteFile(dir.path / "alpha.qm", good);
    // This file sorts between the two good ones, so "zeta" arrives only if the loading goes on
    // after the damaged file.
    WriteFile(dir.path / "broken.qm", "<Material><unclosed");
    WriteFile(dir.path / "zeta.qm", good);
    WriteFile(dir.path / "notes.txt", "not a material");
    const std::string folder = dir.path.string() + "/";

    int changes = 0;
    // A handler is a plain function with a pointer handed back to it as self; here that pointer is
    // the address of the counter.
    struct THandler {
        static void Changed(void* self, render::TMaterialList*) { ++*static_cast<int*>(self); }
    };
    list->AddChangeHandler({&THandler::Changed, &changes});
    app::LoadMaterials(list.get(), folder);
    // The flag has to be down again once the call returns, even though one of the files was
    // damaged.
    EXPECT_FALSE(app::MaterialsLoading);
    app::LoadMaterials(list.get(), folder);
    EXPECT_EQ(CountNamed("default"), 1);
    EXPECT_EQ(CountNamed("alpha"), 1);
    EXPECT_EQ(CountNamed("zeta"), 1);
    EXPECT_EQ(CountNamed("broken"), 0);
    render::TMaterial* def = list->FindByName("default");
    ASSERT_NE(def, nullptr);
    EXPECT_NE(dynamic_cast<render::TColorMaterial*>(def), nullptr);
    ASSERT_NE(def->Info, nullptr);
    EXPECT_EQ(def->Info->GetCaptionIn(0), "По-умолчанию");
    EXPECT_EQ(def->Info->GetCaptionIn(1), "Default");
    // Sorted by caption, and every load one update of the list.
    for (int i = 1; i < list->Count; ++i)
        EXPECT_LE(
            QString::fromStdString(list->Material(i - 1)->GetDisplayName())
                .toLower()
                .localeAwareCompare(QString::fromStdString(list->Material(i)->GetDisplayName()).toLower()),
            0);
    // The first load alone brings in three materials, "default", "alpha" and "zeta". One
    // notification for each of them would already pass the limit of 2 for both loads.
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, 2);
    // The same pair of function and pointer takes the handler out. It must go before the test
    // ends, because the list belongs to the fixture and outlives the local counter.
    list->RemoveChangeHandler({&THandler::Changed, &changes});
}

TEST_F(Materials, AMissingFolderStillGivesTheDefault) {
    app::LoadMaterials(list.get(), (dir.path / "none").string() + "/");
    EXPECT_EQ(CountNamed("default"), 1);
    // A null list has to be accepted; the call passes if it returns without a crash.
    app::LoadMaterials(nullptr, "");
}

TEST_F(Materials, ShaderFilesOfTheProgramFolderOnlyWithOverridesAllowed) {
    ASSERT_NE(render::TextureResources, nullptr);
    ASSERT_NE(render::ShaderResources, nullptr);
    const auto folders = app::TStartFolders::OfProgram("/opt/valtiro");
    for (bool overrides : {false, true}) {
        // The flag is read when the folders are set, so it has to be changed before
        // SetResourceFolders. The textures get their folder in both rounds, the shaders theirs in
        // the second alone.
        render::ShaderFileOverrides = overrides;
        app::SetResourceFolders(folders);
        EXPECT_EQ(render::TextureResources->BaseFolder, "/opt/valtiro/Lib/Materials/");
        EXPECT_EQ(render::ShaderResources->BaseFolder, overrides ? "/opt/valtiro/" : "") << overrides;
        EXPECT_TRUE(render::ShaderResources->Folders.empty());
    }
    // The flag is global and would otherwise stay on for the tests that run later in this process.
    render::ShaderFileOverrides = false;
}

TEST(StartFolders, MaterialsAndLogUnderTheProgramFolder) {
    // The program folder is given without a closing slash; the three results all end in one, so
    // that file names can be appended directly.
    const auto f = app::TStartFolders::OfProgram("/opt/valtiro");
    EXPECT_EQ(f.Program, "/opt/valtiro/");
    EXPECT_EQ(f.Materials, "/opt/valtiro/Lib/Materials/");
    EXPECT_EQ(f.Log, "/opt/valtiro/Log/");
}

// ---------------------------------------------------------------------------------------------
// Recovery question

TEST(AskRecover, AsksEntry367UnlessRecoveryIsOff) {
    TTempDir dir;
    TOwned<foundation::TSettings> settings(TBaseObject::New<foundation::TSettings>(nullptr));
    // The file does not exist yet in the fresh folder. The first question thus also shows that
    // recovery counts as enabled when no value is stored.
    settings->Open((dir.path / "conf.ini").string());
    int asked = 0;
    unsigned lastFlags = 0;
    std::string lastText;
    // The lambda reads this by reference, so a later assignment changes what the same question
    // answers.
    int answer = platform::IDYES;
    auto ask = [&](const std::string& text, unsigned flags) {
        ++asked;
        lastText = text;
        lastFlags = flags;
        return answer;
    };
    EXPECT_TRUE(app::AskRecover(settings.get(), ask));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(lastFlags, 36u);
    EXPECT_EQ(lastText, std::string(foundation::UIText(367)));
    answer = platform::IDNO;
    EXPECT_FALSE(app::AskRecover(settings.get(), ask));
    EXPECT_EQ(asked, 2);
    // RecoverEnabled 0: No, without a question.
    settings->WriteBool("Common", "RecoverEnabled", false);
    // With Yes as the prepared answer, a false result can come only from the setting.
    answer = platform::IDYES;
    EXPECT_FALSE(app::AskRecover(settings.get(), ask));
    EXPECT_EQ(asked, 2);
}

// ---------------------------------------------------------------------------------------------
// Blank margins

QImage Filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(TrimBlankMargins, Table) {
    const QRgb white = qRgb(255, 255, 255), dark = qRgb(10, 20, 30);
    struct TCase {
        const char* what;
        QImage image;
        int width, height;
        QSize size;
        QRgb topLeft;
    };
    // The dark block covers x 5 to 11 and y 3 to 6, which leaves 7 x 4 pixels after the cut.
    QImage framed = Filled(20, 10, white);
    for (int y = 3; y < 7; ++y)
        for (int x = 5; x < 12; ++x)
            framed.setPixel(x, y, dark);
    QImage corner = Filled(8, 8, white);
    corner.setPixel(7, 7, dark);
    QImage full = Filled(5, 4, dark);
    // The two dark pixels lie in row 1 at x 2 and x 8. The full width keeps 8 - 2 + 1 = 7 columns
    // of one row, while a width of 5 leaves just the pixel at x 2 and gives 1 x 1.
    QImage wide = Filled(10, 10, white);
    wide.setPixel(8, 1, dark);
    wide.setPixel(2, 1, dark);
    TCase cases[] = {
        {"white border cut", framed, 20, 10, QSize(7, 4), dark},
        {"all white", Filled(6, 6, white), 6, 6, QSize(0, 0), 0},
        {"one dark corner pixel", corner, 8, 8, QSize(1, 1), dark},
        {"nothing blank", full, 5, 4, QSize(5, 4), dark},
        {"rectangle beyond the image", full, 50, 50, QSize(5, 4), dark},
        {"rectangle inside the image", wide, 5, 10, QSize(1, 1), dark},
        {"a row", wide, 10, 10, QSize(7, 1), dark},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.what);
        int steps = 0;
        // The image is changed in place. QImage copies share their pixels until one is written, so
        // the cases built from the same picture do not disturb one another.
        app::TrimBlankMargins(
            c.image, c.width, c.height, [&] { ++steps; }, white);
        // The callback runs four times whatever the picture holds, also when nothing is cut or
        // nothing is left.
        EXPECT_EQ(steps, 4);
        EXPECT_EQ(c.image.size(), c.size);
        // The all-white picture ends up empty and has no pixel (0, 0) to ask for.
        if (!c.image.isNull() && c.size.width() > 0) {
            // The input is ARGB32, so the result is converted even when no margin was cut.
            EXPECT_EQ(c.image.format(), QImage::Format_RGB888);
            // The mask drops the alpha byte and compares the colour alone.
            EXPECT_EQ(c.image.pixel(0, 0) & 0xFFFFFF, c.topLeft & 0xFFFFFF);
        }
    }
}

} // namespace
