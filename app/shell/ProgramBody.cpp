#include "app/shell/ProgramBody.h"

#include "app/project/Projects.h"
#include "app/shell/FileAssociation.h"
#include "app/shell/InstanceServer.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/Registration.h"
#include "app/shell/StageProgressFactory.h"
#include "app/shell/TerminationSignals.h"

#include "foundation/BaseClass.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Exceptions.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramHeap.h"
#include "render/GL2DRender.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/page/QPainter2DImmediateRender.h"
#include "services/RemoteFS.h"
#include "services/UserActionsLog.h"
#include "ui/ForegroundPatch.h"
#include "ui/GridItems.h"
#include "ui/LogHooks.h"
#include "ui/ProgressWindows.h"
#include "ui/Theme.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace app {
namespace fs = std::filesystem;

void ShowProgramError(const std::string& text) {
    services::LoggedMessageBox(0, text, "ValtiroWeb", platform::MB_ICONERROR);
}

void ReportHandlerError(const std::exception& error) {
    services::LogError(error.what());
    ShowProgramError(error.what());
}

namespace {
std::atomic<bool> programEnding{false};

// The events through which the user gives commands.
bool IsUserInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Drop: return true;
    default: return false;
    }
}
} // namespace

void HandleCurrentError(TErrorOrigin origin) {
    const std::exception_ptr error = std::current_exception();
    if (services::HandleException(error)) {
        programEnding.store(true);
        QCoreApplication::exit(1);
        return;
    }
    if (origin == TErrorOrigin::Command) ShowProgramError(services::ErrorMessage(error));
}

bool ProgramEnding() {
    return programEnding.load();
}

TValtiroApplication::TValtiroApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TValtiroApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The program goes on: ending here would lose the user's work without the stop sequence.
        HandleCurrentError(IsUserInput(event) ? TErrorOrigin::Command : TErrorOrigin::Service);
    }
    return false;
}

int TQtMessageBoxAnswerer::Answer(const std::string& text, const std::string& caption, unsigned flags) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (flags & platform::MB_ICONMASK) {
    case platform::MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case platform::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case platform::MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case platform::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon);
    }
    std::vector<int> answers = platform::MessageBoxButtons(flags);
    std::vector<QAbstractButton*> buttons;
    namespace t = foundation::uitext;
    for (int answer : answers) {
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        const foundation::TUITextPair* caption = &t::MessageBoxContinue;
        switch (answer) {
        case platform::IDOK: standard = QMessageBox::Ok, caption = &t::MessageBoxOK; break;
        case platform::IDCANCEL: standard = QMessageBox::Cancel, caption = &t::Cancel; break;
        case platform::IDABORT: standard = QMessageBox::Abort, caption = &t::MessageBoxAbort; break;
        case platform::IDRETRY: standard = QMessageBox::Retry, caption = &t::MessageBoxRetry; break;
        case platform::IDIGNORE: standard = QMessageBox::Ignore, caption = &t::MessageBoxIgnore; break;
        case platform::IDYES: standard = QMessageBox::Yes, caption = &t::MessageBoxYes; break;
        case platform::IDNO: standard = QMessageBox::No, caption = &t::MessageBoxNo; break;
        case platform::IDTRYAGAIN: caption = &t::MessageBoxTryAgain; break;
        default: break;
        }
        QAbstractButton* button = standard != QMessageBox::NoButton
                                      ? box.addButton(standard)
                                      : box.addButton(QString(), QMessageBox::AcceptRole);
        // The captions in the language of the interface, from the UI text table.
        button->setText(QString::fromUtf8(foundation::UIText(*caption)));
        buttons.push_back(button);
    }
    int defaultAnswer = platform::DefaultMessageBoxAnswer(flags);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i] == defaultAnswer)
            if (auto* push = qobject_cast<QPushButton*>(buttons[i])) box.setDefaultButton(push);
        // Escape answers Cancel where there is one, and OK in a box with that button alone.
        if (answers[i] == platform::IDCANCEL || (answers.size() == 1 && answers[i] == platform::IDOK))
            box.setEscapeButton(buttons[i]);
    }
    int escapeAnswer = platform::IDCANCEL;
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == box.escapeButton()) escapeAnswer = answers[i];
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == clicked) return answers[i];
    // Closed without a button: what Escape answers.
    return escapeAnswer;
}

namespace {

// The stop sequence: every failure is swallowed, so that the log is always stopped.
template <class F>
void Quietly(F&& step) {
    try {
        step();
    } catch (...) {}
}

// An absolute form of a command-line path (the hand-over names the file for another process).
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(path), ec);
    return ec ? path : absolute.lexically_normal().string();
}

} // namespace

