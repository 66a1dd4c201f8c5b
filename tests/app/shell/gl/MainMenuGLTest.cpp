// The main menu of the program's window on the real project under Xvfb, clicked with the mouse in
// the menu bar and through the toolbar's menu button: the option toggles and what they change,
// "Change city", "Install update...", "About...", "License agreement", and Help > "New functions"
// playing the tutorial video of the test data through Qt Multimedia.
#include "AppGLSupport.h"

#include "app/project/Project.h"
#include "app/project/ProjectSettings.h"
#include "app/project/ProjectWindow.h"
#include "app/project/Projects.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/windows/AboutWindows.h"
#include "app/shell/windows/Tutorials.h"

#include "catalogue/DBComposer.h"
#include "foundation/Cp1251.h"
#include "foundation/Streams.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Scene.h"
#include "services/UserActionsLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <map>

namespace {

using Conf = std::map<std::string, std::string>; // "Section/Key" -> value

Conf ReadConf(const std::filesystem::path& path) {
    Conf conf;
    std::ifstream in(path, std::ios::binary);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line.front() == '[') {
            section = line.substr(1, line.size() - 2);
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            conf[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return conf;
}

class MainMenuGL : public appgltest::MainFormGLTest {
protected:
    std::string startConf = "[Project]\nUpdateMode=1\n";

    void SetUp() override {
        MainFormGLTest::SetUp();
        if (Stopped()) return;
        PrepareFolder();
        ShowMainForm(startConf, 1000, 700);
    }
    virtual void PrepareFolder() {}

    // Waits for the menu to show, then clicks its item.
    void ClickIn(QMenu* menu, QAction* action) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000))
            << menu->objectName().toStdString() << ", the open pop-up: "
            << (QApplication::activePopupWidget()
                    ? QApplication::activePopupWidget()->objectName().toStdString()
                    : std::string("none"))
            << ", the active window: "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                             : std::string("none"));
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    // A press that opens the menu. On a loaded machine the window system may still be handing the
    // main window its activation when the press comes, and the pop-up that opened closes again at
    // once: the press is made again while the menu does not show.
    void OpenWith(QMenu* menu, const std::function<void()>& press) {
        for (int attempt = 0; attempt < 3 && !menu->isVisible(); ++attempt) {
            form->activateWindow();
            (void)QTest::qWaitForWindowActive(form.get(), 2000);
            press();
            QCoreApplication::processEvents();
            (void)QTest::qWaitFor([&] { return menu->isVisible(); }, 3000);
        }
    }
    // The menu bar's item, then the items of the path, each in the menu the one before opened.
    void ClickInBar(std::vector<QAction*> path) {
        QMenuBar* bar = form->menuBar();
        OpenWith(path.front()->menu(), [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(path.front()).center());
        });
        for (std::size_t i = 1; i < path.size(); ++i)
            ClickIn(path[i - 1]->menu(), path[i]);
    }
    // The toolbar's menu button, then the path from the main menu's first level.
    void ClickThroughButton(std::vector<QAction*> path) {
        auto* button = form->findChild<QWidget*>(QStringLiteral("Action10"));
        ASSERT_NE(button, nullptr);
        OpenWith(form->MainMenu1,
                 [&] { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); });
        ClickIn(form->MainMenu1, path.front());
        for (std::size_t i = 1; i < path.size(); ++i)
            ClickIn(path[i - 1]->menu(), path[i]);
    }
    // Runs what the next modal dialog should be checked for, then closes it.
    void OnNextModal(std::function<void(QDialog*)> check, bool* seen) {
        QTimer::singleShot(50, [this, check, seen] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                OnNextModal(check, seen);
                return;
            }
            *seen = true;
            check(dialog);
            dialog->reject();
        });
    }
    // The settings written at exit.
    Conf Exit() {
        form->ShutDownControllers();
        form->FreeProjectsList();
        return ReadConf(temp.path / "conf.ini");
    }
};

