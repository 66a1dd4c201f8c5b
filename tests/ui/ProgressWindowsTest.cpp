// The progress windows: the stage window of long operations, the windows of the downloads (a real
// fetch from the test server on 127.0.0.1 through the services' progress interface), the monitor
// beside the main window, and the tooltips of every top-level window.
#include "ui/ProgressWindows.h"

#include "common/TestServer.h"
#include "foundation/TempFolder.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "services/Downloads.h"
#include "services/Registration.h"
#include "ui/ForegroundPatch.h"
#include "ui/GraphicButtons.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using namespace ui;
namespace fs = std::filesystem;

namespace {

// Exercises the windows that report long work, and the tooltip patch, by making real widgets and
// reading back their texts, geometry and bar values. The stage and download windows are driven by
// the calls of the services' progress interfaces. In the fetch test a local server feeds a file
// source, and a recording subclass copies what its window displayed into a struct that outlives
// it. The monitor tests share a fixture whose average is polled through a function, so a test
// changes the number and waits for a tick. The UI language, the message box answerer and the
// window factories are shared state, so tests that set them undo it before they end.
QString Q(std::string_view text) {
    // The size is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The centre of the screen's work area, where the windows stand.
QPoint ScreenCentre() {
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

// The UI texts of a language while it lives.
struct TInLanguage {
    // Read by the member initializer, before the constructor's body changes the language; the
    // destructor would otherwise restore the new one.
    int Saved = foundation::LanguageIndex();
    explicit TInLanguage(int language) { foundation::SetLanguageIndex(language); }
    ~TInLanguage() { foundation::SetLanguageIndex(Saved); }
    // A copy would restore the saved language a second time, at the end of its own life.
    TInLanguage(const TInLanguage&) = delete;
    TInLanguage& operator=(const TInLanguage&) = delete;
};

// Allows two pixels in all, horizontal plus vertical, because the centre of an even-sized
// rectangle falls between pixels and is rounded.
void ExpectCentred(const QWidget& window) {
    const QPoint centre = window.geometry().center();
    EXPECT_LE((centre - ScreenCentre()).manhattanLength(), 2) << window.metaObject()->className();
}

// Exact halves tell this rounding from the usual one: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and
// gives 38, 1/200 is 0.5 and gives 0. A maximum of 0 must give 0% instead of a division by zero.
TEST(PercentText, RoundsHalvesToTheEvenNeighbour) {
    struct Case {
        int position, maximum;
        const char* text;
    } cases[] = {
        {1, 8, "12%"}, {3, 8, "38%"},  {5, 8, "62%"}, {1, 200, "0%"}, {3, 200, "2%"},
        {0, 4, "0%"},  {4, 4, "100%"}, {1, 3, "33%"}, {2, 3, "67%"},  {5, 0, "0%"}, // no maximum: no share
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentText(c.position, c.maximum), c.text) << c.position << "/" << c.maximum;
}

// Four steps fill a maximum of 4. The fifth finds the bar full, so the maximum becomes 8 and the
// share falls back to 5/8, which is 62.5 and rounds to the even 62.
TEST(StageWindow, StepsDoubleTheMaximumOnceItIsReached) {
    TLP window;
    services::IStageProgress& progress = window;
    progress.StartStage("Removing the margins", 4, false);
    QStringList shown;
    for (int i = 0; i < 5; ++i) {
        progress.Step();
        shown << window.PercentLabel()->text();
    }
    EXPECT_EQ(shown, (QStringList{"25%", "50%", "75%", "100%", "62%"}));
    EXPECT_EQ(window.Bar()->maximum(), 8);
    EXPECT_EQ(window.Bar()->value(), 5);

    // A stage of maximum 0 keeps the last maximum; a text given with a position replaces the stage's.
    progress.StartStage("Saving the file", 0, false);
    EXPECT_EQ(window.Bar()->maximum(), 8);
    EXPECT_EQ(window.Bar()->value(), 0);
    EXPECT_EQ(window.PercentLabel()->text(), "0%");
    // The maximum is still the 8 left by the first stage, so position 1 is 12.5 percent and shows
    // as 12%. No text is passed, and the stage's own text stays.
    progress.SetProgress(1);
    EXPECT_EQ(window.PercentLabel()->text(), "12%");
    EXPECT_EQ(window.StageLabel()->text(), "Saving the file");
    const std::string text = "Сохранение файла";
    // The text travels as UTF-8 in a std::string and by pointer; leaving the pointer out is what
    // keeps the current text.
    progress.SetProgress(8, &text);
    EXPECT_EQ(window.StageLabel()->text(), Q(text));
    EXPECT_EQ(window.PercentLabel()->text(), "100%");
    progress.Close();
    EXPECT_FALSE(window.isVisible());
}

// The rows are stacked without gaps: text, bar, percentage and, if asked for, the button. Each
// expected position is computed from the row above, so the test holds for other font heights.
TEST(StageWindow, LayoutAndTheCancelButton) {
    const TInLanguage inLanguage(1);
    TLP window;
    window.StartStage("A stage text far longer than the three hundred pixels of the window can ever show", 10,
                      false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.width(), 300); // whatever the text's length
    ExpectCentred(window);
    // Measured from the window's own font, because the row height depends on the fonts of the
    // machine.
    const int textHeight = QFontMetrics(window.font()).height() + 5;
    EXPECT_EQ(window.StageLabel()->geometry(), QRect(0, 0, 300, textHeight));
    EXPECT_EQ(window.Bar()->geometry().topLeft(), QPoint(0, textHeight));
    EXPECT_EQ(window.PercentLabel()->y(), window.Bar()->geometry().bottom() + 1);
    EXPECT_EQ(window.font().family(), "Tahoma");
    EXPECT_FALSE(window.CancelButton()->isVisible());
    EXPECT_FALSE(window.Cancelled());

    window.StartStage("With a way out", 10, true);
    TGraphicButton* cancel = window.CancelButton();
    ASSERT_TRUE(cancel->isVisible());
    // The button is 50 wide in a window of 300, so it is centred at (300 - 50) / 2 = 125.
    EXPECT_EQ(cancel->geometry(), QRect(125, window.PercentLabel()->geometry().bottom() + 1, 50, 22));
    EXPECT_EQ(cancel->Caption(), "Cancel");
    // The window has grown to end right below the button, which the first stage did not show.
    EXPECT_EQ(window.height(), cancel->geometry().bottom() + 1);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    EXPECT_TRUE(window.Cancelled());
    // A cancel belongs to the whole operation, so starting another stage on the same window must
    // not lose it.
    window.StartStage("Next", 10, false); // never reset
    EXPECT_TRUE(window.Cancelled());
}

// With the cancel button the window lets a click arrive while the operation runs.
TEST(StageWindow, AClickArrivesWhileTheOperationRuns) {
    TLP window;
    window.StartStage("Working", 1000, true);
    TGraphicButton* cancel = window.CancelButton();
    // The click comes from a timer, so it can only be delivered if SetProgress itself lets events
    // through; the loop below never returns to an event loop.
    QTimer::singleShot(50, cancel,
                       [cancel] { QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center()); });
    int position = 0;
    QElapsedTimer clock;
    clock.start();
    // The ten seconds keep a window that handles no events from hanging the test. The remainder
    // keeps the position at 0 to 999, below the maximum of 1000.
    while (!window.Cancelled() && clock.elapsed() < 10000)
        window.SetProgress(++position % 1000);
    EXPECT_TRUE(window.Cancelled());
}

TEST(DownloadWindows, TheProgressWindowAndItsBars) {
    const TInLanguage inLanguage(0);
    TDoubleDownloadProgress window;
    // Calls go through the interface and results are read from the widget, so the test also covers
    // the overrides a fetch relies on.
    services::IDownloadProgress& progress = window;
    progress.ShowInFront();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Индикатор загрузки");
    EXPECT_EQ(window.CancelButton()->text(), "Отмена");
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.width(), 300);
    // The height is tied to the second bar's own height, which depends on the widget style.
    EXPECT_EQ(window.height(), 100 + window.OverallBar()->height() + 4);
    ExpectCentred(window);
    // Top to bottom: the text, the file's bar, the whole fetch's bar, the button.
    EXPECT_LT(window.Label()->geometry().bottom(), window.Bar()->y());
    EXPECT_LT(window.Bar()->geometry().bottom(), window.OverallBar()->y());
    EXPECT_LT(window.OverallBar()->geometry().bottom(), window.CancelButton()->y());
    EXPECT_LE(window.CancelButton()->geometry().bottom(), window.height());

    progress.SetProgress("Downloading file a.jpg", 0.4567);
    EXPECT_EQ(window.Bar()->maximum(), 1000);
    // Fractions are shown in thousandths: 0.4567 is 456.7 and rounds to 457.
    EXPECT_EQ(window.Bar()->value(), 457);
    EXPECT_EQ(window.Label()->text(), "Downloading file a.jpg");
    progress.SetOverallProgress(0.5);
    EXPECT_EQ(window.OverallBar()->value(), 500);
    // WorkBegin switches the same bar from thousandths to the expected amount and restarts it at
    // 0; Work then sets the position in that unit.
    progress.WorkBegin(5000);
    EXPECT_EQ(window.Bar()->maximum(), 5000);
    EXPECT_EQ(window.Bar()->value(), 0);
    progress.Work(1200);
    EXPECT_EQ(window.Bar()->value(), 1200);
    progress.WorkBegin(-1); // no length given: the bar stays a bar
    progress.Work(777);
    EXPECT_EQ(window.Bar()->value(), 777);

    EXPECT_FALSE(progress.Cancelled());
    // The click only has to set a state: the fetch learns of it by asking Cancelled() through the
    // interface.
    QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(progress.Cancelled());
}

// What a fetch showed on the window it made, kept beyond the window's life.
struct TShown {
    bool InFront = false;
    QStringList Texts;
    std::vector<std::int64_t> Expected;
    // The bars are copied only when the window is destroyed. A value of -1 left here means that
    // this never happened, which a 0 could not tell from an empty bar.
    int FileBar = -1, FileBarMaximum = -1, OverallBar = -1;
    bool Freed = false;
};

// Each override runs the real window's method first and then records, so the window behaves as it
// does in use. What is recorded is mostly read back from the widgets, not from the arguments.
class TRecordedProgress : public TDoubleDownloadProgress {
public:
    explicit TRecordedProgress(TShown& shown) : shown_(shown) {}
    // A derived destructor's body runs before the base is destroyed, so the bars still exist here
    // and hold their last values.
    ~TRecordedProgress() override {
        shown_.FileBar = Bar()->value();
        shown_.FileBarMaximum = Bar()->maximum();
        shown_.OverallBar = OverallBar()->value();
        shown_.Freed = true;
    }
    void ShowInFront() override {
        TDoubleDownloadProgress::ShowInFront();
        shown_.InFront = isVisible();
    }
    void SetProgress(const std::string& text, double fraction) override {
        TDoubleDownloadProgress::SetProgress(text, fraction);
        // Takes the label's text, which shows that the text reached the screen and not merely the
        // call.
        shown_.Texts << Label()->text();
    }
    void WorkBegin(std::int64_t expected) override {
        TDoubleDownloadProgress::WorkBegin(expected);
        shown_.Expected.push_back(expected);
    }

private:
    // Refers to the caller's struct, which must outlive the window because the destructor still
    // writes to it.
    TShown& shown_;
};

TEST(DownloadWindows, AFetchIntoTheInstalledFolderShowsItsFilesOnItsOwnWindow) {
    services::RegisterServicesClasses();
    TempFolder temp;
    const fs::path program = temp.path / "program", served = temp.path / "served";
    fs::create_directories(program);
    fs::create_directories(served);
    // The two lengths differ, so a mix-up of the files would show in the expected amounts and in
    // the bar's maximum.
    const std::string first(3000, 'a'), second(7000, 'b');
    { std::ofstream(served / "a.jpg", std::ios::binary) << first; }
    { std::ofstream(served / "b.jpg", std::ios::binary) << second; }
    // The streams were closed at the end of their blocks, so the server finds complete files. The
    // listing gives each file a path and a size, and the sizes must match the contents: 3000 and
    // 7000.
    testserver::TTestServer server(temp.path / "record",
                                   {"/scandir.php=>lib/a.jpg;3000;1700000000\nlib/b.jpg;7000;1700000000",
                                    "/lib/a.jpg=>file:" + (served / "a.jpg").string(),
                                    "/lib/b.jpg=>file:" + (served / "b.jpg").string()});
    ASSERT_GT(server.Port(), 0);
    const TInLanguage inLanguage(1);
    foundation::TOwned<services::TRemoteFS> source(
        foundation::TBaseObject::New<services::TRemoteFS>(nullptr));
    source->SetLocalRoot(program.string());
    source->ServerURL = server.Address();
    source->SetListingScript("scandir.php");
    // The factory below captures this by reference, and the window it makes keeps that reference.
    TShown shown;
    const bool offered = source->DownloadChanged(
        true, nullptr, {}, [&shown] { return std::make_unique<TRecordedProgress>(shown); });
    EXPECT_TRUE(offered);
    EXPECT_EQ(testserver::ReadBytes(program / "lib" / "a.jpg"), first);
    EXPECT_EQ(testserver::ReadBytes(program / "lib" / "b.jpg"), second);
    EXPECT_TRUE(shown.InFront);
    EXPECT_EQ(shown.Texts, (QStringList{"Downloading file a.jpg", "Downloading file b.jpg"}));
    EXPECT_EQ(shown.Expected, (std::vector<std::int64_t>{3000, 7000}));
    // The file's bar starts over with each file, so at the end it holds the second one: 7000 of
    // 7000. The overall bar counts the whole fetch in thousandths and ends at 1000.
    EXPECT_EQ(shown.FileBarMaximum, 7000);
    EXPECT_EQ(shown.FileBar, 7000);
    EXPECT_EQ(shown.OverallBar, 1000);
    EXPECT_TRUE(shown.Freed); // the fetch's own window goes with it
}

// Gives each test a visible main window and a monitor that reads the average through a function.
// Assigning to the average is enough: the monitor picks it up when it is shown or at its next
// tick.
class Monitor : public ::testing::Test {
protected:
    QWidget main;
    double average = 0;
    TDownloadMonitor* monitor = nullptr;
    // Declared last and so destroyed first: the monitor goes while the main window and the average
    // it reads still exist.
    std::unique_ptr<TDownloadMonitor> owned;

