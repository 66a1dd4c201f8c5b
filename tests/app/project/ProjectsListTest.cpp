// The projects list on a real program folder: the folder table, "conf.ini" read at start and written
// at exit, the state text, the city and its price zone, and the operations it applies to every
// project (through a stand-in project).
#include "app/project/Projects.h"

#include "app/shell/Registration.h"
#include "catalogue/CityFrame.h"
#include "catalogue/DBComposer.h"
#include "catalogue/Price.h"
#include "foundation/Commands.h"
#include "foundation/FileStreams.h"
#include "foundation/StrUtils.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "render/RenderServices.h"
#include "services/UserActionsLog.h"
#include "ui/GraphicButtons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

#include <sys/stat.h>

#include <deque>
#include <functional>

namespace {

using app::TProjectsList;
using foundation::TBaseObject;
using foundation::TOwned;

// A project as the list sees it: it records what it is asked.
class TFakeProject : public foundation::TBaseObject, public app::IListedProject {
public:
    static inline std::vector<std::string>* Journal = nullptr;
    bool MayCloseAnswer = true;
    // Answers for successive installs, taken from the front. Once the queue is empty an install
    // answers false, as if the user had cancelled.
    std::deque<bool> InstallAnswers;
    std::function<void()> OnInstall;
    int Refreshes = 0;

    // An entry is the project's index, a colon and the call, for example "1:monitors", so one
    // journal shows both which project was asked and in what order.
    void Note(const std::string& what) {
        if (Journal) Journal->push_back(std::to_string(index) + ":" + what);
    }
    int index = 0;

    bool MayClose() override {
        Note("close?");
        return MayCloseAnswer;
    }
    void ShutDownController() override { Note("shut down"); }
    void RefreshDownloadMonitors() override { Note("monitors"); }
    bool InstallUpdateFromFile() override {
        Note("install");
        // The callback runs before the answer is taken, so a test can change the price files or
        // prepare the next dialog while the list is still waiting for the install to return.
        if (OnInstall) OnInstall();
        if (InstallAnswers.empty()) return false;
        bool answer = InstallAnswers.front();
        InstallAnswers.pop_front();
        return answer;
    }
    void ReleasedByList() override { Note("released"); }
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        // Counted apart from the journal, so refreshes leave no entry there. The command still
        // goes on to the base class.
        if (code == foundation::cmRefresh) ++Refreshes;
        TBaseObject::ExecuteCommand(code, params);
    }
};

// Turns a table written as text into the bytes of a database file. The length is passed to the
// string explicitly, because the data is binary and may hold zero bytes.
std::string ComposeDB(const std::string& table) {
    foundation::TMemoryStream stream;
    catalogue::ComposeDatabase(stream, catalogue::ParseDBTable(table));
    return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Bytes().size());
}

// After the word "record" comes a field without a column name, then one value for each column.
// Kazan shares zone 2 with Saint Petersburg, while Yekaterinburg is alone in zone 3, which a price
// table with just price1 and price2 does not cover.
const char* const kCities = "content\t21\ncompression\t0\nname\tCities\ncolumns\tcity0\tcity1\tzone\n"
                            "record\tc1\tМосква\tMoscow\t1\n"
                            "record\tc2\tСанкт-Петербург\tSaint Petersburg\t2\n"
                            "record\tc3\tЕкатеринбург\tYekaterinburg\t3\n"
                            "record\tc4\tКазань\tKazan\t2\n";

// Columns and values are tab-separated and must match in number: "price1\tprice2" goes with
// "10\t20". The table has the single record T-1.
std::string PriceTable(const std::string& columns, const std::string& values) {
    return "content\t20\ncompression\t0\nname\tPrices\ncolumns\t" + columns + "\nrecord\tT-1\t" + values +
           "\n";
}

class ProjectsListTest : public ::testing::Test {
protected:
    TempFolder temp;
    // The decimal separator is a comma during each test, which is why a number stored as 12.5
    // comes back from the settings as "12,5".
    foundation::ScopedDecimalSeparator comma{','};
    // Read while the fixture is constructed, so before SetUp changes the language, and put back by
    // TearDown.
    int savedLanguage = foundation::LanguageIndex();

