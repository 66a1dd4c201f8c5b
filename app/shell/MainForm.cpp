/*
 * Runs the program's main window: it builds the menus, owns the list of projects, and passes
 * commands and key presses to the open project. The constructor makes the list first, lends its
 * units and prices to the catalogue and scene layers, sets the language, and only then builds and
 * captions the menus. The first show event makes the project; after that, menu commands mostly
 * travel as view messages to it, while option toggles write the shared settings directly. Messages
 * to the form go through Send, or through Post when they must wait for the event loop.
 * FreeProjectsList undoes the constructor's wiring before the list goes.
 */
#include "app/shell/MainForm.h"

#include "app/project/Project.h"
#include "app/project/ProjectActions.h"
#include "app/project/ProjectFiles.h"
#include "app/project/ProjectWindow.h"
#include "app/project/Projects.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/ProgramBody.h"
#include "app/shell/ToolkitTranslations.h"
#include "app/shell/WindowMessages.h"
#include "app/shell/windows/AboutWindows.h"
#include "app/shell/windows/Advert.h"
#include "app/shell/windows/Tutorials.h"
#include "app/updates/UpdateServices.h"
#include "services/RemoteFS.h"

#include "catalogue/ComputeServices.h"
#include "catalogue/UnitsService.h"
#include "foundation/BaseClass.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStreams.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "render/RenderServices.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"
#include "ui/LogHooks.h"
#include "ui/Theme.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <filesystem>

namespace app {

// The list as seen from outside the form. The constructor sets it and FreeProjectsList clears it,
// so code that runs before or after the form's life must expect null. Inside the form the plain
// name means the member, which is why the global is written with its namespace there.
TProjectsList* ProjectsList = nullptr;

namespace {

// The length unit the value editors of the scene show: the one of the installed settings' units
// (millimetres while none is installed).
scene::TLengthUnitRow ShellLengthUnit() {
    scene::TLengthUnitRow row;
    // Only TUnits carries a length unit record. Any other object behind the reference fails the
    // cast, and the row then keeps its default factor and steps under the millimetre name.
    const auto* units = dynamic_cast<const TUnits*>(&catalogue::Units());
    if (!units) {
        row.Name = std::string(foundation::UIText(foundation::uitext::Mm));
        return row;
    }
    const TLengthUnitRecord& unit = units->LengthUnitRecord();
    row.Name = units->LengthUnitName();
    row.Factor = unit.Factor;
    // The four editor steps belong to the kind of unit, not to the unit itself, so units that
    // share a kind share their steps.
    for (int i = 0; i < 4; ++i)
        row.Steps[i] = kUnitKinds[unit.Kind].EditorSteps[i];
    return row;
}

// The length is passed explicitly because a string_view need not end in a null character. The
// bytes are read as UTF-8.
QString Text(const foundation::TUITextPair& pair) {
    std::string_view text = foundation::UIText(pair);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Packs the modifiers into the form the controller's KeyDown takes: Shift is 1, Alt is 2 and Ctrl
// is 4. Ctrl+Shift gives 4 | 1 = 5, and no modifier gives 0.
std::uint8_t ShiftBits(Qt::KeyboardModifiers modifiers) {
    std::uint8_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= 1;
    if (modifiers & Qt::AltModifier) bits |= 2;
    if (modifiers & Qt::ControlModifier) bits |= 4;
    return bits;
}

} // namespace

// The size is given in pixels, not points, so the screen's resolution setting does not enter into
// it.
QFont MainFormFontFor() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

TValtiroWebMainForm::TValtiroWebMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("ValtiroWebMainForm"));
    setWindowTitle(QStringLiteral("Valtiro WEB"));
    setFont(MainFormFontFor());
    ui::SetMainFormFont(font());

    ProjectsList = foundation::TBaseObject::New<TProjectsList>(nullptr);
    // The form's member and the global must name the same list; FreeProjectsList compares the two
    // before it clears the global.
    app::ProjectsList = ProjectsList;
    ProjectsList->SetMainWindow(this);
    ProjectsList->ProjectClass = &foundation::ClassOf<TProject>();
    // The usage log sends its packs only while the user allows project recovery.
    services::SetLogUploadAllowed([list = ProjectsList] { return list->RecoverEnabled(); });
    // What the layers below read of the shell: the unit of measure and the price list.
    catalogue::SetUnits(ProjectsList->Settings ? ProjectsList->Settings->Units.get() : nullptr);
    scene::SetLengthUnitSource(&ShellLengthUnit);
    catalogue::SetPriceList(ProjectsList->Price);
    WindowFactory = std::make_unique<TProjectWindowFactory>(this, this);
    // Each window the factory makes comes back here for its toolbar. The callback holds a bare
    // this, which holds as long as the factory is owned by the form.
    WindowFactory->OnWindowMade = [this](TProjectWindow* window, IProjectSeam* project) {
        InstallToolbar(window, project);
    };

    int language = ProjectsList->Settings ? ProjectsList->Settings->ReadInteger("Common", "Language", 0) : 0;
    // Two languages are known here, 0 and 1; any other stored number, such as 2 or -1, falls back
    // to 0. This has to come before SetCaptions and RebuildUnitsMenu, which read the language
    // index when they fetch their texts.
    foundation::SetLanguageIndex(language == 1 ? 1 : 0);
    InstallToolkitTranslation(foundation::LanguageIndex());