int RunProgram(int argc, char** argv, const TProgramOptions& options) {
    // A later start with a file hands it to the running instance.
    if (argc > 1 && argv[1] && *argv[1]) {
        int handed = HandOverToRunningInstance(AbsolutePath(argv[1]));
        if (handed == 1) return 0;
        if (handed == 0) {
            std::fprintf(stderr, "The running program refused the file %s\n", argv[1]);
            return 1;
        }
    }

    platform::SetUpProgramHeap();
    programEnding.store(false);
    RegisterAllClasses();
    // 1. The decimal separator of the Russian locale; numbers parse with either separator.
    foundation::SetDecimalSeparator(',');
    // 2. The project file type (its texts are always the Russian ones).
    Quietly([] {
        RegisterFileAssociation(".qdp", std::string(foundation::UIText(465, 0)),
                                std::string(foundation::UIText(466, 0)), ",0");
    });
    // 4. The usage log.
    try {
        services::StartUserActionsLog(platform::ProgramSubFolder("Log"), "Software\\ValtiroWeb");
        services::LogInfo("Program started");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The usage log cannot be started: %s\n", e.what());
    }
    // 5. The application object.
    TValtiroApplication application(argc, argv);
    TValtiroApplication::setApplicationName(QStringLiteral("ValtiroWeb"));
    TQtMessageBoxAnswerer qtAnswerer;
    platform::ScopedMessageBoxAnswerer answerer(options.Answerer ? *options.Answerer : qtAnswerer);
    // Control hints show also while another application is active, in every window made from now on.
    ui::PatchForegroundTest();
    // Long operations (a snapshot) show their stages in the stage progress window.
    SetStageProgressFactory(
        [](QWidget*) -> std::unique_ptr<services::IStageProgress> { return std::make_unique<ui::TLP>(); });
    ui::InstallLogHooks();
    ui::InitTheme();
    if (options.InstallRenderBackEnd) options.InstallRenderBackEnd();
    // 6. Extended floating-point precision.
    foundation::SetFullFpuPrecision();
    // 7. The render engine with the view's 2D renderers, and the renderer of printed pages.
    int exitCode = 0;
    TValtiroWebMainForm* form = nullptr;
    TInstanceServer server;
    // A log-out or shutdown ends the program as File > Exit does, also while the start runs (the
    // signal waits for an event loop: a question of the first show, or the main one); caught until
    // the stop sequence is done.
    bool sessionEnded = false;
    std::unique_ptr<TTerminationSignals> endSignals;
    try {
        endSignals = std::make_unique<TTerminationSignals>([&form, &sessionEnded](int signal) {
            sessionEnded = true;
            if (form)
                RunGuarded([&] { form->EndSession(signal); }, TErrorOrigin::Service);
            else
                QCoreApplication::exit(0);
        });
    } catch (const std::exception& e) {
        services::LogError(e.what());
    }
    try {
        render::CreateRenderEngine(0, &render::Make2DRender<render::TGL2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        render::Render2DClass = &render::Make2DRender<render::TQPainter2DImmediateRender>;
        // 9. The loaded modules.
        ui::LogProcessModules();
        // 10. The main window and the event loop.
        form = new TValtiroWebMainForm();
        // The update services' download windows beside the main window, and the local folders of
        // the catalogue source for the folder bars' previews.
        ui::InstallDownloadWindows(form);
        ui::SetCatalogLocalPathHook(&services::CatalogLocalPath);
        if (options.ProjectClass) form->ProjectsList->ProjectClass = options.ProjectClass;
        if (options.OnMainFormCreated) options.OnMainFormCreated(*form);
        if (options.OnFirstShown) form->OnFirstShown = [form, &options] { options.OnFirstShown(*form); };
        server.OnOpen = [form](const std::string& path) { RunGuarded([&] { form->OpenHandedFile(path); }); };
        server.Listen();
        form->showMaximized();
        if (!sessionEnded && !ProgramEnding()) exitCode = TValtiroApplication::exec();
        if (ProgramEnding()) exitCode = 1;
    } catch (const std::exception& e) {
        ReportHandlerError(e);
        exitCode = 1;
    }
    if (options.OnLoopEnded) Quietly([&] { options.OnLoopEnded(); });

    // 11. Stop.
    server.OnOpen = nullptr;
    Quietly([] {
        if (services::UserActionsLog()) services::UserActionsLog()->Flush();
    });
    Quietly([&] {
        if (form) form->ShutDownControllers();
    });
    Quietly([&] {
        if (form) form->FreeProjectsList();
    });
    Quietly([] { render::FreeRenderEngine(); });
    Quietly([] { QToolTip::hideText(); });
    Quietly([&] {
        delete form;
        form = nullptr;
    });
    Quietly([] { ui::RemoveLogHooks(); });
    // 12. The log last.
    Quietly([] { services::LogInfo("Program stopped"); });
    Quietly([] { services::StopUserActionsLog(); });
    return exitCode;
}

} // namespace app