TEST_F(MainMenuGL, EveryToggleIsWrittenAtExit) {
    const Conf before = [&] {
        // What an exit without a click writes: the run's own defaults.
        return Conf{{"Common/RecoverEnabled", "1"},      {"Common/AntialiasEnabled", "1"},
                    {"Common/InvertMouseX", "0"},        {"Common/InvertMouse", "0"},
                    {"Common/InvertCameraX", "0"},       {"Common/InvertCameraY", "0"},
                    {"Common/DisableMirrors", "1"},      {"Common/Autohide", "1"},
                    {"Render/LightAttenuatorMin", "1.0"}};
    }();
    for (QAction* toggle :
         {form->miUpload, form->miAA, form->miMouseInvertX, form->miMouseInvert, form->miCameraInvertX,
          form->miCameraInvertY, form->miDisableMirrors, form->miAutohideEnabled, form->miHideSpecular})
        EXPECT_EQ(toggle->isChecked(), toggle != form->miMouseInvertX && toggle != form->miMouseInvert &&
                                           toggle != form->miCameraInvertX &&
                                           toggle != form->miCameraInvertY && toggle != form->miHideSpecular)
            << toggle->objectName().toStdString();
    // Half through the menu bar, half through the toolbar's button.
    ClickInBar({form->miEdit->menuAction(), form->miAdditional->menuAction(), form->miUpload});
    ClickThroughButton({form->miEdit->menuAction(), form->miAdditional->menuAction(), form->miAA});
    ClickInBar({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miMouseInvertX});
    ClickThroughButton({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miMouseInvert});
    ClickInBar({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miCameraInvertX});
    ClickThroughButton({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miCameraInvertY});
    ClickInBar({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miDisableMirrors});
    ClickThroughButton(
        {form->miEdit->menuAction(), form->miInterface->menuAction(), form->miAutohideEnabled});
    ClickInBar({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miHideSpecular});
    EXPECT_EQ(render::DisableMirrors, 0);
    EXPECT_FALSE(app::Autohide);

    const Conf after = Exit();
    Conf changed;
    for (const auto& [key, value] : before)
        if (after.count(key) && after.at(key) != value) changed[key] = after.at(key);
    EXPECT_EQ(changed, (Conf{{"Common/RecoverEnabled", "0"},
                             {"Common/AntialiasEnabled", "0"},
                             {"Common/InvertMouseX", "1"},
                             {"Common/InvertMouse", "1"},
                             {"Common/InvertCameraX", "1"},
                             {"Common/InvertCameraY", "1"},
                             {"Common/DisableMirrors", "0"},
                             {"Common/Autohide", "0"},
                             {"Render/LightAttenuatorMin", "0.0"}}));
    render::DisableMirrors = 1;
    app::Autohide = true;
}

TEST_F(MainMenuGL, AntialiasOffMakesTheDeviceAgainWithoutMultisampling) {
    auto* before = dynamic_cast<render::gl::TGLContext*>(project->Controller()->Context);
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->Config.NoMultisampling);
    ClickInBar({form->miEdit->menuAction(), form->miAdditional->menuAction(), form->miAA});
    auto* after = dynamic_cast<render::gl::TGLContext*>(project->Controller()->Context);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->Config.NoMultisampling);
    EXPECT_EQ(after->Samples, 0);
    EXPECT_FALSE(project->Controller()->Settings.AntialiasEnabled);
    // The view still draws.
    EXPECT_FALSE(Frame().isNull());
    ClickThroughButton({form->miEdit->menuAction(), form->miAdditional->menuAction(), form->miAA});
    after = dynamic_cast<render::gl::TGLContext*>(project->Controller()->Context);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->Config.NoMultisampling);
}

class SpecularMenuGL : public MainMenuGL {
protected:
    void PrepareFolder() override {
        startConf += "[Render]\nLightAttenuatorMin=0.5\nLightAttenuatorFactor=0.25\n";
    }
};