    setWindowIcon(QIcon(ProgramIcon()));
    // The hint of the view's controls, in the colours of the system's tool tips.
    HintWindow = new QLabel(this, Qt::ToolTip);
    HintWindow->setObjectName(QStringLiteral("HintWindow"));
    HintWindow->setForegroundRole(QPalette::ToolTipText);
    HintWindow->setBackgroundRole(QPalette::ToolTipBase);
    HintWindow->setAutoFillBackground(true);
    // Wrapping works together with the maximum width that ShowHint sets: a hint longer than the
    // screen is broken into lines instead of running off the edge.
    HintWindow->setWordWrap(true);
    HintWindow->setMargin(2);
    HintTimer = new QTimer(this);
    HintTimer->setInterval(kHintShowMs);
    connect(HintTimer, &QTimer::timeout, this, [this] { HideHint(true); });

    // Centred on the desktop at 1239 x 785; the program body then shows the window maximized.
    resize(1239, 785);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect desk = screen->availableGeometry();
        // The offset is half the size in whole pixels, 619 and 392. On a free area of 1920 x 1040
        // at the origin the centre is (959, 519), so the window goes to (340, 127).
        move(desk.center() - QPoint(1239 / 2, 785 / 2));
    }

    // The glyph must exist before BuildMenu, which hands it to the menu style. BuildMenu in turn
    // must precede the four calls after it, since they use the menu items through their pointers.
    MenuGlyph = MenuCheckGlyph(SmallGlyphList(), 43);
    BuildMenu();
    RunGuarded([this] { ShowAdvert(false); }, TErrorOrigin::Service);
    SetCheckMarks();
    SetCaptions();
    RebuildUnitsMenu();
    // The filter sits on the application, so it sees events on their way to other objects too, not
    // just the form's own. It is installed last, when the members eventFilter relies on are in
    // place.
    qApp->installEventFilter(this);
}

// The filter comes off first, so no event is routed into a half-destroyed form. The application
// pointer is tested because it is null once the application object is gone.
TValtiroWebMainForm::~TValtiroWebMainForm() {
    if (qApp) qApp->removeEventFilter(this);
    FreeAdvert();
    // An exception that leaves a destructor ends the program, so whatever FreeProjectsList throws
    // is dropped here.
    try {
        FreeProjectsList();
    } catch (...) {}
}

// Creates the menus without captions; SetCaptions fills them in for the current language. Object
// names are set on each item so that it can be found independently of its translated text.
void TValtiroWebMainForm::BuildMenu() {
    MainMenu1 = new QMenu(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto* style = new ui::TThemedMenuStyle();
    // QWidget::setStyle does not take ownership of the style. Giving it the form as parent is what
    // frees it, and lets one style serve several menus.
    style->setParent(this);
    style->SetGlyph(MenuGlyph);

    auto themed = [style](QMenu* menu) { menu->setStyle(style); };
    themed(MainMenu1);

    miFile = MainMenu1->addMenu(QString());
    miFile->setObjectName(QStringLiteral("miFile"));
    miFile->menuAction()->setObjectName(QStringLiteral("miFile"));
    themed(miFile);
    // Makes one command item. The click is a pointer to a member function, run through RunGuarded,
    // so a new command needs only a method and one line below.
    auto item = [this](QMenu* menu, const char* name, void (TValtiroWebMainForm::*click)()) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this,
                [this, click] { RunGuarded([this, click] { (this->*click)(); }); });
        return action;
    };
    miNew = item(miFile, "miNew", &TValtiroWebMainForm::miNewClick);
    miOpen = item(miFile, "miOpen", &TValtiroWebMainForm::miOpenClick);
    miSave = item(miFile, "miSave", &TValtiroWebMainForm::miSaveClick);
    miSaveAs = item(miFile, "miSaveAs", &TValtiroWebMainForm::miSaveAsClick);
    miInstallUpdate = item(miFile, "miInstallUpdate", &TValtiroWebMainForm::miInstallUpdateClick);
    miFile->addSeparator();
    miExit = item(miFile, "miExit", &TValtiroWebMainForm::miExitClick);

    miEdit = MainMenu1->addMenu(QString());
    miEdit->setObjectName(QStringLiteral("miEdit"));
    miEdit->menuAction()->setObjectName(QStringLiteral("miEdit"));
    themed(miEdit);
    miUndo = item(miEdit, "miUndo", &TValtiroWebMainForm::miUndoClick);
    miRedo = item(miEdit, "miRedo", &TValtiroWebMainForm::miRedoClick);
    miEdit->addSeparator();
    miShowHideMeshes = item(miEdit, "miShowHideMeshes", &TValtiroWebMainForm::miShowHideMeshesClick);
    auto submenu = [&themed](QMenu* parent, const char* name) {
        QMenu* menu = parent->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(name));
        // A submenu is two objects, the menu and the action that opens it in its parent, and both
        // get the same name.
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        themed(menu);
        return menu;
    };
    // Qt flips the check mark before it emits triggered, so the click methods read isChecked() as
    // the new state and need not invert anything themselves.
    auto toggle = [&item](QMenu* menu, const char* name, void (TValtiroWebMainForm::*click)()) {
        QAction* action = item(menu, name, click);
        action->setCheckable(true);
        return action;
    };
    using F = TValtiroWebMainForm;
    miUnits = submenu(miEdit, "miUnits");
    miAdditional = submenu(miEdit, "miAdditional");
    miUpload = toggle(miAdditional, "miUpload", &F::miUploadClick);
    miAA = toggle(miAdditional, "miAA", &F::miAAClick);
    miInterface = submenu(miEdit, "miInterface");
    miMouseInvertX = toggle(miInterface, "miMouseInvertX", &F::miMouseInvertXClick);
    miMouseInvert = toggle(miInterface, "miMouseInvert", &F::miMouseInvertClick);
    miInterface->addSeparator();
    miCameraInvertX = toggle(miInterface, "miCameraInvertX", &F::miCameraInvertXClick);
    miCameraInvertY = toggle(miInterface, "miCameraInvertY", &F::miCameraInvertYClick);
    miInterface->addSeparator();
    miDisableMirrors = toggle(miInterface, "miDisableMirrors", &F::miDisableMirrorsClick);
    miAutohideEnabled = toggle(miInterface, "miAutohideEnabled", &F::miAutohideEnabledClick);
    miHideSpecular = toggle(miInterface, "miHideSpecular", &F::miHideSpecularClick);
    miUpdateIndicator = item(miEdit, "miUpdateIndicator", &F::miUpdateIndicatorClick);
    miUpdateIndicator->setVisible(false); // while nothing downloads
    // The signal comes just before the menu opens, so the download indicator's visibility is
    // worked out afresh on every opening and needs no notice when a download starts or ends.
    connect(miEdit, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { miEditClick(); }); });
    miChangeCity = item(miEdit, "miChangeCity", &F::miChangeCityClick);

    miHelp = submenu(MainMenu1, "miHelp");
    miNewFunc = item(miHelp, "miNewFunc", &F::miNewFuncClick);
    miOpenHelp = item(miHelp, "miOpenHelp", &F::miOpenHelpClick);
    miNews = item(miHelp, "miNews", &F::miNewsClick);
    miNews->setVisible(false); // until an advert file is found
    miHelp->addSeparator();
    miLicense = item(miHelp, "miLicense", &F::miLicenseClick);
    miAbout = item(MainMenu1, "miAbout", &F::miAboutClick);

    // The same menu across the top of the window as well.
    menuBar()->addMenu(miFile);
    menuBar()->addMenu(miEdit);
    menuBar()->addMenu(miHelp);
    menuBar()->addAction(miAbout);
}

