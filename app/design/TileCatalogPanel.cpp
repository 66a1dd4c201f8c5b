#include "app/design/TileCatalogPanel.h"

#include "app/design/ModDesign.h"
#include "app/project/Project.h"
#include "app/project/ProjectActions.h"
#include "app/project/Projects.h"
#include "app/shell/Processor.h"
#include "app/updates/UpdateServices.h"
#include "catalogue/PreviewGen.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "platform/ProgramFolder.h"
#include "services/RemoteFS.h"
#include "ui/GridItems.h"
#include "ui/PropertyList.h"
#include "ui/Theme.h"

#include "foundation/OsPath.h"
#include "foundation/Settings.h"
#include "foundation/StrUtils.h"
#include "foundation/UIText.h"
#include "foundation/VirtualFS.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace app {

namespace fs = std::filesystem;

namespace {

std::uint32_t Argb(ui::TColor color) {
    return ui::VclColorToGPColor(color);
}

QString Text(const foundation::TUITextPair& key) {
    return QString::fromStdString(std::string(foundation::UIText(key)));
}

// The settings the catalogue path lives in: the given ones, else the running project's.
foundation::TSettings* ProjectSettings() {
    if (ProjectController && ProjectController->Project)
        if (auto* project = dynamic_cast<TProject*>(ProjectController->Project->ProjectObject()))
            return project->Settings();
    return nullptr;
}

// The program's tiles folder: the running project's, else the one under the program folder.
std::string ProgramTilesFolder() {
    if (ProjectController && ProjectController->Project)
        if (auto* project = dynamic_cast<TProject*>(ProjectController->Project->ProjectObject()))
            if (std::string folder = project->ProgramFolder(pfTiles); !folder.empty()) return folder;
    return (platform::ProgramFolder() / "Lib" / "Tiles").string();
}

} // namespace

// ---- catalogue folders ------------------------------------------------------------------------

std::string NormalCatalogRelative(std::string relative) {
    std::replace(relative.begin(), relative.end(), '/', '\\');
    while (!relative.empty() && relative.front() == '\\')
        relative.erase(relative.begin());
    while (!relative.empty() && relative.back() == '\\')
        relative.pop_back();
    return relative;
}

foundation::TVirtualDirectory* CatalogVirtualDirectory(const std::string& folder) {
    std::error_code ec;
    const fs::path relative = fs::relative(foundation::FormatPathToOs(folder), platform::ProgramFolder(), ec);
    const std::string text = relative.generic_string();
    if (ec || relative.empty() || text == "." || text.rfind("..", 0) == 0) return nullptr;
    // Source A mirrors the program folder; without the update sources, the root of the file system.
    foundation::TVirtualDirectory* root = foundation::VirtualFS();
    if (TUpdateServices* updates = UpdateServices()) root = updates->SourceA;
    foundation::TVirtualDirectory* directory = nullptr;
    if (!root->FindDirectory(foundation::ToBackslashPath(text), directory)) return nullptr;
    return directory;
}

std::string ConfinedCatalogFolder(const std::string& rootDirectory, const std::string& relative) {
    const std::string root = foundation::IncludeTrailingBackslash(rootDirectory);
    const std::string wanted = NormalCatalogRelative(relative);
    std::string target = root;
    bool inside = !wanted.empty();
    for (const std::string& piece : foundation::SplitString("\\", wanted))
        if (piece.empty() || piece == "." || piece == "..") inside = false;
    if (inside) {
        // Only a folder of the catalogue that is there opens, under its name on disk; anything
        // else opens the root.
        std::error_code ec;
        const fs::path rootLocal = foundation::FormatPathToOs(root);
        const fs::path local = foundation::ResolvePathCI(rootLocal, wanted);
        // A link is followed only when it stays inside the catalogue.
        const fs::path real = fs::canonical(local, ec);
        const fs::path realRoot = ec ? fs::path() : fs::canonical(rootLocal, ec);
        const fs::path inner = ec ? fs::path() : fs::relative(real, realRoot, ec);
        if (!ec && !inner.empty() && inner.generic_string().rfind("..", 0) != 0 &&
            fs::is_directory(real, ec)) {
            const fs::path onDisk = fs::relative(local, rootLocal, ec);
            if (!ec && !onDisk.empty() && onDisk.generic_string().rfind("..", 0) != 0)
                target = root + foundation::ToBackslashPath(onDisk.generic_string());
        }
    }
    return target;
}

