// The drags of the design module: the program's own drags between its widgets, and a tile or
// pattern dragged over a surface of the view, previewed there and laid by the drop, with the drag
// options panel after it.
#include "app/design/ModDesign.h"

#include "app/design/ModDesignInternal.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/modules/ModuleGestures.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "catalogue/TileCatalogBox.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "render/ItemInfo.h"
#include "tiling/PatternCells.h"
#include "tiling/TileRows.h"
#include "ui/LayoutPanel.h"
#include "ui/LogHooks.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace app {

using namespace foundation;
using namespace moddesign;

namespace {

// The state of a drag-over step that tells the drag left the view.
constexpr int DragLeaveState = 1;

// The widget a running drag of ours started from (nil between drags).
QPointer<QObject>& DragSourceSlot() {
    static QPointer<QObject> source;
    return source;
}

TDesignDragRunner& DragRunnerSlot() {
    static TDesignDragRunner runner;
    return runner;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The program's own drags

void SetDesignDragRunner(TDesignDragRunner runner) {
    DragRunnerSlot() = std::move(runner);
}

QObject* DesignDragSource() {
    return DragSourceSlot().data();
}

bool StartDesignDrag(QWidget* source) {
    if (!source) return false;
    DragSourceSlot() = source;
    bool dropped = false;
    if (DragRunnerSlot()) {
        dropped = DragRunnerSlot()(source);
    } else {
        auto* drag = new QDrag(source);
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(DesignDragMimeType), QByteArray());
        drag->setMimeData(data);
        // The tile follows the pointer, held at its centre.
        auto* design =
            ProjectController ? dynamic_cast<TModDesign*>(ProjectController->ActiveModule) : nullptr;
        if (const QPixmap picture = design ? design->DragPicture(source) : QPixmap(); !picture.isNull()) {
            drag->setPixmap(picture);
            drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
        }
        // The drag's loop eats the key events and the pointer's moves: once it runs, the log's
        // hooks stand in front of it, so that the keys held at the drop (Shift, Ctrl, a digit) are
        // known as the user holds them.
        QTimer::singleShot(0, drag, [] { ui::PutLogHooksFirst(); });
        // Whichever action the toolkit proposes for the modifiers held (a move with Shift, a link
        // with Shift and Ctrl) is taken: the source keeps its tile whatever the action.
        dropped =
            drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction) != Qt::IgnoreAction;
    }
    DragSourceSlot() = nullptr;
    return dropped;
}

// ---------------------------------------------------------------------------------------------
// Dragging tiles

TBaseObject* TModDesign::HoveredSurface() {
    return dynamic_cast<TBaseObject*>(hovered_.Get());
}

void TModDesign::SetHovered(TBaseObject* surface) {
    if (surface)
        hovered_.SetTarget(surface);
    else
        hovered_.Detach();
}

void TModDesign::CancelPreview() {
    if (TBaseObject* shown = HoveredSurface()) {
        try {
            shown->ExecuteCommand(cmDragRowCancel, nullptr);
        } catch (const std::exception&) {
            // A surface that fails to clear its preview does not stop the drag.
        }
    }
    SetHovered(nullptr);
}

std::vector<TObject*> TModDesign::SpaceDragCells() {
    std::vector<TObject*> cells;
    for (auto& ref : spaceCells_)
        if (TObject* cell = ref->Get()) cells.push_back(cell);
    return cells;
}

void TModDesign::SetSpaceDragCells(TBaseList* picked) {
    spaceCells_.clear();
    for (int i = 0; picked && i < picked->Count; ++i)
        if (auto* obj = dynamic_cast<TBaseObject*>(picked->Items[i]))
            spaceCells_.push_back(std::make_unique<TThreadSafeWeakRef>(obj));
}

TObject* TModDesign::DraggedItem(QObject* source) {
    if (!source) return nullptr;
    if (IViewWindowSeam* view = View())
        if (static_cast<void*>(source) == view->NativeHandle())
            for (TObject* cell : SpaceDragCells())
                if (auto* laid = dynamic_cast<tiling::TPatternRowCell*>(cell)) return laid->Tile;
    if (catalogPanel_ && catalogPanel_->Tileboard &&
        (source == catalogPanel_->Tileboard || source == static_cast<QObject*>(catalogPanel_->Box)))
        return catalogPanel_->Tileboard->SelectedPattern();
    if (FromPatternCombo(source)) return PatternCombo()->CurrentPattern();
    return nullptr;
}

bool TModDesign::DragFromCataloguePanel() const {
    QObject* source = DesignDragSource();
    return source && catalogPanel_ &&
           (source == static_cast<QObject*>(catalogPanel_->Box) ||
            source == static_cast<QObject*>(catalogPanel_->Tileboard));
}