// Null both when there is no list and when the list has no settings, so callers test the result
// once instead of testing the two pointers.
TProjectSettings* TValtiroWebMainForm::Settings() const {
    return ProjectsList ? ProjectsList->Settings : nullptr;
}

// Brings the check marks in line with the stored options. setChecked does not emit triggered, so
// the click methods do not run and nothing is written back. Without settings the marks stay as
// they were.
void TValtiroWebMainForm::SetCheckMarks() {
    TProjectSettings* settings = Settings();
    if (!settings) return;
    miUpload->setChecked(settings->RecoverEnabled);
    miAA->setChecked(settings->AntialiasEnabled);
    miMouseInvertX->setChecked(settings->InvertMouseX);
    miMouseInvert->setChecked(settings->InvertMouse);
    miCameraInvertX->setChecked(settings->InvertCameraX);
    miCameraInvertY->setChecked(settings->InvertCameraY);
    miDisableMirrors->setChecked(render::DisableMirrors != 0);
    miAutohideEnabled->setChecked(Autohide);
    // Anything below 1 counts as hidden highlights, so a stored minimum of 0.5 shows the mark too,
    // although the menu itself writes only 0 or 1.
    miHideSpecular->setChecked(settings->LightAttenuatorMin < 1.0f);
}

// Needs BuildMenu to have run and the language index to be set. The entries of the units submenu
// are not covered, because RebuildUnitsMenu creates them together with their names.
void TValtiroWebMainForm::SetCaptions() {
    namespace tx = foundation::uitext;
    miFile->setTitle(Text(tx::File));
    miNew->setText(Text(tx::New));
    miOpen->setText(Text(tx::Open));
    miSave->setText(Text(tx::Save));
    miSaveAs->setText(Text(tx::SaveAs));
    miInstallUpdate->setText(Text(tx::InstallUpdate));
    miExit->setText(Text(tx::Quit));
    miEdit->setTitle(Text(tx::Edit));
    miUndo->setText(Text(tx::MenuUndo));
    miRedo->setText(Text(tx::MenuRedo));
    miShowHideMeshes->setText(Text(tx::ShowHideAllMeshes));
    miUnits->setTitle(Text(tx::Units));
    miAdditional->setTitle(Text(tx::Additional));
    miUpload->setText(Text(tx::EnableProjectRecoverAbility));
    miAA->setText(Text(tx::EnableAntialias));
    miInterface->setTitle(Text(tx::Interface));
    miMouseInvertX->setText(Text(tx::InvertMouseRotationAxisInX));
    miMouseInvert->setText(Text(tx::InvertMouseRotationAxisInY));
    miCameraInvertX->setText(Text(tx::InvertXCameraMovementAxis));
    miCameraInvertY->setText(Text(tx::InvertYCameraMovementAxis));
    miDisableMirrors->setText(Text(tx::DisableVisualEffectsDuringMovement));
    miAutohideEnabled->setText(Text(tx::AutohideObjects));
    miHideSpecular->setText(Text(tx::HideLightSpeculars));
    miUpdateIndicator->setText(Text(tx::UpdateProgress));
    miChangeCity->setText(Text(tx::ChangeCity));
    miHelp->setTitle(Text(tx::Help));
    miNewFunc->setText(Text(tx::NewFunctions));
    miOpenHelp->setText(Text(tx::OpenHelp));
    miNews->setText(Text(tx::News));
    miLicense->setText(Text(tx::LicenseAgreement));
    miAbout->setText(Text(tx::About));
}

