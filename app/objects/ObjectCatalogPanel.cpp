/*
 * Keeps the strip's folder bar, the download button and the grid on the same catalogue folder. A
 * choice in the bar runs DoSelect, which empties the grid's list, scans the folder into it and
 * stores its relative path; folder items, stored paths, fetched downloads and rescans all go
 * through the bar's SetPath. The constructor fills the gaps of its context from the running
 * program, wires the parts together and only then gives the bar its root. List and bar hold the
 * same virtual directory pointer, so a scan that rebuilds the tree must be followed by
 * BindObjectsDirectory before anything is listed.
 */
#include "app/objects/ObjectCatalogPanel.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectActions.h"
#include "app/project/Projects.h"
#include "app/shell/Processor.h"
#include "app/updates/UpdateServices.h"
#include "platform/ProgramFolder.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include "foundation/OsPath.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace app {

namespace {

// Null without a controller, without an open project, or when the project object is of another
// type; callers test for it.
TProject* RunningProject() {
    if (ProjectController && ProjectController->Project)
        return dynamic_cast<TProject*>(ProjectController->Project->ProjectObject());
    return nullptr;
}

std::string ProgramObjectsFolder() {
    if (TProject* project = RunningProject())
        if (std::string folder = project->ProgramFolder(pfObjects); !folder.empty()) return folder;
    return (platform::ProgramFolder() / "Lib" / "Objects").string();
}

// The strip above the grid.
constexpr int StripHeight = 28;
constexpr const char* SettingsSection = "ModObjectCatalog";

} // namespace

// ---- TObjectNavibar ---------------------------------------------------------------------------

TObjectNavibar::TObjectNavibar(QWidget* parent) : ui::TDirectoryNaviBar(parent) {
    setObjectName(QStringLiteral("TObjectNavibar"));
}

// A null item leaves grid, button and settings alone, but the base class still hears of it. The
// list changes between BeginUpdate and EndUpdate, so clearing and refilling count as one update.
void TObjectNavibar::DoSelect(ui::TDirectoryNaviItem* item) {
    if (item && Box) {
        TMeshInfoList* list = Box->Items();
        list->BeginUpdate();
        list->Clear();
        if (ManualUpdate) ManualUpdate->SetFolder(item->GetFolderInfo(), item->GetDirectory());
        std::string local = item->GetDirectory();
        // The bar's paths use backslashes, which are ordinary characters in a path outside
        // Windows: "Objects\Chairs\" becomes "Objects/Chairs/" before the scan.
        std::replace(local.begin(), local.end(), '\\', '/');
        ScanObjectFolder(list, local, false);
        if (Settings)
            Settings->WriteString(
                SettingsSection, "CatalogPath",
                NormalCatalogRelative(ui::RelativeNaviPath(RootDirectory, item->GetDirectory())));
        list->EndUpdate();
    }
    ui::TDirectoryNaviBar::DoSelect(item);
}

// ---- TObjectCatalogPanel ----------------------------------------------------------------------