    void SetUp() override {
        app::RegisterAllClasses();
        // Has to come before a list is made, since the list builds its folder table and finds
        // "conf.ini" from the program folder.
        platform::OverrideProgramFolder(temp.path);
        foundation::SetLanguageIndex(1);
        render::ResetRenderServices();
    }
    void TearDown() override {
        platform::OverrideProgramFolder({});
        foundation::SetLanguageIndex(savedLanguage);
        foundation::FreeVirtualFS();
        render::ResetRenderServices();
        // These are globals which a list fills from "conf.ini" or a test sets directly. They go
        // back to the defaults that the file written on an empty folder shows (1, 0, 1 and 40);
        // otherwise one test's values would turn up in the file of the next.
        app::Autohide = true;
        app::SmallCacheEnabled = false;
        app::MaxMirrorReflections = 1;
        app::DimensionOffset = 40;
    }

    std::filesystem::path Conf() const { return temp.path / "conf.ini"; }
    std::filesystem::path Tiles() const { return temp.path / "Lib" / "Tiles"; }

    // The caller owns the list, and freeing it writes "conf.ini". Tests that look at the written
    // file therefore keep the list in an inner block and read after it ends.
    TOwned<TProjectsList> MakeList() {
        return TOwned<TProjectsList>(TBaseObject::New<TProjectsList>(nullptr));
    }