// Fills the units submenu from scratch. clear() deletes the actions the menu owns, and the old
// group is deleted before a new one is made, so a repeated call leaves no duplicates. With no
// units available, unit 0 is marked.
void TValtiroWebMainForm::RebuildUnitsMenu() {
    miUnits->clear();
    delete unitsGroup;
    unitsGroup = new QActionGroup(miUnits);
    unitsGroup->setExclusive(true);
    int current = ProjectsList && ProjectsList->Settings && ProjectsList->Settings->Units
                      ? ProjectsList->Settings->Units->LengthUnit()
                      : 0;
    int language = foundation::LanguageIndex();
    for (int unit = 0; unit < kLengthUnitCount; ++unit) {
        QAction* action =
            miUnits->addAction(QString::fromStdString(kLengthUnits[unit].LongName.Text(language)));
        action->setObjectName(QStringLiteral("miUnit%1").arg(unit));
        action->setData(unit); // the tag
        action->setCheckable(true);
        action->setChecked(unit == current);
        unitsGroup->addAction(action);
        // The unit is captured by value, because the loop variable is gone by the time the item is
        // clicked. The click passes the index into kLengthUnits, not the displayed name.
        connect(action, &QAction::triggered, this,
                [this, unit] { RunGuarded([this, unit] { UnitClick(unit); }); });
    }
}

// Only the stored unit changes here. The exclusive group moves the check mark by itself, and
// ShellLengthUnit reads the installed units anew on each call.
void TValtiroWebMainForm::UnitClick(int unit) {
    if (ProjectsList && ProjectsList->Settings && ProjectsList->Settings->Units)
        ProjectsList->Settings->Units->SetLengthUnit(unit);
}

// Gives the command side of the current project. The cast yields null for no project as well as
// for an object without that interface, so a menu command simply does nothing in either case.
IMainFormProject* TValtiroWebMainForm::FormProject() const {
    return dynamic_cast<IMainFormProject*>(Project);
}

foundation::TBaseObject* TValtiroWebMainForm::MakeProject() {
    if (!ProjectsList) return nullptr;
    // The factory is put in place before NewProject is called. FreeProjectsList takes the same
    // pointer down again, since the factory belongs to this form.
    ProjectWindowFactory = WindowFactory.get();
    return ProjectsList->NewProject();
}

// Runs from the factory's callback and finishes a new project window: toolbar first, then the
// pressed module button, then the show. The project arrives as a parameter, so this does not
// depend on the Project member having been assigned yet.
void TValtiroWebMainForm::InstallToolbar(TProjectWindow* window, IProjectSeam* project) {
    auto* target = dynamic_cast<IProjectActionsTarget*>(project);
    if (!window || !target) return;
    auto* actions = new TProjectActions(target, this, window);
    TProjectSettings* settings = ProjectsList ? ProjectsList->Settings : nullptr;
    // The toolbar's callback may be called after the form is destroyed. The guarded pointer turns
    // null then, and the call does nothing.
    QPointer<TValtiroWebMainForm> self(this);
    InstallProjectToolbar(window, actions, target, settings, [self](const QPoint& at) {
        if (self) self->PopupMainMenu(at);
    });
    if (auto* real = dynamic_cast<TProject*>(project)) {
        QPointer<TProjectWindow> guarded(window);
        // The project keeps this callback, and its window may be gone when a module is reported,
        // so the window is held by a guarded pointer and its menu is tested as well.
        real->OnPressModuleButton = [guarded](TModule* module) {
            if (guarded && module && guarded->Menu)
                PressModuleButton(guarded->Menu->SwitchPanel, module->ClassName());
        };
        // The module the controller starts with is the one pressed.
        if (TProcessor* controller = real->Controller(); controller && controller->ActiveModule)
            PressModuleButton(window->Menu->SwitchPanel, controller->ActiveModule->ClassName());
    }
    window->show();
}

// --- menu commands

void TValtiroWebMainForm::miNewClick() {
    NewProjectRoutine();
}

void TValtiroWebMainForm::miOpenClick() {
    if (IMainFormProject* p = FormProject()) p->PostViewMessage(wmOpenProject);
}
void TValtiroWebMainForm::miSaveClick() {
    if (IMainFormProject* p = FormProject()) p->PostViewMessage(wmSaveProject);
}
void TValtiroWebMainForm::miSaveAsClick() {
    if (IMainFormProject* p = FormProject()) p->PostViewMessage(wmSaveProjectAs);
}
void TValtiroWebMainForm::miInstallUpdateClick() {
    if (IMainFormProject* p = FormProject()) p->PostViewMessage(wmInstallUpdate);
}
void TValtiroWebMainForm::miEditClick() {
    TUpdateServices* updates = UpdateServices();
    miUpdateIndicator->setVisible(updates && updates->SourceA->IsDownloading());
}
void TValtiroWebMainForm::miUpdateIndicatorClick() {
    if (TUpdateServices* updates = UpdateServices()) updates->SourceA->ShowDownloadMonitor();
}
void TValtiroWebMainForm::miUndoClick() {
    if (IMainFormProject* p = FormProject()) p->PostViewMessage(wmUndo);
}
void TValtiroWebMainForm::miRedoClick() {
    if (IMainFormProject* p = FormProject()) p->PostViewMessage(wmRedo);
}
void TValtiroWebMainForm::miShowHideMeshesClick() {
    if (IMainFormProject* p = FormProject()) p->PostViewMessage(wmHideObjects);
}

