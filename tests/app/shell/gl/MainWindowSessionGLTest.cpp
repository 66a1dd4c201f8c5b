// The program's main window with its real project on the OpenGL back end under Xvfb (llvmpipe), as
// a user meets it: the usage log of a session through the room builder and the tiling module names
// every window apart, and every caption the two modules' panels show stands whole inside its
// parent, in Russian and in English.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/rooms/RoomBuilder.h"
#include "app/shell/ProcessorWindow.h"

#include "foundation/Commands.h"
#include "foundation/UIText.h"
#include "services/UserActionsLog.h"
#include "ui/GraphicButtons.h"
#include "ui/LogHooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

namespace {

class MainWindowSessionGL : public appgltest::MainFormGLTest {
protected:
    void TearDown() override {
        MainFormGLTest::TearDown();
        ui::RemoveLogHooks();
        services::StopUserActionsLog();
    }

    // The main window in the language given (0 Russian, 1 English), on the room builder.
    void Show(int language) {
        ShowMainForm("[Common]\nLanguage=" + std::to_string(language) + "\n[Project]\nUpdateMode=1\n", 1200,
                     960);
        appgltest::Settle();
    }

    // The program ended and started again on the same program folder (its conf.ini kept).
    void Restart() {
        form->ShutDownControllers();
        form->FreeProjectsList();
        form.reset();
        project = nullptr;
        appgltest::FreeGLRenderEngine();
        appgltest::StartGLRenderEngine();
        form = std::make_unique<app::TValtiroWebMainForm>();
        form->resize(1200, 960);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QCoreApplication::processEvents();
        project = dynamic_cast<app::TProject*>(form->Project);
        ASSERT_NE(project, nullptr);
    }
    // How often the software-emulation notice was given.
    int SoftwareNotices() const {
        int notices = 0;
        for (const auto& question : answers.Questions())
            notices += question.text == std::string(foundation::UIText(368));
        return notices;
    }

    // A click on the view: the log writes the layout that changed before the click's messages.
    void ClickTheView() {
        QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        appgltest::Settle();
    }
};

// Every visible label and captioned button of the window whose caption does not stand whole
// inside it, or which does not stand inside its parent: its log name and what is wrong.
std::vector<std::string> CutCaptions(QWidget& window) {
    std::vector<std::string> cut;
    auto inParent = [](QWidget* widget) {
        return QRect(QPoint(0, 0), widget->parentWidget()->size()).contains(widget->geometry());
    };
    auto report = [&cut](QWidget* widget, const QString& text, const char* what) {
        cut.push_back(ui::WindowLogName(widget) + " \"" + text.toStdString() + "\": " + what);
    };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const QRect room = label->contentsRect();
        // Measured from the top: a centred line in a tall rectangle would straddle a pixel.
        const int flags = static_cast<int>(label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
                          (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label->fontMetrics().boundingRect(
            QRect(room.topLeft(), QSize(room.width(), 10000)), flags, label->text());
        if (needed.width() > room.width() || needed.height() > room.height())
            report(label, label->text(), "the text is larger than the label");
        if (!inParent(label)) report(label, label->text(), "the label leaves its parent");
    }
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        auto* button = dynamic_cast<ui::TGraphicButton*>(widget); // the class has no meta-object
        if (!button || !button->isVisible() || button->Caption().isEmpty()) continue;
        QPoint glyph;
        QRect text;
        button->GlyphHolder().ComputeLayout(button->fontMetrics(), button->rect(), QPoint(0, 0),
                                            button->Caption(), button->Layout(), button->Margin(),
                                            button->Spacing(), button->isRightToLeft(), glyph, text);
        if (!button->rect().contains(text))
            report(button, button->Caption(), "the caption is larger than the button");
        if (!inParent(button)) report(button, button->Caption(), "the button leaves its parent");
    }
    return cut;
}

TEST_F(MainWindowSessionGL, ASessionThroughBothModulesNamesEveryWindowApart) {
    services::StartUserActionsLog(temp.path / "Log", "Software\\ValtiroWeb");
    ui::InstallLogHooks();
    ASSERT_NE(services::UserActionsLog(), nullptr);
    Show(0);
    if (HasFatalFailure()) return;
    ClickTheView();
    ASSERT_NE(SwitchTo<app::TModDesign>(), nullptr);
    ClickTheView();
    ASSERT_NE(SwitchTo<app::TRoomBuilder>(), nullptr);
    ClickTheView();

    services::UserActionsLog()->Flush();
    const std::string text = ReadWholeFile(services::UserActionsLog()->FileName());
    std::vector<std::string> same, boxOwners;
    std::map<std::string, std::string> names; // LOG_TABLE: handle -> name
    int windows = 0;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        const std::string line = text.substr(start, at - start);
        if (line.rfind("LOG_WINDOWS;", 0) == 0) ++windows;
        if (line.find("Same ID") != std::string::npos) same.push_back(line);
        const std::size_t handleEnd = line.find(';', 10);
        if (line.rfind("LOG_TABLE;", 0) == 0)
            names[line.substr(10, handleEnd - 10)] = line.substr(handleEnd + 1);
        if (line.rfind("LOG_MSGBOX;", 0) == 0) boxOwners.push_back(line.substr(11, line.find(';', 11) - 11));
    }
    EXPECT_GT(windows, 100) << "the session's layout was written";
    EXPECT_THAT(same, ::testing::IsEmpty());
    // The software-emulation notice stands over the view: the log names the view as its owner.
    ASSERT_FALSE(boxOwners.empty());
    EXPECT_THAT(names[boxOwners.front()], ::testing::EndsWith("_TProcessorWindow\""));
}