void ApplyCatalogGridTheme(ui::TMultiboxWithGroups& grid) {
    grid.SetBackColor(Argb(ui::ThemeGridColor));
    grid.ItemColor = Argb(ui::ThemeGridColor);
    grid.SetHoverColor(Argb(ui::ThemeHotColor));
    grid.SetSelectedColor(Argb(ui::ThemeDownColor));
    grid.TextColor = Argb(ui::ThemeFontColor);
}

// ---- TCustomTileCatalogPanel ------------------------------------------------------------------

TCustomTileCatalogPanel::TCustomTileCatalogPanel(QWidget* owner) : TModulePanel(owner) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ClientArea = new QWidget;
    setWidget(ClientArea);
}

void TCustomTileCatalogPanel::SetLayoutMode(int mode) {
    Mode = mode;
    AlignCustom();
}

void TCustomTileCatalogPanel::AlignCustom() {
    const int w = ClientArea->width();
    const int h = ClientArea->height();
    if (Mode == 1) {
        const int top = std::max(0, (h - BarHeight) / 2);
        if (UpperChild) UpperChild->setGeometry(0, 0, w, top);
        if (LowerChild) LowerChild->setGeometry(0, top, w, h - top);
        return;
    }
    for (QWidget* child : {UpperChild, LowerChild})
        if (child) child->setGeometry(0, 0, w, h);
}

void TCustomTileCatalogPanel::resizeEvent(QResizeEvent* event) {
    TModulePanel::resizeEvent(event);
    // The content follows the panel (the scroll area resizes it after this event otherwise).
    ClientArea->resize(viewport()->size());
    AlignCustom();
}

// ---- TTileCatalogPanel ------------------------------------------------------------------------