void TValtiroWebMainForm::miExitClick() {
    // A refusal leaves the program running with nothing changed. Once the answer is yes, quitting_
    // is set before quit(), because quit() closes the windows and closeEvent would otherwise ask
    // the same question again.
    if (ProjectsList && !ProjectsList->MayCloseAll()) return;
    quitting_ = true;
    QCoreApplication::quit();
}

// --- the option toggles: the settings in memory, written to "conf.ini" at exit

void TValtiroWebMainForm::miUploadClick() {
    if (TProjectSettings* settings = Settings()) settings->RecoverEnabled = miUpload->isChecked();
}

void TValtiroWebMainForm::miAAClick() {
    TProjectSettings* settings = Settings();
    if (!settings) return;
    settings->AntialiasEnabled = miAA->isChecked();
    // The device is made again at once, with or without multisampling.
    if (ProjectController) {
        // The controller has a flag of its own beside the stored one. It has to be written before
        // ResetDevice so that the new device is made with the new value; without a context there
        // is no device to remake.
        ProjectController->Settings.AntialiasEnabled = settings->AntialiasEnabled;
        if (ProjectController->Context) ProjectController->ResetDevice();
        ProjectController->InvalidateView();
    }
}

void TValtiroWebMainForm::miMouseInvertXClick() {
    if (TProjectSettings* settings = Settings()) settings->InvertMouseX = miMouseInvertX->isChecked();
}
void TValtiroWebMainForm::miMouseInvertClick() {
    if (TProjectSettings* settings = Settings()) settings->InvertMouse = miMouseInvert->isChecked();
}
void TValtiroWebMainForm::miCameraInvertXClick() {
    if (TProjectSettings* settings = Settings()) settings->InvertCameraX = miCameraInvertX->isChecked();
}
void TValtiroWebMainForm::miCameraInvertYClick() {
    if (TProjectSettings* settings = Settings()) settings->InvertCameraY = miCameraInvertY->isChecked();
}
void TValtiroWebMainForm::miDisableMirrorsClick() {
    // This option is a flag of the render layer, not a field of the settings object, and
    // SetCheckMarks reads it back from the same place.
    render::DisableMirrors = miDisableMirrors->isChecked() ? 1 : 0;
}

void TValtiroWebMainForm::miAutohideEnabledClick() {
    Autohide = miAutohideEnabled->isChecked();
    if (ProjectController) ProjectController->InvalidateView();
}

void TValtiroWebMainForm::miHideSpecularClick() {
    TProjectSettings* settings = Settings();
    if (!settings) return;
    const bool hide = miHideSpecular->isChecked();
    // The number and its text form are kept in step. Checking the item gives 0.0 and "0.0",
    // unchecking it 1.0 and "1.0"; SetCheckMarks later tells the two apart by comparing with 1.
    // The scene holds its own values, so an open one is given the whole set again below.
    settings->LightAttenuatorMin = hide ? 0.0f : 1.0f;
    settings->LightAttenuatorMinText = hide ? "0.0" : "1.0";
    if (auto* project = dynamic_cast<IProjectSeam*>(Project); project && project->Scene())
        project->Scene()->LightAttenuator = {settings->LightAttenuatorMin, settings->LightAttenuatorOffset,
                                             settings->LightAttenuatorFactor,
                                             settings->LightAttenuatorUnused};
    if (ProjectController) ProjectController->InvalidateView();
}

void TValtiroWebMainForm::miChangeCityClick() {
    if (ProjectsList) ProjectsList->ChangeCity();
}

// --- Help

void TValtiroWebMainForm::miNewFuncClick() {
    namespace tx = foundation::uitext;
    // The window is made once and then reused. While the tutorials are still downloading it is not
    // made; the user gets the remaining progress instead, the pointer stays null, and the next
    // click tries again.
    if (!TutorialsWindow) {
        IMainFormProject* project = FormProject();
        if (project && project->IsDownloadingTutorials()) {
            const std::string text =
                std::string(foundation::UIText(tx::DownloadingIsInProgressTheTutorials)) + "\n" +
                std::string(foundation::UIText(tx::Remaining)) + " " + project->TutorialsStatusText();
            services::LoggedMessageBox(ui::WindowHandleOf(this), text, "ValtiroWeb",
                                       platform::MB_OK | platform::MB_ICONINFORMATION);
        } else if (ProjectsList) {
            TutorialsWindow = new TTutorials(this, "NewFunctions.txt", "NewFunctions.wmv",
                                             ProjectsList->Folders[pfTutorials]);
            TutorialsWindow->setWindowTitle(Text(tx::Tutorials));
        }
    }
    if (TutorialsWindow) TutorialsWindow->ShowWindow();
}

void TValtiroWebMainForm::miOpenHelpClick() {
    if (!ProjectsList) return;
    std::filesystem::path folder = ProjectsList->Folders[pfHelp];
    // A path that ends in a slash has an empty last part, so "data/help/" becomes "data/help".
    // This matters for the test below: with the slash left on, a link would be followed and its
    // target reported as a directory.
    if (!folder.has_filename()) folder = folder.parent_path();
    // Only a folder of its own: a link there could send the desktop anywhere.
    std::error_code error;
    if (std::filesystem::symlink_status(folder, error).type() != std::filesystem::file_type::directory) {
        services::LogError("Help folder missing: " + folder.string());
        return;
    }
    // The slash is put back so that the address names a directory.
    OpenUrlOnDesktop(QUrl::fromLocalFile(QString::fromStdString(folder.string() + "/")));
}