void TModDesign::ShowCurrentTile(catalogue::TTilePattern* tile) {
    if (Panel && Panel->Orientation) Panel->Orientation->SetTile(tile);
    if (tile && catalogPanel_ && catalogPanel_->Tileboard)
        catalogPanel_->Tileboard->SetItemIndexQuiet(catalogue::IndexInOwner(tile));
}

bool TModDesign::FromPatternCombo(QObject* source) const {
    TModDesignTilePatternCombo* combo = PatternCombo();
    if (!combo || !source) return false;
    return source == combo || (combo->Preview() && source == combo->Preview()->Panel);
}

bool TModDesign::DragTileOverSurface(TObject* item, float x, float y, int kind, bool drop,
                                     render::TRenderContext* context) {
    const bool usable =
        item && (dynamic_cast<catalogue::TTilePattern*>(item) || IsOfClassNamed(item, "TDynamicCell"));
    if (!usable) {
        if (HoveredSurface()) {
            CancelPreview();
            CloseDragOptions();
            InvalidateView();
        }
        return true;
    }
    // 1. The row the drag would lay.
    TDragRowParams params;
    TInsertRowParams& inner = *params.Inner;
    inner.SetSource(item);
    // The factory lets a piece of a panel build the whole panel into an inset.
    if (auto* tile = dynamic_cast<catalogue::TTilePattern*>(item)) tile->SetPanelFactory(PanelPatternFactory);
    FillAddRow(inner, false);
    inner.FromOrientationPanel = kind == dkOrientation ? 1 : 0;
    // 2.
    params.Camera = Camera;
    params.Drop = drop ? 1 : 0;
    // 3. The surface under the point. A drag from the panels has no press in the view: each step
    // picks afresh from where the pointer is.
    StartMovePick(Pick, x, y);
    CurrentX = x;
    CurrentY = y;
    const bool ctrl = KeyHeld(vkControl);
    TObject* target =
        PickMovePoint(ProjectController, Pick, params, CurrentX, CurrentY, ctrl ? 0 : 1, DesignPickTolerance);
    (void)context;
    // 4.
    bool handled = false;
    params.CtrlDown = ctrl ? 1 : 0;
    // 5. After the first drop the options panel's choices decide; a digit held beats "Until the
    // end", as a digit pressed in the panel releases it.
    if (OptionsSaved) {
        params.CtrlDown = SavedOptions.AllWalls ? 1 : 0;
        inner.NoCutting = SavedOptions.CuttingRow ? 0 : 1;
        inner.ShiftDown = SavedOptions.UntilEnd && !inner.DigitDown ? 1 : 0;
        inner.Vertical = SavedOptions.VerticalRow ? 1 : 0;
        SavedOptions.PasteAsInset = 0;
        inner.AsInset = 0;
    }
    // 6. The preview moves off the surface it was on.
    auto* surface = dynamic_cast<TBaseObject*>(target);
    if (HoveredSurface() && HoveredSurface() != surface) CancelPreview();
    // 7.
    if (surface) {
        SetHovered(surface);
        // A step left open before the drag closes before the drop; a drag from the catalogue panel
        // closed it at its start, and what the start did (the tile it took into the tile set) is
        // the drop's.
        if (drop && !DragFromCataloguePanel()) CloseStep(cmDragRowPreview);
        try {
            surface->ExecuteCommand(cmDragRowPreview, &params);
        } catch (const std::exception&) {
            // The drag goes on.
        }
        handled = params.Handled || inner.Handled;
    }
    // 8.
    InvalidateView();
    // 9.
    if (drop && handled) {
        CloseStep(cmDragRowPreview);
        SavedOptions = DragOptionsOf(params);
        ShowDragOptions(params.GroupKind, surface, &params);
        SetHovered(nullptr);
    }
    return handled;
}

void TModDesign::ShowDragOptions(int kind, TBaseObject* surface, TDragRowParams* params) {
    TProject* project = CurrentProject();
    if (kind == 0 || !surface || !params) {
        if (DragOptions) {
            SavedOptions = DragOptions->Options();
            DragOptions->hide();
            // The panel may be closing from inside one of its own handlers.
            DragOptions->deleteLater();
            DragOptions = nullptr;
        }
        // While the module is on screen the "Operation options" group is emptied but keeps its
        // place and height, so that the groups under it do not move under the pointer of the
        // click that closed it; the next drop's options open there again.
        // A note stands in the emptied group, so that it is not left blank.
        if (Panel && Panel->OperationOptions) {
            if (!Active) Panel->OperationOptions->hide();
            if (ui::TLayoutPanel* host = Panel->OperationOptions->GetClientPanel())
                host->GetManager()->Clear();
            Panel->ShowOptionsNote(Active && !Panel->OperationOptions->isHidden());
        }
        if (project)
            for (int key = '0'; key <= '9'; ++key)
                project->UnregisterHotkey(key);
    } else {
        if (DragOptions) {
            DragOptions->Update(kind, surface, *params);
        } else if (Panel && Panel->OperationOptions) {
            Panel->OperationOptions->show();
            Panel->ShowOptionsNote(false);
            ui::TLayoutPanel* host = Panel->OperationOptions->GetClientPanel();
            DragOptions = new TDragOptions(host, !OptionsSaved, SavedOptions, *params, surface, kind,
                                           ProjectController);
            // The re-lay took the dropped tile into the tile set again: it is the current tile, as
            // the drop's start made it.
            DragOptions->OnTileTakenAgain = [this](catalogue::TTilePattern* tile) { ShowCurrentTile(tile); };
            if (host) {
                host->GetManager()->Clear();
                host->GetManager()->BeginRow(ui::rdDown, "DragOptions");
                host->GetManager()->AddControlInstance(DragOptions);
                host->GetManager()->EndRow();
                host->ResizeHandling();
            }
            OptionsSaved = true;
            Panel->OperationOptions->ContentResized();
        }
        if (project)
            for (int key = '0'; key <= '9'; ++key)
                project->RegisterHotkey(key);
    }
    if (Panel) Panel->RefitTop();
}