TTileCatalogPanel::TTileCatalogPanel(QWidget* owner, const TContext& context)
    : TCustomTileCatalogPanel(owner), Context(context) {
    setObjectName(QStringLiteral("TTileCatalogPanel"));
    setFixedWidth(ui::ScaledPanelWidth());
    if (Context.TilesRoot.empty()) Context.TilesRoot = ProgramTilesFolder();
    if (!Context.StartDrag) Context.StartDrag = &StartDesignDrag;
    if (!Context.TilesDirectory) Context.TilesDirectory = CatalogVirtualDirectory(Context.TilesRoot);
    // F5 in the catalogue: the controller takes the program folder in again (a file added on disk
    // comes into source A's tree, which the catalogue lists).
    if (!Context.OnRefreshRequest)
        Context.OnRefreshRequest = [] {
            if (TUpdateServices* updates = UpdateServices()) updates->RescanProgramFolder();
        };

    // The catalogue part: the toolbar (download button, folder bar, sample-design button) above
    // the catalogue box.
    CatalogPart = new TFlatPanel(Client());
    Toolbar = new TFlatPanel(CatalogPart);
    ManualUpdate = new TManualUpdateButton(Toolbar);
    ManualUpdate->setFixedWidth(24);
    ManualUpdate->SetGlyph(GlyphOnMagenta(ActionIconList(), 91));
    ManualUpdate->setToolTip(Text(foundation::uitext::DownloadFromTheUpdateServer));
    // Hidden until a folder the server offers files for is chosen (in the manual mode).
    Navibar = new TTileNavibar(Toolbar);
    ShowDesign = new TShowDesignButton(Toolbar);
    ShowDesign->setFixedWidth(24);
    auto* bar = new QHBoxLayout(Toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(ManualUpdate);
    bar->addWidget(Navibar, 1);
    bar->addWidget(ShowDesign);
    // The bar grows a line when its path wraps: the split follows it.
    Navibar->installEventFilter(this);

    Box = new catalogue::TTileCatalogBoxWithGroups(CatalogPart);
    ApplyCatalogGridTheme(*Box);
    Box->FolderBar = Navibar;
    Box->Tiles()->VFSDirectory = Context.TilesDirectory;
    Box->Tiles()->VFSLocalRoot = foundation::FormatPathToOs(Context.TilesRoot);
    Box->OnFolderOpened = [this](catalogue::TTileCatalogBoxWithGroups*, catalogue::TFolderInfo* folder) {
        if (!folder) return;
        Navibar->SetPath(foundation::IncludeTrailingBackslash(Navibar->GetPath()) + folder->HintText);
    };
    Box->OnRefresh = [this](catalogue::TTileCatalogBoxWithGroups*) {
        if (Context.OnRefreshRequest) Context.OnRefreshRequest();
        // The drop-downs take the folders of the tree as it is now, then the path opens again.
        Navibar->RefreshItems();
        Navibar->SetPath(Navibar->GetPath());
    };
    Box->OnDragStarting = [this](catalogue::TTileCatalogBoxWithGroups*) {
        if (Context.OnSampleDragStart) Context.OnSampleDragStart();
    };
    Box->OnBeginDrag = [this](catalogue::TTileCatalogBoxWithGroups* box) { return Context.StartDrag(box); };
    auto* part = new QVBoxLayout(CatalogPart);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(0);
    part->addWidget(Toolbar);
    part->addWidget(Box, 1);

    Navibar->Box = Box;
    Navibar->ShowDesign = ShowDesign;
    Navibar->ManualUpdate = ManualUpdate;
    // What the button fetched shows: the folder is chosen again.
    ManualUpdate->OnFetched = [this] { Navibar->SetPath(Navibar->GetPath()); };
    Navibar->Settings = Context.Settings ? Context.Settings : ProjectSettings();
    // The bar's folders are local paths; the source's directory stands for the tiles folder, so
    // that the folders (and their previews) come from its tree.
    Navibar->CatalogSource = Context.TilesDirectory;
    const std::string root =
        foundation::IncludeTrailingBackslash(foundation::ToBackslashPath(Context.TilesRoot));
    Navibar->CatalogSourceFolder = root;
    Navibar->SetRoot(root);

    // The tileboard above the catalogue part.
    Tileboard = new catalogue::TTileLibraryBox(Client());
    Tileboard->setToolTip(Text(foundation::uitext::Tileboard));
    Tileboard->OnDrag = [this](catalogue::TTileLibraryBox*, catalogue::TTilePattern*) {
        if (Context.OnSampleDragStart) Context.OnSampleDragStart();
    };
    Tileboard->OnBeginDrag = [this](catalogue::TTileLibraryBox* box) { Context.StartDrag(box); };
    SetTileSet(Context.TileSet);

    UpperChild = Tileboard;
    LowerChild = CatalogPart;
    BarHeight = Navibar->height();
    SetLayoutMode(1);
}

TTileCatalogPanel::~TTileCatalogPanel() {
    // The bar's items and the buttons refer to the box's folder entries: unhook them first.
    Navibar->Box = nullptr;
    Navibar->ShowDesign = nullptr;
    Navibar->ManualUpdate = nullptr;
    ShowDesign->SetFolder(nullptr);
    Tileboard->SetTileLib(nullptr);
}

void TTileCatalogPanel::SetTileSet(catalogue::TTileLib* tileSet) {
    if (!tileSet) tileSet = dynamic_cast<catalogue::TTileLib*>(ProjectTileSet);
    Context.TileSet = tileSet;
    Tileboard->SetTileLib(tileSet);
}

std::string TTileCatalogPanel::CatalogPath() const {
    const std::string root = foundation::IncludeTrailingBackslash(Navibar->RootDirectory);
    return NormalCatalogRelative(ui::RelativeNaviPath(root, Navibar->GetPath()));
}

void TTileCatalogPanel::OpenCatalogPath(const std::string& relative) {
    Navibar->SetPath(ConfinedCatalogFolder(Navibar->RootDirectory, relative));
}

void TTileCatalogPanel::ReopenCatalog() {
    foundation::TSettings* settings = Navibar->Settings;
    OpenCatalogPath(settings ? settings->ReadString("ModDesign", "CatalogPath", "") : std::string());
}

bool TTileCatalogPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Navibar && event->type() == QEvent::Resize) AlignCustom();
    return TCustomTileCatalogPanel::eventFilter(watched, event);
}

void TTileCatalogPanel::AlignCustom() {
    BarHeight = Navibar ? Navibar->height() : 0;
    TCustomTileCatalogPanel::AlignCustom();
}

} // namespace app
