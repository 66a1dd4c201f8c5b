#pragma once
// The main window: owns the projects list (and through it "conf.ini"), holds the main menu, turns
// menu commands into messages to the project's view window, answers the messages of the
// controller (module switch freeze 1126, new project 1128, the advert 1135, 1137 and 1141, the
// hint of the view's controls 1142 and 1143, repaint and base step 1148), makes the one project
// when it first shows and opens the file named on the command line or handed over by a later
// start. It owns the advert window, the tutorials window and the licence window.
#include "app/shell/Seams.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QTimer;

namespace foundation {
class TBaseObject;
}

namespace app {

class TProjectsList;
class TProjectSettings;
class TLicenseWindow;
class TSplashForm;
class TTutorials;
struct THoverRecord;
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
    // While the update service downloads the tutorials they cannot be shown; the time left.
    virtual bool IsDownloadingTutorials() { return false; }
    virtual std::string TutorialsStatusText() { return {}; }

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
    QAction* miInstallUpdate = nullptr;
    QAction* miExit = nullptr;
    QMenu* miEdit = nullptr;
    QAction* miUndo = nullptr;
    QAction* miRedo = nullptr;
    QAction* miShowHideMeshes = nullptr;
    QMenu* miUnits = nullptr;
    QActionGroup* unitsGroup = nullptr;
    QMenu* miAdditional = nullptr;
    QAction* miUpload = nullptr;
    QAction* miAA = nullptr;
    QMenu* miInterface = nullptr;
    QAction* miMouseInvertX = nullptr;
    QAction* miMouseInvert = nullptr;
    QAction* miCameraInvertX = nullptr;
    QAction* miCameraInvertY = nullptr;
    QAction* miDisableMirrors = nullptr;
    QAction* miAutohideEnabled = nullptr;
    QAction* miHideSpecular = nullptr;
    QAction* miUpdateIndicator = nullptr;
    QAction* miChangeCity = nullptr;
    QMenu* miHelp = nullptr;
    QAction* miNewFunc = nullptr;
    QAction* miOpenHelp = nullptr;
    QAction* miNews = nullptr;
    QAction* miLicense = nullptr;
    QAction* miAbout = nullptr;

    // The advert window (nil while none shows), the tutorials and licence windows (made on first
    // use and kept).
    TSplashForm* Advert = nullptr;
    TTutorials* TutorialsWindow = nullptr;
    TLicenseWindow* LicenseWindow = nullptr;

    // The hint of the view's controls: its window, the hide timer (2500 ms) and the window told
    // (1143) when the timer hid it.
    QLabel* HintWindow = nullptr;
    QTimer* HintTimer = nullptr;
    QPointer<QObject> HintRequester;
    static constexpr int kHintShowMs = 2500;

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
    void miInstallUpdateClick();
    // The Edit menu opens: "Update progress" shows only while source A downloads.
    void miEditClick();
    void miUpdateIndicatorClick();
    void miExitClick();
    void miUndoClick();
    void miRedoClick();
    void miShowHideMeshesClick();
    void UnitClick(int unit);
    void miUploadClick();
    void miAAClick();
    void miMouseInvertXClick();
    void miMouseInvertClick();
    void miCameraInvertXClick();
    void miCameraInvertYClick();
    void miDisableMirrorsClick();
    void miAutohideEnabledClick();
    void miHideSpecularClick();
    void miChangeCityClick();
    void miNewFuncClick();
    void miOpenHelpClick();
    void miNewsClick();
    void miLicenseClick();
    void miAboutClick();

    // Shows the advert of the "Lib/" folder when it is new (or always when forced).
    void ShowAdvert(bool forced);
    // The advert's minimum time has passed.
    void AdvertTimer();
    void FreeAdvert();
    // The hint of a control (1142) and its hiding (the timer, notifying the requester; 1143, not).
    void ShowHint(THoverRecord* record, QObject* requester);
    void HideHint(bool notify);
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
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    IMainFormProject* FormProject() const;
    // The first project of the list, made with this window's factory and services installed.
    foundation::TBaseObject* MakeProject();
    void FirstShow();
    void BuildMenu();
    void SetCaptions();
    void SetCheckMarks();
    // The settings of the projects list (nil without one).
    TProjectSettings* Settings() const;
    bool PreviewKey(QKeyEvent* event);

    bool firstShowDone_ = false;
    bool quitting_ = false;
};

// The main window's font: "Tahoma" 8 pt (the desktop's substitute where it is missing).
QFont MainFormFontFor();

} // namespace app