void TValtiroWebMainForm::miNewsClick() {
    ShowAdvert(true);
}

void TValtiroWebMainForm::miLicenseClick() {
    if (!LicenseWindow)
        LicenseWindow =
            new TLicenseWindow(this, ProjectsList ? ProjectsList->Folders[pfProgram] : std::string());
    // The licence window is kept for the next time, while the about dialog lives only for one
    // call. Both are modal, so control returns here when the user closes them.
    LicenseWindow->exec();
}

void TValtiroWebMainForm::miAboutClick() {
    TAboutDialog dialog(this);
    dialog.exec();
}

// --- the advert

void TValtiroWebMainForm::ShowAdvert(bool forced) {
    TProjectSettings* settings = Settings();
    if (!ProjectsList || !settings) return;
    const std::filesystem::path path =
        std::filesystem::path(ProjectsList->Folders[pfLib]) / settings->ReadString("Adv", "File", "adv.jpg");
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return;
    miNews->setVisible(true);
    const std::string digest = FileMd5Hex(path);
    const std::string showed = settings->ReadString("Adv", "Showed", "");
    // The comparison is by content, so a new picture under the old file name is shown. With a
    // stored "ab12" and a file digest of "ab12" an unforced call stops here; an empty stored value
    // does not suppress the picture.
    if (!showed.empty() && showed == digest && !forced) return;
    QPointer<TValtiroWebMainForm> self(this);
    if (Advert) {
        // Shown again: the new picture gets its whole minimum time.
        Advert->Reload();
    } else {
        Advert = new TSplashForm(path, this);
        Advert->OnClick = [self] {
            if (!self || !self->Advert) return;
            // Tag 2 lets wmSplash close the advert at once. The message is posted, not sent,
            // because this code runs inside the advert's own callback and deleting the advert here
            // would destroy the object still executing.
            self->Advert->Tag = 2;
            self->Post(wmSplash, 0, 0);
        };
    }
    Advert->Start(settings->ReadInteger("Adv", "Showtime", 5000), [self] {
        if (self) self->AdvertTimer();
    });
    // Recorded after the start, so a picture that failed to come up is not remembered as shown.
    settings->WriteString("Adv", "Showed", digest);
}

void TValtiroWebMainForm::AdvertTimer() {
    // Once the minimum time has passed the advert closes by itself.
    if (Advert) FreeAdvert();
}

void TValtiroWebMainForm::FreeAdvert() {
    TSplashForm* advert = Advert;
    // The member is cleared before the delete, so anything that runs during the destruction
    // already finds no advert. Calling this without an advert is harmless, as deleting null does
    // nothing.
    Advert = nullptr;
    delete advert;
}

// --- the hint of the view's controls

void TValtiroWebMainForm::ShowHint(THoverRecord* record, QObject* requester) {
    if (!record) return;
    // The control may have gone since the mouse rested on it.
    QWidget* under = nullptr;
    // The recorded address is only compared with living widgets and is not followed, since the
    // object behind it may have been deleted. Both sides are compared as QObject addresses,
    // because a QWidget has two base classes and its pointers need not share one address.
    for (QWidget* widget : QApplication::allWidgets())
        if (static_cast<void*>(static_cast<QObject*>(widget)) == record->Under) under = widget;
    const QString hint = under ? under->toolTip() : QString();
    // No widget or no text: the record is reset so that it does not claim a visible hint, and the
    // label is left untouched.
    if (hint.isEmpty()) {
        record->HintShown = 0;
        record->Excluded = nullptr;
        return;
    }
    int screenWidth = 1024;
    // The screen under the cursor sets the limit, then the primary screen; 1024 remains only when
    // there is neither.
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())
                              ? QGuiApplication::screenAt(QCursor::pos())
                              : QGuiApplication::primaryScreen())
        screenWidth = screen->geometry().width();
    HintWindow->setMaximumWidth(screenWidth);
    HintWindow->setText(hint);
    HintWindow->adjustSize();
    HintWindow->move(QCursor::pos() + QPoint(0, 20));
    HintWindow->show();
    HintWindow->raise();
    // Stopping and starting the timer gives a new hint its full time, even if the previous one was
    // about to expire.
    HintTimer->stop();
    HintRequester = requester;
    HintTimer->start();
    record->HintShown = 1;
    record->Excluded = static_cast<QObject*>(HintWindow);
}

// The timer calls this with notify set, so the requester learns that its hint is gone. The timer
// repeats by default and must be stopped here. The requester is forgotten last, after it has been
// used for the message.
void TValtiroWebMainForm::HideHint(bool notify) {
    HintWindow->hide();
    HintTimer->stop();
    if (notify && HintRequester) PostWindowMessage(HintRequester, wmHintHidden);
    HintRequester = nullptr;
}

void TValtiroWebMainForm::EndSession(int signal) {
    services::LogInfo("Session ends (signal " + std::to_string(signal) + ")");
    // Unsaved work is kept before anything starts to close, as no question is put to the user on
    // this path. With quitting_ set, closeEvent does not ask either.
    if (ProjectsList) ProjectsList->KeepUnsavedWork();
    quitting_ = true;
    // Every event loop ends, an open dialog's too, as if it were cancelled (quit() would close the
    // windows first, and a question box closed that way answers No).
    QCoreApplication::exit(0);
}