TObjectCatalogPanel::TObjectCatalogPanel(QWidget* owner, const TContext& context)
    : TModulePanel(owner), Context(context) {
    setObjectName(QStringLiteral("TObjectCatalogPanel"));
    setFixedWidth(ui::ScaledPanelWidth());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // The root is settled first because the directory lookup below starts from it.
    if (Context.ObjectsRoot.empty()) Context.ObjectsRoot = ProgramObjectsFolder();
    if (!Context.Settings)
        if (TProject* project = RunningProject()) Context.Settings = project->Settings();
    if (!Context.StartDrag) Context.StartDrag = &StartDesignDrag;
    // Noted before the fallback fills the pointer; afterwards a caller's directory and a looked-up
    // one could not be told apart, and BindObjectsDirectory renews only the latter.
    givenDirectory_ = Context.ObjectsDirectory != nullptr;
    if (!givenDirectory_) Context.ObjectsDirectory = CatalogVirtualDirectory(Context.ObjectsRoot);

    auto* client = new QWidget;
    setWidget(client);
    Strip = new TFlatPanel(client);
    Strip->setFixedHeight(StripHeight);
    ManualUpdate = new TManualUpdateButton(Strip);
    ManualUpdate->setFixedWidth(24);
    ManualUpdate->SetGlyph(GlyphOnMagenta(ActionIconList(), 91));
    Navibar = new TObjectNavibar(Strip);
    auto* strip = new QHBoxLayout(Strip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(ManualUpdate);
    strip->addWidget(Navibar, 1);

    Box = new TObjectCatalogBoxWithGroups(client);
    ApplyCatalogGridTheme(*Box);
    Box->FolderBar = Navibar;
    Box->Items()->VFSDirectory = Context.ObjectsDirectory;
    Box->Items()->VFSLocalRoot = foundation::FormatPathToOs(Context.ObjectsRoot);
    Box->OnRefresh = [this](TObjectCatalogBoxWithGroups*) { Rescan(); };
    Box->OnFolderOpened = [this](TObjectCatalogBoxWithGroups*, catalogue::TFolderInfo* folder) {
        if (folder)
            Navibar->SetPath(foundation::IncludeTrailingBackslash(Navibar->GetPath()) + folder->HintText);
    };
    Box->OnBeginDrag = [this](TObjectCatalogBoxWithGroups* box) { Context.StartDrag(box); };

    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(Strip);
    column->addWidget(Box, 1);

    // DoSelect skips the grid while Box is null and stores nothing without Settings, so these are
    // set before SetRoot, the last step.
    Navibar->Box = Box;
    Navibar->ManualUpdate = ManualUpdate;
    Navibar->Settings = Context.Settings;
    // The bar's folders are local paths; the source's directory stands for the objects folder, so
    // that the folders (and their previews) come from its tree.
    Navibar->CatalogSource = Context.ObjectsDirectory;
    const std::string root =
        foundation::IncludeTrailingBackslash(foundation::ToBackslashPath(Context.ObjectsRoot));
    Navibar->CatalogSourceFolder = root;
    // What the button fetched shows: the folder is chosen again.
    ManualUpdate->OnFetched = [this] { Navibar->SetPath(Navibar->GetPath()); };
    Navibar->SetRoot(root);
}

// Qt deletes the child widgets only after this body, so a late selection in the bar must find no
// grid to fill.
TObjectCatalogPanel::~TObjectCatalogPanel() {
    // The bar's items and the button refer to folder entries: unhook them first.
    Navibar->Box = nullptr;
    Navibar->ManualUpdate = nullptr;
    ManualUpdate->SetFolder(nullptr);
}

std::string TObjectCatalogPanel::CatalogPath() const {
    return NormalCatalogRelative(ui::RelativeNaviPath(
        foundation::IncludeTrailingBackslash(Navibar->RootDirectory), Navibar->GetPath()));
}

void TObjectCatalogPanel::OpenCatalogPath(const std::string& relative) {
    Navibar->SetPath(ConfinedCatalogFolder(Navibar->RootDirectory, relative));
}

// Reads through the bar's settings pointer, the same one DoSelect writes through.
void TObjectCatalogPanel::ReopenCatalog() {
    foundation::TSettings* settings = Navibar->Settings;
    OpenCatalogPath(settings ? settings->ReadString(SettingsSection, "CatalogPath", "") : std::string());
}

void TObjectCatalogPanel::BindObjectsDirectory() {
    if (!givenDirectory_) Context.ObjectsDirectory = CatalogVirtualDirectory(Context.ObjectsRoot);
    Box->Items()->VFSDirectory = Context.ObjectsDirectory;
    Navibar->CatalogSource = Context.ObjectsDirectory;
}

// The path is taken as relative text before the scan, since it outlives the tree that the scan
// replaces. OnRescan takes the place of the update service; with neither, the folder is merely
// listed again.
void TObjectCatalogPanel::Rescan() {
    const std::string path = CatalogPath();
    if (Context.OnRescan)
        Context.OnRescan();
    else if (TUpdateServices* updates = UpdateServices())
        updates->RescanProgramFolder();
    // The scan made the tree anew.
    BindObjectsDirectory();
    Navibar->RefreshItems();
    OpenCatalogPath(path);
}

} // namespace app