    // The city table as the file "Cities" of the virtual file system.
    void InstallCities() {
        auto* file = foundation::VirtualFS()->AddFile<foundation::TMemoryFile>("Cities");
        ASSERT_NE(file, nullptr);
        const std::string bytes = ComposeDB(kCities);
        file->GetStream()->Assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    // Tests call this before making the list, so the prices are there when it starts. Where the
    // prices change under a living list, Price->LoadFolder is called afterwards.
    void WritePrices(const std::string& columns, const std::string& values) {
        std::filesystem::create_directories(Tiles());
        WriteWholeFile(Tiles() / "Prices.qp3", ComposeDB(PriceTable(columns, values)));
    }
};

TEST_F(ProjectsListTest, MadeAndFreedOnAnEmptyFolderItWritesEveryKeyWithItsDefault) {
    {
        auto list = MakeList();
        const std::string root = temp.path.string() + "/";
        EXPECT_EQ(list->Folders[app::pfProgram], root);
        EXPECT_EQ(list->Folders[app::pfTiles], root + "Lib/Tiles/");
        EXPECT_EQ(list->Folders[app::pfLog], root + "Log/");
        EXPECT_EQ(list->Folders[app::pfRenderer], "");
        // Making the list creates these folders on disk, missing parents included: the temporary
        // folder starts without "Lib", yet "Lib/Tiles" is there afterwards.
        for (int made : {1, 2, 3, 4, 5, 6, 9})
            EXPECT_TRUE(std::filesystem::is_directory(list->Folders[made])) << made;
        // These entries are not created. An entry with an empty path passes as well, since exists
        // is false for it.
        for (int notMade : {7, 10})
            EXPECT_FALSE(std::filesystem::exists(list->Folders[notMade])) << notMade;
        EXPECT_EQ(list->FirstProject(), nullptr);
        EXPECT_TRUE(list->RecoverEnabled());
    }
    // Compared byte for byte, so the order of the keys, the CRLF ends and the blank line before
    // each later section all count. The light values are written with a point and LastBoxHeight
    // with the comma separator. City, Language and the proxy keys do not appear when nothing was
    // stored for them.
    const std::string golden =
        "[Common]\r\nInvertMouseX=0\r\nInvertMouse=0\r\nInvertCameraX=0\r\nInvertCameraY=0\r\n"
        "DisableMirrors=1\r\nAutohide=1\r\nUnits=0\r\nRecoverEnabled=1\r\n"
        "AntialiasEnabled=1\r\nDimensionOffset=40\r\n"
        "\r\n[Render]\r\nLargeCacheEnabled=1\r\nSmallCacheEnabled=0\r\nMaxMirrorReflections=1\r\n"
        "MaxVertexPerBuffer=0\r\nLightAttenuatorMin=1.0\r\nLightAttenuatorOffset=0.0\r\n"
        "LightAttenuatorFactor=0.3\r\nLightAttenuatorUnused=0.0\r\n"
        "\r\n[Print]\r\nPrintRasterizationDPI=300\r\n"
        "\r\n[Build]\r\nLastBoxHeight=0,1\r\n";
    EXPECT_EQ(ReadWholeFile(Conf()), golden);
    struct stat st {};
    ASSERT_EQ(::stat(Conf().c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProjectsListTest, StoredValuesAreReadAndWrittenBackWithTheExceptions) {
    // Mixes points and commas, values that do not parse ("abc", "-", "x") and keys missing from
    // the default file, to show which are read, which fall back to a default and which are written
    // back.
    const std::string stored =
        "[Common]\nInvertMouse=1\nDisableMirrors=0\nAutohide=0\nUnits=3\nRecoverEnabled=0\n"
        "DimensionOffset=12.5\nLanguage=1\n"
        "[Render]\nSmallCacheEnabled=1\nMaxMirrorReflections=4\nLargeCacheEnabled=0\n"
        "LightAttenuatorMin=2.5\nLightAttenuatorOffset=abc\nLightAttenuatorFactor=0,75\n"
        "LightAttenuatorUnused=-\nRefLevel=0,35\n"
        "[Print]\nNoLightingInPrintProject=1\nPrintRasterizationDPI=150\n"
        "[Build]\nLastBoxHeight=x\n"
        "[Proxy]\nServer=proxy.local\nPort=3128\nUsername=u\nPassword=secret\nAuth=1\n";
    WriteWholeFile(Conf(), stored);
    ::chmod(Conf().c_str(), 0644);
    {
        auto list = MakeList();
        app::TProjectSettings& s = *list->Settings;
        EXPECT_TRUE(s.InvertMouse);
        EXPECT_FALSE(s.InvertMouseX);
        EXPECT_EQ(render::DisableMirrors, 0);
        EXPECT_EQ(render::LargeCacheEnabled, 0);
        EXPECT_FALSE(app::Autohide);
        EXPECT_FALSE(app::SmallCacheEnabled); // never read
        EXPECT_EQ(app::MaxMirrorReflections, 4);
        EXPECT_EQ(app::DimensionOffset, 12.5);
        EXPECT_EQ(s.Units->LengthUnit(), 3);
        EXPECT_FALSE(list->RecoverEnabled());
        EXPECT_EQ(s.LightAttenuatorMin, 2.5f);
        EXPECT_EQ(s.LightAttenuatorOffset, 0.0f); // does not parse
        EXPECT_EQ(s.LightAttenuatorFactor, 0.75f);
        EXPECT_EQ(s.LightAttenuatorUnused, 0.0f);
        // The light values are kept as text beside the number. Text that does not parse is
        // replaced by the default "0.0", while "0,75" stays as it was stored and goes back to the
        // file unchanged.
        EXPECT_EQ(s.LightAttenuatorOffsetText, "0.0");
        EXPECT_EQ(s.LightAttenuatorFactorText, "0,75");
        EXPECT_DOUBLE_EQ(s.RefLevel(), 0.35);
        EXPECT_TRUE(s.NoLightingInPrintProject);
        EXPECT_EQ(s.PrintRasterizationDPI, 150);
        EXPECT_EQ(s.LastBoxHeight, 0.1);
        EXPECT_EQ(s.Proxy.Server, "proxy.local");
        EXPECT_EQ(s.Proxy.Port, 3128);
        EXPECT_EQ(s.Proxy.Username, "u");
        EXPECT_EQ(s.Proxy.Password, "secret");
        EXPECT_TRUE(s.Proxy.Auth);
        // The file has no UpdateMode, so 1 is the default. The check further down shows that this
        // default is not written at exit.
        EXPECT_EQ(s.UpdateMode(), 1);
        struct stat st {};
        ASSERT_EQ(::stat(Conf().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u); // narrowed before anything is read or written
        s.InvertCameraY = true;
        // The stored 1 was not loaded, so the variable is false up to here, and this assignment is
        // what the "1" expected in the file stands for.
        app::SmallCacheEnabled = true;
    }
    foundation::TIniFile ini(Conf());
    EXPECT_EQ(ini.ReadString("Common", "InvertCameraY", ""), "1");
    EXPECT_EQ(ini.ReadString("Common", "Units", ""), "3");
    // Read with a point but written from the number, hence with the comma. LightAttenuatorMin
    // below keeps its point because its stored text is written.
    EXPECT_EQ(ini.ReadString("Common", "DimensionOffset", ""), "12,5");
    EXPECT_EQ(ini.ReadString("Common", "Language", ""), "1");
    EXPECT_EQ(ini.ReadString("Render", "SmallCacheEnabled", ""), "1");
    EXPECT_EQ(ini.ReadString("Render", "LightAttenuatorMin", ""), "2.5");
    EXPECT_EQ(ini.ReadString("Render", "LightAttenuatorOffset", ""), "0.0");
    EXPECT_EQ(ini.ReadString("Render", "LightAttenuatorFactor", ""), "0,75");
    EXPECT_EQ(ini.ReadString("Render", "LightAttenuatorUnused", ""), "0.0");
    EXPECT_EQ(ini.ReadString("Render", "RefLevel", ""), "0,35");
    EXPECT_EQ(ini.ReadString("Print", "NoLightingInPrintProject", ""), "1");
    EXPECT_EQ(ini.ReadString("Build", "LastBoxHeight", ""), "0,1");
    EXPECT_EQ(ini.ReadSection("Proxy"),
              (std::vector<std::string>{"Server", "Port", "Username", "Password", "Auth"}));
    EXPECT_FALSE(ini.ValueExists("Project", "UpdateMode"));
    EXPECT_FALSE(ini.ValueExists("Common", "City"));
}

TEST_F(ProjectsListTest, TheProxyPasswordNeverReachesTheLogAndAnUnwritableFileDoesNotStopTheExit) {
    WriteWholeFile(Conf(), "[Proxy]\r\nServer=proxy.local\r\nPassword=pass-7f3a\r\n");
    // The log has to run before the first list is made, so that whatever is logged while the
    // password is read and written back lands in the file searched below.
    services::StartUserActionsLog(temp.path / "UsageLog", "Software\\ValtiroWeb");
    { auto list = MakeList(); }
    // The file has to go first, because a folder cannot be created under a name that a file
    // already holds.
    std::filesystem::remove(Conf());
    std::filesystem::create_directory(Conf()); // a folder where the file should be: every write fails
    EXPECT_NO_THROW({ auto list = MakeList(); });
    // Entries may still be waiting in memory, so they are flushed before the file is read. The
    // file name is asked of the log object, so this is done before the log is stopped.
    services::UserActionsLog()->Flush();
    const std::string log = ReadWholeFile(services::UserActionsLog()->FileName());
    services::StopUserActionsLog();
    EXPECT_EQ(log.find("pass-7f3a"), std::string::npos);
    EXPECT_NE(log.find("conf.ini"), std::string::npos) << log; // the failed write is reported
}

TEST_F(ProjectsListTest, AFileWhoseNameDiffersInCaseIsTheSettingsFile) {
    WriteWholeFile(temp.path / "Conf.INI", "[Common]\r\nUnits=2\r\n");
    ::chmod((temp.path / "Conf.INI").c_str(), 0664);
    {
        auto list = MakeList();
        EXPECT_EQ(list->Settings->Units->LengthUnit(), 2);
    }
    // On a file system that tells case apart, a second file in lower case would mean the list read
    // one file and wrote another.
    EXPECT_FALSE(std::filesystem::exists(Conf()));
    struct stat st {};
    ASSERT_EQ(::stat((temp.path / "Conf.INI").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // LastBoxHeight was not in the stored text, so finding it shows that the write at exit went
    // into this file.
    EXPECT_NE(ReadWholeFile(temp.path / "Conf.INI").find("LastBoxHeight=0,1"), std::string::npos);
}

TEST_F(ProjectsListTest, TheStateTextTakesBackWhatParses) {
    auto list = MakeList();
    app::TProjectSettings& s = *list->Settings;
    auto* project = static_cast<TFakeProject*>(TBaseObject::New<TFakeProject>(nullptr));
    list->Add(project);
    app::DimensionOffset = 12.5;
    s.InvertMouse = true;
    // The fields are InvertMouseX, InvertMouse, DisableMirrors, the length unit, RecoverEnabled
    // and DimensionOffset, each followed by a semicolon. The offset uses the comma separator.
    EXPECT_EQ(s.GetStateText(), "0;1;1;0;1;12,5;");
    // The result is the number of fields taken, at most the six known ones, so "rest" is ignored.
    // The offset is accepted with a point although it is written with a comma.
    EXPECT_EQ(s.SetStateText("1;0;0;5;0;7.25;rest;"), 6);
    EXPECT_TRUE(s.InvertMouseX);
    EXPECT_FALSE(s.InvertMouse);
    EXPECT_EQ(render::DisableMirrors, 0);
    EXPECT_EQ(s.Units->LengthUnit(), 5);
    EXPECT_FALSE(s.RecoverEnabled);
    EXPECT_EQ(app::DimensionOffset, 7.25);
    EXPECT_EQ(project->Refreshes, 1); // the unit change reached the project
    // Fields that are empty or do not parse still count towards the result but leave their setting
    // alone. Here just the third and fourth take effect: mirrors become 1 and the unit stays 5.
    // The last field needs no closing semicolon.
    EXPECT_EQ(s.SetStateText("x;;1;5;;y"), 6);
    EXPECT_TRUE(s.InvertMouseX);
    EXPECT_EQ(render::DisableMirrors, 1);
    EXPECT_EQ(project->Refreshes, 1); // the same unit again: no refresh
    EXPECT_EQ(app::DimensionOffset, 7.25);
    EXPECT_EQ(s.SetStateText("1;1"), 2);
}

TEST_F(ProjectsListTest, TheCityCheck) {
    // Paris is not in the city table, so its zone is -1 and the check lets it pass unchanged.
    // Moscow's zone 1 has a price column. Kazan's zone 2 has none, but a single column serves
    // every city, so it becomes "Other city" with zone 1. With two columns Yekaterinburg's zone 3
    // cannot be replaced that way: the check fails, the city is emptied and the zone becomes 0.
    struct Case {
        const char* name;
        const char* city;
        const char* columns;
        const char* values;
        bool answer;
        int zone;
        const char* storedAfter;
    } cases[] = {
        {"zone below 1", "Paris", "price1\tprice2", "10\t20", true, -1, "Paris"},
        {"priced", "Moscow", "price1\tprice2", "10\t20", true, 1, "Moscow"},
        {"unpriced, one column", "Kazan", "price1", "10", true, 1, "Other city"},
        {"unpriced, two columns", "Yekaterinburg", "price1\tprice2", "10\t20", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(temp.path / "Lib");
        WriteWholeFile(Conf(), std::string("[Common]\r\nCity=") + c.city + "\r\n");
        WritePrices(c.columns, c.values);
        // The virtual file system outlives a pass of the loop, so it is dropped before "Cities" is
        // added again.
        foundation::FreeVirtualFS();
        InstallCities();
        auto list = MakeList();
        // With false as the second argument a stored city is enough and no dialog opens. One that
        // did open would block here, as nothing is prepared to answer it.
        EXPECT_FALSE(list->Settings->ChooseCity(list->Folders[app::pfTiles], false)); // no question
        EXPECT_EQ(list->CheckCity(), c.answer);
        EXPECT_EQ(list->Settings->CityZone, c.zone);
        EXPECT_EQ(list->Settings->City(), c.storedAfter);
    }
}

TEST_F(ProjectsListTest, WithoutACityTableNothingIsAsked) {
    WriteWholeFile(Conf(), "[Common]\r\nCity=\r\n");
    auto list = MakeList();
    // Even a forced question needs the city table: without it the call returns false at once and
    // the zone stays 0.
    EXPECT_FALSE(list->Settings->ChooseCity(list->Folders[app::pfTiles], true));
    EXPECT_EQ(list->Settings->CityZone, 0);
}

// "Change city" without a city table: one price column (or none) serves every city, so the city
// becomes "Other city" with that column and the user is told; with several columns nothing changes
// and the user is told so.
TEST_F(ProjectsListTest, ChangeCityWithoutACityTableSaysWhatCameOfIt) {
    // The zone comes from the name of the single column: "price2" gives 2, and "price", which has
    // no number, gives 0. With two columns the city and its zone must stay as they were.
    struct Case {
        const char* name;
        const char* columns;
        const char* values;
        int zone;
        const char* storedAfter;
        const char* told;
    } cases[] = {
        {"one column", "price2", "10", 2, "Other city",
         "The price list has the same prices for every city. The city chosen: Other city"},
        {"no column", "price", "10", 0, "Other city",
         "The price list has the same prices for every city. The city chosen: Other city"},
        {"two columns", "price1\tprice2", "10\t20", 7, "Kazan",
         "The list of cities is not found: the city is not changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(temp.path / "Lib");
        WriteWholeFile(Conf(), "[Common]\r\nCity=Kazan\r\n");
        WritePrices(c.columns, c.values);
        foundation::FreeVirtualFS();
        platform::TScriptedAnswerer boxes;
        platform::SetMessageBoxAnswerer(&boxes);
        auto list = MakeList();
        // A value that no case produces by itself, so an untouched zone can be told from one that
        // was set to 0 or 2.
        list->Settings->CityZone = 7;
        list->ChangeCity();
        // The answerer is a local of this loop pass, so it is taken out before it goes. Its
        // recorded questions can still be read below.
        platform::SetMessageBoxAnswerer(nullptr);
        EXPECT_EQ(list->Settings->City(), c.storedAfter);
        EXPECT_EQ(list->Settings->CityZone, c.zone);
        ASSERT_EQ(boxes.Questions().size(), 1u);
        EXPECT_EQ(boxes.Questions()[0].text, c.told);
        EXPECT_EQ(boxes.Questions()[0].flags, platform::MB_ICONINFORMATION);
    }
}

// Answers the next city question with a city (nullptr cancels) and records what it showed.
struct CityAnswer {
    std::vector<std::string> shown;
    int firstZone = -1;
    QString title;
    QSize size;
    bool tool = false;

    // Must be called before the code that asks. The question blocks in the dialog's own event
    // loop, and the zero timer fires once that loop runs. Each call answers one question, and this
    // object has to live until then.
    void Next(const char* city) {
        QTimer::singleShot(0, [this, city] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            title = dialog->windowTitle();
            size = dialog->size();
            // Qt::Tool is made of several bits, some of which an ordinary dialog has too, so the
            // whole mask is compared and not just tested for being non-zero.
            tool = (dialog->windowFlags() & Qt::Tool) == Qt::Tool;
            auto* frame = dialog->findChild<catalogue::TCityFrame*>();
            shown.clear();
            // The names are copied while the dialog is open, so that a test can compare them after
            // it has closed.
            for (const catalogue::TCityEntry& e : frame->Cities)
                shown.push_back(e.Name);
            firstZone = frame->Cities.empty() ? -1 : frame->Cities.front().Zone;
            if (!city) {
                frame->CancelButton()->Click();
                return;
            }
            frame->ComboBox()->setCurrentIndex(frame->ComboBox()->findText(QString::fromUtf8(city)));
            frame->OkButton()->Click();
        });
    }
};

TEST_F(ProjectsListTest, TheCityQuestion) {
    WritePrices("price1\tprice2", "10\t20");
    InstallCities();
    auto list = MakeList();
    CityAnswer answer;
    answer.Next("Saint Petersburg");
    EXPECT_TRUE(list->Settings->ChooseCity(list->Folders[app::pfTiles], false)); // no city stored yet
    EXPECT_EQ(answer.title, "Dolvane");
    EXPECT_EQ(answer.size, QSize(300, 120));
    EXPECT_TRUE(answer.tool);
    // "Other city" comes first and the cities of the table follow in alphabetical order, not in
    // the order of their records.
    EXPECT_EQ(answer.shown, (std::vector<std::string>{"Other city", "Kazan", "Moscow", "Saint Petersburg",
                                                      "Yekaterinburg"}));
    // This is the zone of "Other city", the first entry: one above 3, the highest zone in the
    // table.
    EXPECT_EQ(answer.firstZone, 4);
    EXPECT_EQ(list->Settings->City(), "Saint Petersburg");
    EXPECT_EQ(list->Settings->CityZone, 2);
    // Passing true asks again although a city is stored. Cancelling returns false and keeps the
    // stored city.
    answer.Next(nullptr);
    EXPECT_FALSE(list->Settings->ChooseCity(list->Folders[app::pfTiles], true)); // cancelled
    EXPECT_EQ(list->Settings->City(), "Saint Petersburg");
}

TEST_F(ProjectsListTest, UntilPricedOffersAnUpdateFileForACityWithoutPrices) {
    WritePrices("price1\tprice2", "10\t20");
    InstallCities();
    platform::TScriptedAnswerer boxes;
    platform::SetMessageBoxAnswerer(&boxes);
    std::vector<std::string> journal;
    TFakeProject::Journal = &journal;
    {
        auto list = MakeList();
        auto* project = static_cast<TFakeProject*>(TBaseObject::New<TFakeProject>(nullptr));
        list->Add(project);
        CityAnswer answer;
        // Yekaterinburg (zone 3) has no prices: the file dialog is cancelled, the city asked again;
        // then a file is installed that has no prices either (the city is cleared, entry 464, and the
        // question comes again), then one that prices zone 3.
        answer.Next("Yekaterinburg");
        int installs = 0;
        // Runs inside each install, before the list asks for the city again, so it can prepare the
        // next answer. The third install prepares none, because zone 3 is priced by then and no
        // further question comes.
        project->OnInstall = [&] {
            ++installs;
            if (installs == 3) WritePrices("price1\tprice2\tprice3", "10\t20\t30");
            if (installs >= 2) list->Price->LoadFolder(list->Folders[app::pfTiles]);
            if (installs < 3) answer.Next("Yekaterinburg");
        };
        project->InstallAnswers = {false, true, true};
        list->ChooseCityUntilPriced(true);
        EXPECT_EQ(installs, 3);
        EXPECT_EQ(list->Settings->City(), "Yekaterinburg");
        EXPECT_EQ(list->Settings->CityZone, 3);
        // Three installs give one message: the first was cancelled, the second brought no prices
        // for the zone, and the third did.
        ASSERT_EQ(boxes.Questions().size(), 1u);
        EXPECT_EQ(boxes.Questions()[0].text, "There are no prices for your city in the specified file");
        EXPECT_EQ(boxes.Questions()[0].flags, 0x52040u);
        // A priced city stops at once.
        answer.Next("Moscow");
        list->ChooseCityUntilPriced(true);
        EXPECT_EQ(installs, 3);
        EXPECT_EQ(list->Settings->CityZone, 1);
    }
    TFakeProject::Journal = nullptr;
    platform::SetMessageBoxAnswerer(nullptr);
}

TEST_F(ProjectsListTest, OperationsOnEveryProject) {
    std::vector<std::string> journal;
    TFakeProject::Journal = &journal;
    {
        auto list = MakeList();
        EXPECT_EQ(list->NewProject(), nullptr); // no project class yet
        list->ProjectClass = &foundation::ClassOf<TFakeProject>();
        auto* first = dynamic_cast<TFakeProject*>(list->NewProject());
        auto* second = dynamic_cast<TFakeProject*>(list->NewProject());
        ASSERT_TRUE(first && second);
        // Both projects start with index 0; the second gets 1 so that the journal can tell them
        // apart.
        second->index = 1;
        EXPECT_EQ(list->FirstProject(), first);
        EXPECT_EQ(list->Count, 2);
        EXPECT_EQ(first->Owner, list.get());

        EXPECT_TRUE(list->MayCloseAll());
        first->MayCloseAnswer = false;
        // The list stops at the first refusal, so the journal gets a single "0:close?" for this
        // call, after the pair from the call before.
        EXPECT_FALSE(list->MayCloseAll()); // the second is not asked
        list->ShutDownControllers();
        list->RefreshDownloadMonitors();

        list->Settings->Units->SetLengthUnit(2);
        // Setting the same unit again changes nothing and must not refresh the projects, so each
        // count stays at 1.
        list->Settings->Units->SetLengthUnit(2);
        EXPECT_EQ(first->Refreshes, 1);
        EXPECT_EQ(second->Refreshes, 1);
        foundation::TCommandParamsPtr params = foundation::CreateCommandParams(foundation::cmRefresh);
        list->ExecuteCommand(foundation::cmRefresh, params.get());
        list->ExecuteCommand(foundation::cmGetProperties, params.get()); // not passed on
        EXPECT_EQ(first->Refreshes, 2);
        EXPECT_EQ(second->Refreshes, 2);
    }
    TFakeProject::Journal = nullptr;
    // The last two entries come from freeing the list at the end of the block above, which is why
    // the journal is compared after it. Each operation goes through the projects in the order they
    // were added.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"0:close?", "1:close?", "0:close?", "0:shut down", "1:shut down",
                                        "0:monitors", "1:monitors", "0:released", "1:released"}));
    foundation::TIniFile ini(Conf());
    EXPECT_EQ(ini.ReadString("Common", "Units", ""), "2");
}

} // namespace