// The first call makes a project. Later calls reuse the first one in the list and clear it, after
// the user has agreed to give up its work; a refusal leaves everything as it was.
void TValtiroWebMainForm::NewProjectRoutine() {
    if (!ProjectsList) return;
    if (ProjectsList->Count == 0) {
        Project = MakeProject();
        return;
    }
    if (!ProjectsList->MayCloseAll()) return;
    if (auto* p = dynamic_cast<IMainFormProject*>(ProjectsList->FirstProject()))
        p->SendViewMessage(wmClearProject);
}

void TValtiroWebMainForm::PopupMainMenu(const QPoint& globalPoint) {
    MainMenu1->popup(globalPoint);
}

// Opens a file given to the running program. The order is header check, close question, load.
// False means there is no project, the file was refused, the user kept the current work, or the
// load itself failed.
bool TValtiroWebMainForm::OpenHandedFile(const std::string& path) {
    IMainFormProject* project = FormProject();
    if (!project) return false;
    // A file that is no project is refused before anything of the open project is given up, and
    // the user, who asked for it from outside, is told why in this window.
    auto refuse = [this](const std::string& text) {
        raise();
        activateWindow();
        services::LoggedMessageBox(0, text, "Valtiro WEB", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    };
    // The stream lives only inside this block, so it is gone before OpenProjectFile opens the same
    // path. Errors of the foundation's exception type while opening or reading are turned into a
    // refusal with a message.
    try {
        foundation::TFileStream stream(path, foundation::TFileMode::OpenRead);
        if (int code = CheckProjectFileHeader(stream); code != 0) {
            services::LogError("Handed file refused (" + std::to_string(code) + "): " + path);
            return refuse(ProjectLoadErrorText(code, path));
        }
    } catch (const foundation::Exception& e) {
        services::LogError("Handed file refused: " + e.Message());
        return refuse(std::string(foundation::UIText(foundation::uitext::ProjectFileUnreadable)) + path);
    }
    if (ProjectsList && !ProjectsList->MayCloseAll()) return false;
    bool opened = project->OpenProjectFile(path);
    if (ProjectController) ProjectController->InvalidateView();
    raise();
    activateWindow();
    return opened;
}

void TValtiroWebMainForm::ShutDownControllers() {
    if (ProjectsList) ProjectsList->ShutDownControllers();
}

// Withdraws what the constructor handed out, then frees the list. The order matters: the global,
// the price list, the units and the upload check all lead to the list or its parts and would
// dangle afterwards. The global, prices and units are cleared only if they still are this form's.
// A second call finds null pointers and changes nothing.
void TValtiroWebMainForm::FreeProjectsList() {
    Project = nullptr;
    if (app::ProjectsList == ProjectsList) app::ProjectsList = nullptr;
    if (ProjectsList) {
        if (catalogue::PriceList() == ProjectsList->Price) catalogue::SetPriceList(nullptr);
        if (ProjectsList->Settings && &catalogue::Units() == ProjectsList->Settings->Units.get()) {
            catalogue::SetUnits(nullptr);
            scene::SetLengthUnitSource(nullptr);
        }
    }
    // The installed check captured a plain pointer to the list, so it has to go while the list
    // still exists.
    if (ProjectsList) services::SetLogUploadAllowed(nullptr);
    foundation::FreeAndNil(ProjectsList);
    if (WindowFactory && ProjectWindowFactory == WindowFactory.get()) ProjectWindowFactory = nullptr;
}

// --- messages

std::intptr_t TValtiroWebMainForm::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    (void)lParam;
    switch (message) {
    case wmModuleSwitching:
        // A non-zero wParam freezes painting and zero releases it. The form's own updates and the
        // lock of each project window below it are switched together, so one release message must
        // follow each freeze.
        PaintFrozen = wParam != 0;
        setUpdatesEnabled(!PaintFrozen);
        for (QWidget* child : findChildren<QWidget*>())
            if (auto* window = dynamic_cast<TProjectWindow*>(child)) window->SetRedrawLock(PaintFrozen);
        return 1;
    case wmMayCreateProject: NewProjectRoutine(); return 1;
    case wmSplash:
        // The advert's close request: at once when its time is up, else once it is.
        if (!Advert) return 0;
        if (Advert->Tag == 2)
            FreeAdvert();
        else
            Advert->Tag = 1;
        return 0;
    case wmBeforeUpdateQuestion: FreeAdvert(); return 1;
    case wmLibraryUpdated: ShowAdvert(wParam != 0); return 0;
    case wmShowHint:
        // Both pointers travel as integers. The record must still exist when the message is
        // handled, since ShowHint reads it and writes its result into it.
        ShowHint(reinterpret_cast<THoverRecord*>(wParam), reinterpret_cast<QObject*>(lParam));
        return 0;
    case wmHintHidden:
        // The hint is already reported as hidden, so the requester is dropped first and is not
        // notified a second time.
        HintRequester = nullptr;
        HideHint(false);
        return 0;
    case wmProjectCleared:
        repaint();
        // The message closes the base step of a project just made. It comes after the first show
        // also when the start recovered a crashed run's journal: what showing the recovered
        // project touched (the sheets' layout, a snapshot's camera) is no step of the user's, and
        // closing it would drop the last step the recovery keeps to redo.
        if (ProjectController && ProjectController->Journal) {
            foundation::TChangeMonitor* journal = ProjectController->Journal;
            // The step is closed only when the journal stands at its end. With 3 steps, index 2
            // passes the test; index 1 means one step is left to redo, and nothing is committed.
            if (journal->CurrentIndex >= journal->Count - 1) journal->CommitStep(kBaseStepCode);
        }
        return 0;
    default: return 0;
    }
}