TEST_F(SpecularMenuGL, HalfShowsCheckedAndTheTogglesStoreOneAndZero) {
    EXPECT_TRUE(form->miHideSpecular->isChecked());
    ClickInBar({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miHideSpecular});
    EXPECT_FALSE(form->miHideSpecular->isChecked());
    EXPECT_EQ(form->ProjectsList->Settings->LightAttenuatorMin, 1.0f);
    EXPECT_EQ(project->SceneObj->LightAttenuator.x, 1.0f);
    EXPECT_EQ(project->SceneObj->LightAttenuator.z, 0.25f) << "the other values copied as they are";
    ClickThroughButton({form->miEdit->menuAction(), form->miInterface->menuAction(), form->miHideSpecular});
    EXPECT_TRUE(form->miHideSpecular->isChecked());
    EXPECT_EQ(form->ProjectsList->Settings->LightAttenuatorMin, 0.0f);
    EXPECT_EQ(project->SceneObj->LightAttenuator.x, 0.0f);
    EXPECT_EQ(Exit().at("Render/LightAttenuatorMin"), "0.0");
}

class CityMenuGL : public MainMenuGL {
protected:
    void PrepareFolder() override {
        startConf += "[Common]\nCity=Kazan\n";
        foundation::TMemoryStream stream;
        catalogue::ComposeDatabase(
            stream,
            catalogue::ParseDBTable("content\t21\ncompression\t0\nname\tCities\ncolumns\tcity0\tcity1\tzone\n"
                                    "record\tc1\tМосква\tMoscow\t1\nrecord\tc4\tКазань\tKazan\t2\n"));
        auto* file = foundation::VirtualFS()->AddFile<foundation::TMemoryFile>("Cities");
        file->GetStream()->Assign(stream.Bytes());
    }
    void TearDown() override {
        MainMenuGL::TearDown();
        foundation::FreeVirtualFS();
    }
};

TEST_F(CityMenuGL, ChangeCityAsksEvenWithACityStored) {
    bool seen = false;
    QString title;
    OnNextModal([&](QDialog* dialog) { title = dialog->windowTitle(); }, &seen);
    ClickInBar({form->miEdit->menuAction(), form->miChangeCity});
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000));
    EXPECT_EQ(title, "Dolvane");
    EXPECT_EQ(form->ProjectsList->Settings->City(), "Kazan") << "cancelled: the city stays";
}

// File > "Install update..." reaches the view window (message 1144), whose update services ask
// for the update file in the program folder; Edit > "Update progress" is hidden while nothing
// downloads.
TEST_F(MainMenuGL, InstallUpdateAsksForTheUpdateFile) {
    bool seen = false;
    QString title;
    OnNextModal([&](QDialog* dialog) { title = dialog->windowTitle(); }, &seen);
    ClickInBar({form->miFile->menuAction(), form->miInstallUpdate});
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000));
    EXPECT_EQ(title.toStdString(), foundation::UIText(347));
    EXPECT_FALSE(form->miUpdateIndicator->isVisible());
}

TEST_F(MainMenuGL, AboutAndTheLicenceOpenTheirWindows) {
    bool seen = false;
    QString id;
    OnNextModal(
        [&](QDialog* dialog) {
            ASSERT_NE(dynamic_cast<app::TAboutDialog*>(dialog), nullptr);
            id = static_cast<app::TAboutDialog*>(dialog)->IDLabel->text();
        },
        &seen);
    QMenuBar* bar = form->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form->miAbout).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000));
    EXPECT_TRUE(
        id.startsWith(QString::fromUtf8(foundation::UIText(foundation::uitext::UniqueID).data()) + " "))
        << id.toStdString();

    seen = false;
    QString text;
    OnNextModal(
        [&](QDialog* dialog) {
            ASSERT_EQ(dialog, static_cast<QDialog*>(form->LicenseWindow));
            text = dialog->windowTitle();
        },
        &seen);
    ClickThroughButton({form->miHelp->menuAction(), form->miLicense});
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000));
    EXPECT_EQ(text.toStdString(), foundation::UIText(foundation::uitext::LicenseAgreementText));
}

// The tutorial window with the test data's video and chapters in the program's "Tutorials/".
class TutorialsGL : public MainMenuGL {
protected:
    void PrepareFolder() override {
        startConf += "[Common]\nLanguage=1\n";
        const std::filesystem::path data = std::filesystem::path(VALTIRO_TEST_DATA) / "tutorials";
        std::filesystem::create_directories(temp.path / "Tutorials");
        for (const char* name : {"NewFunctions.wmv", "NewFunctions.txt"})
            std::filesystem::copy_file(data / name, temp.path / "Tutorials" / name);
    }
    app::TTutorials* OpenTutorials() {
        ClickInBar({form->miHelp->menuAction(), form->miNewFunc});
        return form->TutorialsWindow;
    }
};

