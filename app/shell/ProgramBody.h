#pragma once
// The program body: what runs between the start of the process and its end. It fixes the decimal
// separator, writes the project file type, starts the usage log, makes the application object, the
// render engine and the main window, runs the event loop and stops everything in a fixed order.
// A start with a project file argument first hands the file to a running instance and ends when
// one takes it.
#include "foundation/Exceptions.h"
#include "platform/MessageBox.h"

#include <QApplication>

#include <functional>
#include <string>

namespace foundation {
class TBaseClass;
}

namespace app {

class TValtiroWebMainForm;

// The error box of the program body: no owner, title "ValtiroWeb", flags 16 (error icon), logged.
void ShowProgramError(const std::string& text);
// Logs the error and shows it in the error box (an error while the main window is made).
void ReportHandlerError(const std::exception& error);

// Where an error that reached the event loop came from.
enum class TErrorOrigin {
    Command, // a command the user gave (menu item, button, key): shown after the handler
    Service, // a message, a timer, a service's routine: logged only
};

// Inside a catch block: the error being handled goes to the usage log's handler, which logs and
// packs the log and opens a new one. An error of a command is then shown in the error box. An error
// that ends the program (`EFatal`, an exception of no standard class) ends the event loop instead,
// and the normal stop follows.
void HandleCurrentError(TErrorOrigin origin);
// Whether an error ended the program (the event loop is not run, or no more).
bool ProgramEnding();

// Runs a handler of a menu item, button or message; an error is handled (see HandleCurrentError)
// and goes no further. Handlers catch here, before the toolkit's frames, so that no exception
// crosses the event loop (the toolkit is not built to be unwound).
template <class F>
void RunGuarded(F&& handler, TErrorOrigin origin = TErrorOrigin::Command) {
    try {
        handler();
    } catch (...) {
        HandleCurrentError(origin);
    }
}

// The application object. An error that leaves an event handler is handled (see
// HandleCurrentError; input events are commands) and the event loop goes on: a failed save, a
// damaged catalogue or a fault of a library must not end the program and lose unsaved work.
class TValtiroApplication : public QApplication {
public:
    TValtiroApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The message box of the desktop: a QMessageBox with the buttons, icon and default button of the
// Windows flags, answering the Windows number of the button pressed.
class TQtMessageBoxAnswerer : public platform::IMessageBoxAnswerer {
public:
    int Answer(const std::string& text, const std::string& caption, unsigned flags) override;
};

// What tests and the program may change about the start.
struct TProgramOptions {
    // The class the projects list makes ("TProject" when registered, when this is nil).
    const foundation::TBaseClass* ProjectClass = nullptr;
    // The message box answerer (nil: TQtMessageBoxAnswerer).
    platform::IMessageBoxAnswerer* Answerer = nullptr;
    // Run while the main window is made (inside its creation's error handling).
    std::function<void(TValtiroWebMainForm& form)> OnMainFormCreated;
    // Run once from the event loop after the first show made the project.
    std::function<void(TValtiroWebMainForm& form)> OnFirstShown;
    // Installs the render back end once the application object exists (the program: OpenGL).
    std::function<void()> InstallRenderBackEnd;
    // Run after the event loop, before the stop sequence.
    std::function<void()> OnLoopEnded;
};

// The whole program; answers the process's exit code.
int RunProgram(int argc, char** argv, const TProgramOptions& options = {});

} // namespace app