// Delivers the message on a later turn of the event loop, so the caller finishes first. Send's
// result is lost, so a message whose answer matters must be sent directly. If the form is gone by
// then, the message is dropped.
void TValtiroWebMainForm::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    QPointer<TValtiroWebMainForm> self(this);
    QTimer::singleShot(0, this, [self, message, wParam, lParam] {
        if (self) RunGuarded([&] { self->Send(message, wParam, lParam); }, TErrorOrigin::Service);
    });
}

// --- events

void TValtiroWebMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window can be shown many times, after minimizing for instance. The flag is set before
    // FirstShow runs, so another show event during it, from a dialog perhaps, does not start a
    // second project.
    if (!firstShowDone_ && !Project) {
        firstShowDone_ = true;
        RunGuarded([this] { FirstShow(); });
    }
}

// Makes the project, has the city chosen, and posts wmProjectCleared to close the base step. Then
// it opens a file from the command line, if one was given, and finally schedules OnFirstShown.
void TValtiroWebMainForm::FirstShow() {
    if (!ProjectsList) return;
    Project = MakeProject();
    ProjectsList->ChooseCityUntilPriced(false);
    Post(wmProjectCleared, 0, 0);
    QStringList arguments = QCoreApplication::arguments();
    // Argument 0 is the program itself, so the file is argument 1. Further arguments are ignored
    // here.
    if (arguments.size() > 1 && !arguments.at(1).isEmpty()) {
        // A project taken back from a crashed run has work of its own: the close question comes
        // first, and Cancel keeps it in place of the file.
        if (IMainFormProject* project = FormProject(); project && ProjectsList->MayCloseAll())
            project->OpenProjectFile(arguments.at(1).toStdString());
    }
    if (OnFirstShown) {
        QPointer<TValtiroWebMainForm> self(this);
        // Deferred so that the callback runs after this show event has been dealt with. It is
        // tested again inside, because it may have been removed in the meantime.
        QTimer::singleShot(0, this, [self] {
            if (self && self->OnFirstShown) RunGuarded([&] { self->OnFirstShown(); });
        });
    }
}

void TValtiroWebMainForm::closeEvent(QCloseEvent* event) {
    // quitting_ means the question was already answered or must not be asked, as in miExitClick
    // and EndSession. Otherwise a refusal ignores the event, which keeps the window open.
    if (!quitting_ && ProjectsList && !ProjectsList->MayCloseAll()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TValtiroWebMainForm::paintEvent(QPaintEvent* event) {
    // While a module switch is under way, nothing is drawn over the old picture.
    if (PaintFrozen) return;
    QMainWindow::paintEvent(event);
}

void TValtiroWebMainForm::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (ProjectsList) ProjectsList->RefreshDownloadMonitors();
}

void TValtiroWebMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (ProjectsList) ProjectsList->RefreshDownloadMonitors();
}

bool TValtiroWebMainForm::eventFilter(QObject* watched, QEvent* event) {
    // The project window's text names the project (the file's name, or "Project" and a number):
    // the title bar shows it after the program's name.
    if (event->type() == QEvent::WindowTitleChange)
        if (auto* projectWindow = dynamic_cast<TProjectWindow*>(watched);
            projectWindow && projectWindow->parentWidget() == this) {
            const QString project = projectWindow->windowTitle();
            setWindowTitle(project.isEmpty() ? QStringLiteral("Valtiro WEB")
                                             : QStringLiteral("Valtiro WEB - ") + project);
        }
    // Looks at key presses before the focused widget gets them. The cast drops objects that are no
    // widgets, and the window test leaves dialogs alone, since their widgets belong to another
    // top-level window. Returning true ends the event's journey, so a key the project took does
    // not also reach the widget.
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        bool taken = false;
        if (widget && widget->window() == this)
            RunGuarded([&] { taken = PreviewKey(static_cast<QKeyEvent*>(event)); });
        if (taken) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TValtiroWebMainForm::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Z and Ctrl+Shift+Z that no panel took on their way up (a text editor keeps them for its
    // own text) undo and redo in the project whichever panel has the focus, as in the view.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool undoKey =
        event->key() == Qt::Key_Z &&
        (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
    if (undoKey && ProjectController) {
        std::uint16_t key = 'Z';
        bool taken = false;
        RunGuarded([&] { taken = ProjectController->KeyDown(key, ShiftBits(modifiers)); });
        if (taken) {
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// Returns true only if the controller took the key. Shift+H posts its command and still goes on to
// the hot key test, so it is not swallowed by that alone. The match on modifiers is exact:
// Ctrl+Shift+H does not hide the objects.
bool TValtiroWebMainForm::PreviewKey(QKeyEvent* event) {
    IMainFormProject* project = FormProject();
    if (!project) return false;
    Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_H && modifiers == Qt::ShiftModifier) project->PostViewMessage(wmHideObjects);
    // Keys the project does not list as hot keys are left to the focused widget, so ordinary
    // typing is not sent to the controller from here.
    if (!project->IsHotKey(event->key(), modifiers) || !ProjectController) return false;
    auto key = static_cast<std::uint16_t>(ui::VirtualKeyOf(event->key(), event->modifiers()));
    return ProjectController->KeyDown(key, ShiftBits(modifiers));
}

} // namespace app