TEST_F(TutorialsGL, NewFunctionsPlaysTheVideoAndClosingPausesIt) {
    app::TTutorials* window = OpenTutorials();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Tutorials");
    EXPECT_EQ(window->size(), QSize(1224, 768));
    EXPECT_EQ(window->Chapters->count(), 3);
    EXPECT_EQ(window->Chapters->item(1)->text(), "Окна; меню");
    EXPECT_EQ(window->Chapters->item(2)->text(), "Конец    видео");
    // The first frame reaches the video sink; the window starts paused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Player->SourceSize().isEmpty(); }, 20000))
        << window->Player->LastError() << " status " << window->Player->Player()->mediaStatus() << " state "
        << window->Player->Player()->playbackState();
    EXPECT_EQ(window->Player->SourceSize(), QSize(160, 120));
    EXPECT_EQ(window->Player->geometry(), QRect(200, 0, 160, 120));
    EXPECT_FALSE(window->Player->Playing());
    EXPECT_TRUE(window->Chapters->PauseLabel->isVisible());
    EXPECT_TRUE(window->Player->LastError().empty()) << window->Player->LastError();

    // On the screen the pause label is drawn over the picture: the pixels of its text colour where
    // it lies over the player are there with the label and gone without it.
    {
        QLabel* label = window->Chapters->PauseLabel;
        const QRect over = label->geometry() & window->Player->geometry();
        ASSERT_FALSE(over.isEmpty());
        const QRgb ink = label->palette().color(QPalette::WindowText).rgb() & 0xFFFFFFu;
        auto inkOnScreen = [&] {
            QTest::qWait(100);
            const QImage shot =
                window->screen()
                    ->grabWindow(window->winId(), over.x(), over.y(), over.width(), over.height())
                    .toImage();
            int count = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    count += (shot.pixel(x, y) & 0xFFFFFFu) == ink;
            return count;
        };
        const int withLabel = inkOnScreen();
        label->hide();
        const int without = inkOnScreen();
        label->show();
        EXPECT_GT(withLabel, without + 50) << "with the label " << withLabel << ", without " << without;
    }

    // A click on the pause label plays; the list follows the playback.
    QTest::mouseClick(window->Chapters->PauseLabel, Qt::LeftButton);
    EXPECT_TRUE(window->Player->Playing());
    EXPECT_FALSE(window->Chapters->PauseLabel->isVisible());
    // The UI thread busy for a while as it plays (a long redraw on a loaded machine): the video
    // goes on afterwards; the stream is not given up.
    QThread::msleep(700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player->Position() > 0.6; }, 20000))
        << window->Player->LastError() << " " << window->Player->Position() << " status "
        << window->Player->Player()->mediaStatus() << " state " << window->Player->Player()->playbackState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Chapters->currentRow() >= 1; }, 5000));

    // Closing pauses and hides; the next "New functions" shows the same window at the same place.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Player->Playing());
    QTest::qWait(200);
    const double at = window->Player->Position();
    EXPECT_EQ(OpenTutorials(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Player->Playing());
    EXPECT_TRUE(window->Chapters->PauseLabel->isVisible());
    EXPECT_DOUBLE_EQ(window->Player->Position(), at);

    // A chapter chosen in the list: the video goes there, paused.
    const QRect first = window->Chapters->visualItemRect(window->Chapters->item(0));
    QTest::mouseClick(window->Chapters->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player->Position() < 0.2; }, 10000));
    EXPECT_FALSE(window->Player->Playing());
}