    void SetUp() override {
        // An unusual font and size, so that the monitor having the same font cannot be a
        // coincidence of defaults.
        QFont font("DejaVu Sans");
        font.setPointSize(13);
        main.setFont(font);
        main.setGeometry(100, 120, 900, 600);
        main.show();
        // The monitor is placed by the main window's frame, so the window must be on the screen
        // before a position is checked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        owned = std::make_unique<TDownloadMonitor>([this] { return average; }, &main);
        monitor = owned.get();
    }
};

TEST_F(Monitor, StandsBesideTheMainWindowAndShowsTheMeanProgress) {
    const TInLanguage inLanguage(1);
    // The fixture's monitor was made before the language was set, so the title is checked on a
    // second one made after it.
    TDownloadMonitor made([this] { return average; }, &main);
    EXPECT_EQ(made.windowTitle(), "Updating");
    EXPECT_EQ(monitor->font(), main.font());
    EXPECT_EQ(monitor->size(), monitor->Bar()->size()); // the bar fills it
    EXPECT_TRUE(monitor->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(monitor->windowFlags() & Qt::WindowStaysOnTopHint);

    average = 0.426;
    monitor->ShowMonitor();
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(monitor->TimerActive());
    const QRect frame = main.frameGeometry();
    // The monitor's right edge stands 150 pixels left of the frame's right edge, and its top 8
    // below the frame's top. With a frame at x 100, y 120 and 900 wide, a monitor 200 wide would
    // stand at 650, 128.
    EXPECT_EQ(monitor->pos(), QPoint(frame.x() + frame.width() - (150 + monitor->width()), frame.y() + 8));
    EXPECT_EQ(monitor->Bar()->Text(), "43 %");
    EXPECT_EQ(monitor->Bar()->value(), 43);

    // The timer follows the threads, and stops with the window above 99.
    struct Step {
        double average;
        const char* text;
        bool shown;
    } steps[] = {{0.5, "50 %", true}, {0.994, "99 %", true}, {0.996, "100 %", false}};
    // 0.994 rounds to 99 and keeps the window open; 0.996 rounds to 100, which hides it and stops
    // its timer. The last text is still set before it goes.
    for (const Step& step : steps) {
        average = step.average;
        // Long enough for the timer to tick at least once and read the new average.
        QTest::qWait(300);
        EXPECT_EQ(monitor->Bar()->Text(), step.text);
        EXPECT_EQ(monitor->isVisible(), step.shown) << step.text;
        EXPECT_EQ(monitor->TimerActive(), step.shown) << step.text;
    }

    // The main window moved: the monitor follows when told.
    main.move(300, 200);
    QTest::qWait(50);
    // The monitor was hidden by the last step and its timer is stopped, so only this call can have
    // moved it.
    monitor->Replace();
    const QRect moved = main.frameGeometry();
    EXPECT_EQ(monitor->pos(), QPoint(moved.x() + moved.width() - (150 + monitor->width()), moved.y() + 8));
}

TEST_F(Monitor, ClosedByTheUserItTellsWhereItShowsAgain) {
    // Declared before the scope that installs it, so it is destroyed after that scope has ended.
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    const TInLanguage inLanguage(1);
    average = 0.2;
    monitor->ShowMonitor();
    // Unlike the end of the work, a close by the user also shows one message, which the scripted
    // answerer takes and records instead of a box waiting for a click.
    monitor->CloseByUser();
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_FALSE(monitor->TimerActive());
    const auto asked = answers.Questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, std::string(foundation::UIText(383, 1)));
    EXPECT_EQ(asked[0].caption, "Valtiro web");
    EXPECT_EQ(asked[0].flags, 64u);

    // Shown again: placed anew, with its timer.
    main.move(150, 160);
    QTest::qWait(50);
    monitor->ShowMonitor();
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(monitor->TimerActive());
    EXPECT_EQ(monitor->pos().y(), main.frameGeometry().y() + 8);
}

// The popup menu's one item closes the monitor.
TEST_F(Monitor, ThePopupMenuClosesIt) {
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scoped(answers);
    monitor->ShowMonitor();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
    QStringList items;
    // Armed before the event is sent, because sendEvent returns only after the menu has closed;
    // the timer fires while the menu is open.
    QTimer::singleShot(100, [&items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without a menu the list stays empty, and the comparison below reports it.
        if (!menu) return;
        for (QAction* action : menu->actions())
            items << action->text();
        menu->setActiveAction(menu->actions().value(0));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), monitor->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(monitor, &event);
    EXPECT_EQ(items, QStringList{Q(foundation::UIText(385))});
    EXPECT_FALSE(monitor->isVisible());
    // One message was shown, so the menu item closes the monitor the way CloseByUser does.
    EXPECT_EQ(answers.Questions().size(), 1u);
}

// The windows the services make are these.
TEST(DownloadWindows, InstalledAsTheServicesWindows) {
    QWidget main;
    InstallDownloadWindows(&main);
    auto progress = services::MakeDownloadProgress();
    EXPECT_NE(dynamic_cast<TDoubleDownloadProgress*>(progress.get()), nullptr);
    auto monitor = services::MakeDownloadMonitor([] { return 0.25; });
    auto* shown = dynamic_cast<TDownloadMonitor*>(monitor.get());
    ASSERT_NE(shown, nullptr);
    // Called by hand, so the text is there without waiting for the timer.
    shown->Tick();
    EXPECT_EQ(shown->Bar()->Text(), "25 %");
    // The factories were installed for a main window that dies with this test; emptied, they
    // cannot hand windows made for it to later tests.
    services::SetDownloadProgressFactory({});
    services::SetDownloadMonitorFactory({});
}

TEST(ForegroundPatch, EveryTopLevelWindowShowsItsTooltipsWhateverIsActive) {
    PatchForegroundTest();
    PatchForegroundTest(); // once is enough
    QWidget plain;
    QDialog dialog;
    QMenu menu;
    menu.addAction("Item");
    TLP stage;
    QWidget parent;
    // Owned by its parent at first. Once it is detached below nobody owns it, which is why the
    // test deletes it.
    auto* child = new QWidget(&parent);
    for (QWidget* window : {&plain, static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&menu), &parent}) {
        window->show();
        EXPECT_TRUE(window->testAttribute(Qt::WA_AlwaysShowToolTips)) << window->metaObject()->className();
    }
    // This window is shown by StartStage and not by a direct show(), and must get the attribute
    // all the same.
    stage.StartStage("Stage", 3, false);
    EXPECT_TRUE(stage.testAttribute(Qt::WA_AlwaysShowToolTips));
    EXPECT_FALSE(child->testAttribute(Qt::WA_AlwaysShowToolTips)); // a window's part takes its window's
    // A widget that becomes a window of its own.
    child->setParent(nullptr);
    // Detaching alone leaves the widget hidden; the attribute is expected once it is shown as a
    // window.
    child->show();
    EXPECT_TRUE(child->testAttribute(Qt::WA_AlwaysShowToolTips));
    delete child;
}

} // namespace
