#pragma once
// The main window: owns the projects list (and through it "conf.ini"), holds the main menu, turns
// menu commands into messages to the project's view window, answers the messages of the
// controller (module switch freeze 1126, new project 1128, repaint and base step 1148), makes the
// one project when it first shows and opens the file named on the command line or handed over by
// a later start.
#include "app/Seams.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QMenu;

namespace foundation {
class TBaseObject;
}

namespace app {

class TProjectsList;
class TProjectWindow;
class TProjectWindowFactory;
class IProjectSeam;

// The view window's messages the main window sends or posts.
inline constexpr unsigned wmOpenProject = 1129;
inline constexpr unsigned wmSaveProject = 1130;
inline constexpr unsigned wmSaveProjectAs = 1131;
inline constexpr unsigned wmUndo = 1132;
inline constexpr unsigned wmRedo = 1133;
inline constexpr unsigned wmClearProject = 1136;
inline constexpr unsigned wmInstallUpdate = 1144;
inline constexpr unsigned wmHideObjects = 1145;
// The journal code of the base step 1148 closes (-1 as a byte).
inline constexpr std::uint8_t kBaseStepCode = 255;

// What the main window asks of its project besides the projects list's questions.
class IMainFormProject {
public:
    // Posts one of the view window's messages to it.
    virtual void PostViewMessage(unsigned message) = 0;
    // Sends one (1136: clears the project in place).
    virtual std::intptr_t SendViewMessage(unsigned message) = 0;
    virtual bool OpenProjectFile(const std::string& fileName) = 0;
    // Whether the project registered the key (Qt key with its modifiers) as a hotkey.
    virtual bool IsHotKey(int key, Qt::KeyboardModifiers modifiers) = 0;

protected:
    ~IMainFormProject() = default;
};

class TValtiroWebMainForm : public QMainWindow, public IMainWindowSeam {
public:
    explicit TValtiroWebMainForm(QWidget* parent = nullptr);
    ~TValtiroWebMainForm() override;

    TProjectsList* ProjectsList = nullptr; // owned
    foundation::TBaseObject* Project = nullptr;
    bool PaintFrozen = false;
    QImage MenuGlyph;

    // The main menu and its items.
    QMenu* MainMenu1 = nullptr;
    QMenu* miFile = nullptr;
    QAction* miNew = nullptr;
    QAction* miOpen = nullptr;
    QAction* miSave = nullptr;
    QAction* miSaveAs = nullptr;
    QAction* miExit = nullptr;
    QMenu* miEdit = nullptr;
    QAction* miUndo = nullptr;
    QAction* miRedo = nullptr;
    QAction* miShowHideMeshes = nullptr;
    QMenu* miUnits = nullptr;
    QActionGroup* unitsGroup = nullptr;

    // IMainWindowSeam
    std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Opens the main menu below a point of the screen (the toolbar's menu button).
    void PopupMainMenu(const QPoint& globalPoint);
    // The new-project routine (menu "New", message 1128).
    void NewProjectRoutine();
    // A file handed over by a later start: the close question, the header check, OpenProjectFile.
    bool OpenHandedFile(const std::string& path);
    // The session ends (a termination signal): the program stops as File > Exit stops it, without
    // the close question; work that was not saved stays for the next start to offer back.
    void EndSession(int signal);
    // The program's exit: every controller shut down; the projects list freed (the settings written).
    void ShutDownControllers();
    void FreeProjectsList();

    void miNewClick();
    void miOpenClick();
    void miSaveClick();
    void miSaveAsClick();
    void miExitClick();
    void miUndoClick();
    void miRedoClick();
    void miShowHideMeshesClick();
    void UnitClick(int unit);
    // Rebuilds the units submenu: seven radio items, the current unit checked.
    void RebuildUnitsMenu();

    // The window factory of the projects this window makes: the project window fills the client
    // area, its toolbar installed.
    std::unique_ptr<TProjectWindowFactory> WindowFactory;
    // The toolbar of a project window just made (the factory's hook).
    void InstallToolbar(TProjectWindow* window, IProjectSeam* project);

    // Runs once after the first show made the project (tests look at the window then).
    std::function<void()> OnFirstShown;
    bool FirstShowDone() const { return firstShowDone_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    IMainFormProject* FormProject() const;
    // The first project of the list, made with this window's factory and services installed.
    foundation::TBaseObject* MakeProject();
    void FirstShow();
    void BuildMenu();
    void SetCaptions();
    bool PreviewKey(QKeyEvent* event);

    bool firstShowDone_ = false;
    bool quitting_ = false;
};

// The main window's font: "Tahoma" 8 pt (the desktop's substitute where it is missing).
QFont MainFormFontFor();

} // namespace app
