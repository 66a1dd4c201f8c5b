/*
 * Builds the right-click menu and runs its entries along two routes: command entries send their
 * code to the active module, while copy and paste of sets and insets go straight to the
 * controller's scene through SendToScene. A copy leaves state behind for a later paste, either a
 * surface ID or an owned list of weak references, and that state is checked again when it is
 * needed. A paste the scene reports as handled is committed as a journal step, and the view is
 * then invalidated. Prepare belongs before each showing, because it sets the article entry and
 * enables the inset entries for the current scene.
 */
#include "app/design/DesignPopup.h"

#include "app/design/DesignControls.h"
#include "app/shell/Processor.h"
#include "app/shell/Seams.h"
#include "catalogue/TileCatalogBoxServices.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseLists.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/UIText.h"
#include "foundation/WeakRefs.h"
#include "scene/Scene.h"
#include "tiling/TileRows.h"

#include <memory>

namespace app {

namespace {

QString Text(const foundation::TUITextPair& pair) {
    return QString::fromStdString(std::string(foundation::UIText(pair)));
}

// The pick kind of objects under the mouse (the plain object pass).
constexpr int PickKindObjects = 0;

// One reference that still resolves is enough. A null or empty list gives false, so the caller
// need not test for it first.
bool HoldsLivingTarget(foundation::TListOfWeakRefs* list) {
    for (int i = 0; list && i < list->Count(); ++i)
        if (foundation::TThreadSafeWeakRef* ref = list->GetRef(i); ref && !ref->Expired() && ref->Get())
            return true;
    return false;
}

} // namespace

TInsertLRRow::TInsertLRRow(QObject* parent, const QString& name, const QString& caption, std::uint8_t code,
                           std::uint8_t value)
    : QAction(caption, parent), Code(code), Value(value) {
    setObjectName(name);
    setData(static_cast<int>(code));
}

// The parameters live on the stack and end with this call, so a receiver must not keep the
// pointer.
void TInsertLRRow::Execute() {
    TCommandValueParams params(Value);
    catalogue::SendModuleCommand(Code, &params);
}

TModDesignPopup::TModDesignPopup(TProcessor* controller, QWidget* parent)
    : TProcessorPopupMenu(parent), controller_(controller) {
    setObjectName(QStringLiteral("TModDesignPopup"));
    namespace t = foundation::uitext;
    // The routine reads ArticleText when it is clicked, not when the menu is built, so this one
    // item serves whatever tile Prepare found last.
    ArticleItem = AddItem(QString(), QStringLiteral("Article"), [this] {
        if (!ArticleText.empty() && OnSelectArticle) OnSelectArticle(ArticleText);
    });
    ArticleItem->setVisible(false);
    // The routine captures code by value because it runs long after the constructor has returned.
    // Fresh parameters are created for each click.
    auto command = [this](const QString& caption, std::uint8_t code) {
        QAction* item = AddItem(caption, QStringLiteral("MDP%1").arg(code), [code] {
            auto params = foundation::CreateCommandParams(code);
            catalogue::SendModuleCommand(code, params.get());
        });
        item->setData(static_cast<int>(code));
        return item;
    };
    command(Text(t::DesignSelectAllPlanes), foundation::cmSelectAllPlanes);
    command(Text(t::DesignFillEmptySpace), foundation::cmFillEmptySpace);
    CopySet = AddItem(Text(t::DesignCopySet), QStringLiteral("ActionCopy"), [this] { CopySetClicked(); });
    PasteSet =
        AddItem(Text(t::DesignInsertSet), QStringLiteral("ActionPaste"), [this] { PasteSetClicked(); });
    PasteSet->setEnabled(false);
    CopyInset =
        AddItem(Text(t::DesignCopyInset), QStringLiteral("ActionInsetCopy"), [this] { CopyInsetClicked(); });
    CopyInset->setEnabled(false);
    PasteInset = AddItem(Text(t::DesignPasteInset), QStringLiteral("ActionInsetPaste"),
                         [this] { PasteInsetClicked(); });
    PasteInset->setEnabled(false);
    auto action = [this](const char* name, const QString& caption, std::uint8_t code, std::uint8_t value) {
        // Created under the menu and handed to the shown item below: the routine holds the raw
        // pointer, so the action has to live as long as that item.
        auto* item = new TInsertLRRow(this, QString::fromLatin1(name), caption, code, value);
        // The item runs through Popup (AddItem's routine), so that what it raises reaches the caller.
        QAction* shown = AddItem(caption, item->objectName(), [item] { item->Execute(); });
        shown->setData(static_cast<int>(code));
        // The menu shows the routine's item; the action keeps the code and value.
        item->setParent(shown);
        return item;
    };
    const QString vertical = Text(t::DesignInsertVerticalRow);
    // Left and right share one command code and differ only in the value, 1 for left and 0 for
    // right. The two tile insertions below are told apart in the same way.
    InsertLRow = action("ActionLR", vertical + Text(t::DesignToTheLeft), foundation::cmInsertVerticalRow, 1);
    InsertRRow = action("ActionRR", vertical + Text(t::DesignToTheRight), foundation::cmInsertVerticalRow, 0);
    InsertLCell = action("ActionLC", Text(t::DesignInsertTileOpposite), foundation::cmInsertTile, 1);
    InsertRCell = action("ActionRC", Text(t::DesignInsertTileAlong), foundation::cmInsertTile, 0);
    DeleteCell = action("ActionDC", Text(t::DesignDeleteTileFromRow), foundation::cmDeleteTileFromRow, 1);
    command(Text(t::DesignCreateBoxFromTiles), foundation::cmCreateBoxFromTiles);
}

TModDesignPopup::~TModDesignPopup() {
    delete Insets;
}

TProcessor* TModDesignPopup::Controller() const {
    // Resolved at each call, so a menu built without a controller follows ProjectController as it
    // changes.
    return controller_ ? controller_ : ProjectController;
}

// The parameters must not be null, since the answer is read from their Handled flag. A missing
// scene and a command nobody handled both give false, and callers treat them alike.
bool TModDesignPopup::SendToScene(std::uint8_t code, foundation::TCommandParamsBase* params) {
    TProcessor* controller = Controller();
    scene::TScene* scene = controller && controller->Project ? controller->Project->Scene() : nullptr;
    if (!scene) return false;
    scene->ExecuteCommand(code, params);
    return params->Handled;
}

// Called only after a handled paste, so that a refused one leaves no step in the journal.
void TModDesignPopup::Closed(std::uint8_t code) {
    if (TProcessor* controller = Controller(); controller && controller->Journal)
        controller->Journal->CommitStep(code);
}

foundation::TObject* TModDesignPopup::CopiedSurface() const {
    if (!SourceID) return nullptr;
    TProcessor* controller = Controller();
    scene::TScene* scene = controller && controller->Project ? controller->Project->Scene() : nullptr;
    return scene ? scene->FindByID(SourceID) : nullptr;
}

void TModDesignPopup::CopySetClicked() {
    foundation::TGetTileSurfacesParams params;
    // On failure the surface remembered from an earlier copy stays, and so does the state of the
    // paste entry.
    if (!SendToScene(foundation::cmGetTileSurfaces, &params) || !params.Items || params.Items->Count < 1)
        return;
    // The source is kept by its ID: a surface deleted meanwhile is not pasted from.
    auto* first = dynamic_cast<foundation::TBaseObject*>(params.Items->Items[0]);
    if (!first) return;
    SourceID = first->GetID();
    PasteSet->setEnabled(SourceID != 0);
}

void TModDesignPopup::PasteSetClicked() {
    foundation::TObject* source = CopiedSurface();
    if (!source) {
        // An ID that no longer resolves is dropped and the entry disabled until the next copy.
        // With no ID remembered there is nothing to reset.
        if (SourceID) {
            SourceID = 0;
            PasteSet->setEnabled(false);
        }
        return;
    }
    foundation::TCopySurfaceContentParams params;
    params.Surface = source;
    if (!SendToScene(foundation::cmPasteSurfaceContent, &params)) return;
    Closed(foundation::cmPasteSurfaceContent);
    // The command can hand back a null Surface; the remembered ID is then given up, although this
    // paste itself counts as done.
    if (!params.Surface) {
        SourceID = 0;
        PasteSet->setEnabled(false);
    }
    auto properties = foundation::CreateCommandParams(foundation::cmGetProperties);
    catalogue::SendModuleCommand(foundation::cmGetProperties, properties.get());
    if (TProcessor* controller = Controller()) controller->InvalidateView();
}

void TModDesignPopup::CopyInsetClicked() {
    foundation::TGetInsetsParams params;
    if (!SendToScene(foundation::cmGetInsets, &params) || !params.Insets || params.Insets->Count() < 1)
        return;
    // The old list is deleted only once a non-empty new one has arrived, so a failed copy keeps
    // the earlier insets available.
    delete Insets;
    Insets = params.TakeInsets();
}

void TModDesignPopup::PasteInsetClicked() {
    if (!Insets) return;
    foundation::TPasteInsetsParams params;
    // Insets keeps its pointer after the paste, so one copy can be pasted several times.
    params.Insets = Insets;
    if (!SendToScene(foundation::cmPasteInsets, &params)) return;
    Closed(foundation::cmPasteInsets);
    if (TProcessor* controller = Controller()) controller->InvalidateView();
}

void TModDesignPopup::RefreshInsetActions() {
    {
        foundation::TGetInsetsParams params;
        CopyInset->setEnabled(SendToScene(foundation::cmGetInsets, &params) && params.Insets &&
                              params.Insets->Count() > 0);
    }
    bool paste = false;
    // Pasting needs both a copied inset that still lives and at least one tile surface reported by
    // the scene. The scene is not asked when the first condition already fails.
    if (HoldsLivingTarget(Insets)) {
        foundation::TGetTileSurfacesParams params;
        paste =
            SendToScene(foundation::cmGetTileSurfaces, &params) && params.Items && params.Items->Count > 0;
    }
    PasteInset->setEnabled(paste);
}

void TModDesignPopup::Prepare(int x, int y) {
    RefreshInsetActions();
    // Cleared before the early return below, so a right-click beside the tiles does not offer the
    // article of the previous one.
    ArticleText.clear();
    ArticleItem->setVisible(false);
    QPoint at(x, y);
    // The parent widget is taken for the view. Without a parent the screen coordinates are used
    // unchanged.
    if (QWidget* view = parentWidget()) at = view->mapFromGlobal(at);
    foundation::TObject* first = nullptr;
    if (PickFirst)
        first = PickFirst(at.x(), at.y());
    else if (TProcessor* controller = Controller(); controller && controller->Context) {
        foundation::TOwned<foundation::TBaseList> picked(
            foundation::TBaseObject::CreateWithID<foundation::TBaseList>(nullptr, 0));
        controller->PickObjects(at.x(), at.y(), PickKindObjects, picked.get(), 0);
        if (picked->Count > 0) first = picked->Items[0];
    }
    // Only the first picked object counts: if it is no tile cell, the article stays hidden even
    // when a cell lies behind it. An empty pick leaves first null, and the cast of null gives
    // null.
    auto* cell = dynamic_cast<tiling::TPatternRowCell*>(first);
    if (!cell || !cell->Tile || !cell->Tile->TileInfo()) return;
    ArticleText = cell->Tile->TileInfo()->Code;
    ArticleItem->setText(Text(foundation::uitext::ArticlePrefix) + QString::fromStdString(ArticleText));
    ArticleItem->setVisible(true);
}

void TModDesignPopup::Popup(int x, int y) {
    Prepare(x, y);
    TProcessorPopupMenu::Popup(x, y);
}

} // namespace app