TEST_F(TutorialsGL, WithoutTheVideoTheWindowOpensAndTheToggleDoesNothing) {
    std::filesystem::remove(temp.path / "Tutorials" / "NewFunctions.wmv");
    services::StartUserActionsLog(temp.path / "Log", "key");
    app::TTutorials* window = OpenTutorials();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const std::string error = "файл не найден: " + (temp.path / "Tutorials" / "NewFunctions.wmv").string();
    EXPECT_EQ(window->Player->LastError(), error);
    services::UserActionsLog()->Flush();
    const std::string log = foundation::Cp1251ToUtf8(ReadWholeFile(services::UserActionsLog()->FileName()));
    services::StopUserActionsLog();
    EXPECT_NE(log.find(error), std::string::npos) << log;
    EXPECT_EQ(window->Chapters->count(), 3);
    QTest::mouseClick(window->Player, Qt::LeftButton);
    EXPECT_FALSE(window->Player->Playing());
    EXPECT_FALSE(window->Chapters->Timer->isActive());
    // The window says in the video's place that the video is missing, and where it was looked for.
    QLabel* notice = window->Player->Notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(),
              "The video is not found:\n" + (temp.path / "Tutorials" / "NewFunctions.wmv").string());
    EXPECT_TRUE(window->Player->rect().contains(notice->geometry()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage shot = window->grab(window->Player->geometry()).toImage();
    int light = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            light += qGray(shot.pixel(x, y)) > 128;
    EXPECT_GT(light, 100) << "the notice's letters on the black";
}

// The window opens beside the main window, clear of its menu and tool bar, with a close button of
// its own; Escape closes it like the button (paused and hidden, kept).
TEST_F(TutorialsGL, TheWindowOpensClearOfTheMenuAndEscapeOrItsButtonClosesIt) {
    app::TTutorials* window = OpenTutorials();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect frame = window->frameGeometry();
    const QRect work = window->screen()->availableGeometry();
    EXPECT_TRUE(work.contains(frame));
    const QWidget* toolbar = form->findChild<QWidget*>(QStringLiteral("TProjectMenu"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_GE(frame.top(), toolbar->mapToGlobal(QPoint(0, toolbar->height())).y())
        << "clear of the main window's menu and toolbar";
    auto* close = window->findChild<QToolButton*>(QStringLiteral("ToolWindowClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    close->click();
    EXPECT_FALSE(window->isVisible());
    // The keyboard goes back to the main window first (its activation is on its way from the X
    // server: opened again before it lands, the window's own activation would be overtaken).
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isActiveWindow(); }));
    EXPECT_EQ(OpenTutorials(), window);
    EXPECT_EQ(window->frameGeometry().topLeft(), frame.topLeft());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window->Chapters, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Player->Playing());
}

// The window takes the keyboard when it opens; closed by its button or by Escape it hands the
// keyboard back to the main window (without a window manager nobody else does: the main window
// stayed inactive, and its catalogues took no drag until a press had activated it).
TEST_F(TutorialsGL, ClosingTheWindowGivesTheKeyboardBackToTheMainWindow) {
    struct Case {
        const char* Name;
        std::function<void(app::TTutorials*)> Close;
    };
    const Case cases[] = {
        {"its button",
         [](app::TTutorials* window) {
             window->findChild<QToolButton*>(QStringLiteral("ToolWindowClose"))->click();
         }},
        {"Escape", [](app::TTutorials* window) { QTest::keyClick(window->Chapters, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        app::TTutorials* window = OpenTutorials();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 20000))
            << "the opened window takes the keyboard";
        c.Close(window);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->isActiveWindow(); }, 20000))
            << "the main window is active again";
    }
}

TEST_F(TutorialsGL, DuringATutorialDownloadTheBoxSaysHowLongItTakes) {
    project->TutorialsDownloading = true;
    project->TutorialsDownloadStatus = [] { return std::string("00:42"); };
    const std::size_t asked = answers.Questions().size();
    ClickInBar({form->miHelp->menuAction(), form->miNewFunc});
    ASSERT_EQ(answers.Questions().size(), asked + 1);
    EXPECT_EQ(answers.Questions().back().text,
              "Downloading is in progress. The tutorials are temporarily unavailable\nRemaining 00:42");
    EXPECT_EQ(answers.Questions().back().caption, "ValtiroWeb");
    EXPECT_EQ(form->TutorialsWindow, nullptr);
}

} // namespace