TEST_F(MainWindowSessionGL, TheSoftwareEmulationNoticeIsGivenAtTheFirstStartOnly) {
    Show(0);
    if (HasFatalFailure()) return;
    ASSERT_EQ(project->Controller()->DeviceType, 2) << "llvmpipe runs on the reference rows";
    EXPECT_EQ(SoftwareNotices(), 1);
    Restart();
    if (HasFatalFailure()) return;
    EXPECT_EQ(SoftwareNotices(), 1) << "the second start says nothing";
}

TEST_F(MainWindowSessionGL, TheViewIsDrawnAgainOnceAModalDialogCloses) {
    Show(0);
    if (HasFatalFailure()) return;
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    QTest::qWait(300);
    const int idle = view->FramesShown;
    QTest::qWait(300);
    ASSERT_EQ(view->FramesShown, idle) << "a view left alone draws nothing";
    // A dialog over the view (a file dialog, with its pop-up lists) that the user closes.
    QDialog dialog(form.get());
    dialog.setModal(true);
    dialog.setGeometry(QRect(view->mapToGlobal(QPoint(20, 20)), QSize(300, 200)));
    QTimer::singleShot(300, &dialog, &QDialog::reject);
    dialog.exec();
    const int closed = view->FramesShown;
    appgltest::Settle();
    EXPECT_GT(view->FramesShown, closed);
}

TEST_F(MainWindowSessionGL, TheTitleBarNamesTheProject) {
    Show(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(form->windowTitle().toStdString(),
              "Valtiro WEB - " + std::string(foundation::UIText(202)) + "0");
    // What opening or saving a file does to the project's caption.
    project->Controller()->SetWindowCaption("bath room");
    EXPECT_EQ(form->windowTitle().toStdString(), "Valtiro WEB - bath room");
}

class MainWindowCaptionsGL : public MainWindowSessionGL, public ::testing::WithParamInterface<int> {};

TEST_P(MainWindowCaptionsGL, EveryCaptionOfBothModulesStandsWholeInsideItsParent) {
    Show(GetParam());
    if (HasFatalFailure()) return;
    ASSERT_NE(dynamic_cast<app::TRoomBuilder*>(project->Controller()->ActiveModule), nullptr);
    EXPECT_THAT(CutCaptions(*form), ::testing::IsEmpty()) << "room builder";
    ASSERT_NE(SwitchTo<app::TModDesign>(), nullptr);
    EXPECT_THAT(CutCaptions(*form), ::testing::IsEmpty()) << "tiling";
    ASSERT_NE(SwitchTo<app::TModObjectCatalog>(), nullptr);
    EXPECT_THAT(CutCaptions(*form), ::testing::IsEmpty()) << "installation of objects";
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowCaptionsGL, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Russian") : std::string("English");
                         });

} // namespace