TObject* TModDesign::DragItemOf(TObject* source, int& kind, bool drop) {
    QObject* widget = DesignDragSource();
    // A model object handed over as the source is the item itself.
    TObject* item =
        source && (dynamic_cast<catalogue::TTilePattern*>(source) || IsOfClassNamed(source, "TDynamicCell"))
            ? source
            : DraggedItem(widget);
    auto* tile = dynamic_cast<catalogue::TTilePattern*>(item);
    kind = tile ? dkPattern : dkTile;
    const bool fromOrientation = Panel && widget && widget == Panel->Orientation;
    const bool fromCombo = FromPatternCombo(widget);
    TModDesignTilePatternCombo* combo = PatternCombo();
    if (drop) {
        std::string panelId;
        int slot = 0;
        if (tile) catalogue::GetPatternPanelPosition(tile, panelId, slot);
        if (tile && !panelId.empty() && combo) {
            // A tile that names a pattern lays the combo's pattern, which its choice filled; while
            // that pattern has empty slots the tile is laid alone.
            if (combo->IsPatternComplete()) {
                item = combo->CurrentPattern();
                kind = dkCombo;
            }
        } else if (!tile && fromCombo) {
            item = combo->CurrentPattern();
            kind = dkCombo;
        } else if (!item && fromOrientation) {
            item = Panel->Orientation->Tile();
            kind = dkOrientation;
        }
    } else if (kind != dkPattern && fromCombo) {
        item = combo->CurrentPattern();
        kind = dkCombo;
    } else if (kind != dkPattern && fromOrientation) {
        item = Panel->Orientation->Tile();
        kind = dkOrientation;
    }
    return item;
}

QPixmap TModDesign::DragPicture(QWidget* source) {
    QPointer<QObject>& slot = DragSourceSlot();
    const QPointer<QObject> running = slot;
    slot = source;
    int kind = dkTile;
    TObject* item = DragItemOf(nullptr, kind, false);
    slot = running;
    if (auto* cell = dynamic_cast<tiling::TDynamicCell*>(item)) {
        QPixmap picture(DragPictureSize, DragPictureSize);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        cell->DrawPatternPreview(
            painter, QRectF(picture.rect()), false,
            tiling::PreviewColoursOf(source ? source->palette() : QPalette(), QPalette::Base));
        return picture;
    }
    auto* pattern = dynamic_cast<catalogue::TTilePattern*>(item);
    auto* preview =
        pattern ? dynamic_cast<render::TItemInfo*>(pattern->Tile) : dynamic_cast<render::TItemInfo*>(item);
    if (!preview || !preview->HasPreviewSource()) return {};
    QPixmap picture(DragPictureSize, DragPictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    preview->DrawPreview(painter, DragPictureSize);
    return picture;
}

TModuleResult TModDesign::DragOver(TObject* source, float x, render::TRenderContext* context, float y,
                                   int state, bool& accept) {
    // A drag that leaves the view (cancelled with Escape, or gone out of it) takes its preview
    // with it: the point it hands over is the pointer's, which may still stand over a surface.
    if (state == DragLeaveState) {
        accept = false;
        if (HoveredSurface()) {
            CancelPreview();
            InvalidateView();
        }
        return mrHandled;
    }
    int kind = dkTile;
    TObject* item = DragItemOf(source, kind, false);
    accept = DragTileOverSurface(item, x, y, kind, false, context);
    return mrHandled;
}

TModuleResult TModDesign::DragDrop(TObject* source, float x, render::TRenderContext* context, float y) {
    int kind = dkTile;
    TObject* item = DragItemOf(source, kind, true);
    DragTileOverSurface(item, x, y, kind, true, context);
    spaceCells_.clear();
    SetHovered(nullptr);
    FocusView();
    return mrHandled;
}

} // namespace app
