// The design module's commands, by family: ExecuteCommand hands each code to the handler of its
// family; the panels and the property list the commands refresh.
#include "app/design/ModDesign.h"

#include "app/design/DesignControls.h"
#include "app/design/ModDesignInternal.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/ProjectSettings.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/UIText.h"
#include "platform/MessageBox.h"
#include "scene/Scene.h"
#include "services/UserActionsLog.h"
#include "tiling/PatternCells.h"
#include "tiling/TileSurface.h"
#include "ui/EditControl.h"
#include "ui/GraphicButtons.h"
#include "ui/LayoutPanel.h"
#include "ui/PropertyList.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace app {

using namespace foundation;
using namespace moddesign;

namespace {

int ShowMessage(const TUITextPair& text, unsigned flags) {
    const std::string shown(UIText(text));
    if (ProjectController) return ProjectController->MessageBox(shown, flags);
    return 1;
}

// The properties the design module shows.
const std::vector<std::int32_t>& ShownProperties() {
    static const std::vector<std::int32_t> ids{cmMaterials, cmEditOffset};
    return ids;
}

// A property edit of the panel in one of its live stages.
bool IsLiveEdit(const TCommandParamsBase* params) {
    const auto* edit = dynamic_cast<const TSetPropertyParams*>(params);
    return edit && edit->Status == ui::csChanging;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Commands

bool TModDesign::FillAddRow(TAddRowParams& params, bool withSource) {
    if (withSource) {
        TModDesignTilePatternCombo* combo = PatternCombo();
        if (Panel && Panel->PatternButton && Panel->PatternButton->Down() && combo &&
            combo->currentIndex() >= 0) {
            if (!combo->IsPatternComplete()) {
                ShowMessage(uitext::CorrectlyAssignTilesInThePattern, platform::MB_ICONWARNING);
                return false;
            }
            params.SetSource(combo->CurrentPattern());
        } else {
            catalogue::TTilePattern* tile = CurrentTile();
            if (!tile) return false;
            params.SetSource(tile);
        }
    }
    if (Panel) {
        if (Panel->Gap) params.Gap = Panel->Gap->GetValue();
        if (Panel->Orientation) params.Orientation = Panel->Orientation->Orientation();
        if (Panel->AlignPanel) params.Alignment = Panel->AlignPanel->AlignWord();
        params.Offset = Panel->OffsetValue();
        if (Panel->NewAreaButton) params.NewArea = Panel->NewAreaButton->Down() ? 1 : 0;
    }
    const THeldRows held = HeldRowCount();
    params.RowCount = held.Count;
    params.ShiftDown = held.Shift ? 1 : 0;
    params.DigitDown = held.Digit ? 1 : 0;
    return true;
}

void TModDesign::AddRow(std::uint8_t code, TCommandParamsBase* given) {
    const std::int32_t value = CommandValue(given);
    TCommandParamsPtr made = CreateCommandParams(code);
    auto* row = dynamic_cast<TAddRowParams*>(made.get());
    if (row && FillAddRow(*row, true)) {
        if (auto* insert = dynamic_cast<TInsertRowParams*>(row)) {
            if (code == cmInsertRow) insert->Side = Panel ? Panel->Side : 0;
            if (code == cmInsertVerticalRow) insert->Side = static_cast<std::uint8_t>(value < 0 ? 0 : value);
        }
        SendToScene(code, row);
        CloseStepIfHandled(code, row);
    }
    if (Panel && Panel->NewAreaButton) Panel->NewAreaButton->SetDown(false);
}

void TModDesign::ResetAlignment() {
    if (Panel && Panel->AlignPanel) Panel->AlignPanel->SetAlignWord(0);
}

void TModDesign::ReplaceSourceCheck() {
    if (!Panel || !Panel->PatternButton || !Panel->PatternButton->Down()) return;
    ShowMessage(uitext::DesignReplaceWithPattern, platform::MB_ICONWARNING);
    if (Panel->SampleButton) Panel->SampleButton->SetDown(true);
    Panel->PatternButton->SetDown(false);
}

// ---------------------------------------------------------------------------------------------
// The commands of the module by family: each family has its handler, and the table below gives
// each code the handler of its family.

TModDesign::TCommandHandler TModDesign::CommandHandler(std::uint8_t code) {
    struct TFamily {
        TCommandHandler Handler;
        std::vector<std::uint8_t> Codes;
    };
    static const std::array<TCommandHandler, 256> handlers = [] {
        const TFamily families[] = {
            {&TModDesign::MoveCommand, {cmRowMoveEnd, cmAreaMoveStart, cmAreaMoveEnd, cmKeyboardMove}},
            {&TModDesign::RowCommand,
             {cmAddRow, cmAddInset, cmInsertRow, cmInsertVerticalRow, cmAlignTiles, cmSwitchRowDirection,
              cmApplyRowOffset}},
            {&TModDesign::TileCommand, {cmSetTileAngle, cmInsertTile, cmReplaceTile, cmReplaceAllTiles}},
            {&TModDesign::SurfaceCommand,
             {cmDelete, tiling::cmClearSurface, cmDeleteTileFromRow, cmCreateBoxFromTiles, cmFillEmptySpace,
              cmSelectAllPlanes, 32, 33, 34, 35, 36, 38, cmMaterials, cmEditOffset, cmGetBoxShape,
              cmSetBoxShape}},
            {&TModDesign::TileSetCommand,
             {cmGetCurrentTile, cmSetCurrentTile, cmTileOrientation, cmSyncCurrentTile, cmSyncTileLibrary,
              cmTileQuery}},
            {&TModDesign::ViewCommand, {cmGetProperties, cmTimedCommand, cmSetView, cmRefresh}},
        };
        std::array<TCommandHandler, 256> table{};
        for (const TFamily& family : families)
            for (std::uint8_t familyCode : family.Codes)
                table[familyCode] = family.Handler;
        return table;
    }();
    return handlers[code];
}

void TModDesign::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    if (!PanelReady()) return;
    // The drag options' re-lay takes the dropped tile out of the tile set and in again, and the
    // tileboard follows the set with commands: those leave open the panel that is re-laying.
    if (!DragOptions || !DragOptions->Reapplying()) CloseDragOptions();
    TCommandParamsPtr own = CreateCommandParams(code);
    const TCommandHandler handler = CommandHandler(code);
    if (!handler) {
        TPanelModule::ExecuteCommand(code, params);
        return;
    }
    (this->*handler)(TDesignCommand{code, params, own.get()});
    InvalidateView();
}

// The ends of the move gestures and the keyboard's moves.
void TModDesign::MoveCommand(const TDesignCommand& command) {
    const std::uint8_t code = command.Code;
    TCommandParamsBase* p = command.Params();
    switch (code) {
    case cmRowMoveEnd:
        FirstPhase = DefaultFirstPhase, StepPhase = DefaultStepPhase, EndPhase = DefaultEndPhase;
        CloseStep(code);
        ExecuteCommand(cmGetProperties, nullptr);
        break;
    case cmAreaMoveStart: {
        TOwned<TBaseList> selected(TBaseObject::New<TBaseList>(nullptr));
        if (scene::TScene* scene = ModuleScene()) scene->CollectSelected(selected.get());
        if (selected->Count == 0 || !Panel->MoveAreaButton) break;
        const QString cancel = QString::fromStdString(std::string(UIText(uitext::Cancel)));
        if (Panel->MoveAreaButton->Caption() != cancel) {
            Panel->MoveAreaButton->SetCaption(cancel);
            FirstPhase = cmAreaMoveStart, StepPhase = cmAreaMove, EndPhase = cmAreaMoveEnd;
            NudgeState = 1;
        } else {
            Panel->MoveAreaButton->SetCaption(
                QString::fromStdString(std::string(UIText(uitext::DesignMoveArea))));
            FirstPhase = DefaultFirstPhase, StepPhase = DefaultStepPhase, EndPhase = DefaultEndPhase;
            NudgeState = 0;
        }
        break;
    }
    case cmAreaMoveEnd:
        if (Panel->MoveAreaButton)
            Panel->MoveAreaButton->SetCaption(
                QString::fromStdString(std::string(UIText(uitext::DesignMoveArea))));
        FirstPhase = DefaultFirstPhase, StepPhase = DefaultStepPhase, EndPhase = DefaultEndPhase;
        CloseStep(code);
        ExecuteCommand(cmGetProperties, nullptr);
        break;
    case cmKeyboardMove:
        if (auto* move = dynamic_cast<TKeyboardMoveParams*>(p)) {
            move->Camera = Camera;
            SendToScene(code, move);
            if (move->MoveCode != 0 && move->MoveCode == EndPhase) ExecuteCommand(move->MoveCode, nullptr);
        }
        break;
    default: break;
    }
}

// New rows and what changes whole rows.
void TModDesign::RowCommand(const TDesignCommand& command) {
    const std::uint8_t code = command.Code;
    TCommandParamsBase* params = command.Given;
    TCommandParamsBase* p = command.Params();
    switch (code) {
    case cmAddRow:
    case cmAddInset:
    case cmInsertRow:
    case cmInsertVerticalRow: AddRow(code, params); break;
    case cmAlignTiles:
        SendToScene(code, p);
        CloseStep(code);
        break;
    case cmSwitchRowDirection:
        SendToScene(code, p);
        if (p->Handled)
            CloseStep(code);
        else
            ShowMessage(uitext::CouldntChangeRowsTypes, 0);
        break;
    case cmApplyRowOffset:
        if (auto* offset = dynamic_cast<TApplyRowOffsetParams*>(command.Own)) {
            offset->Offset = Panel->OffsetValue();
            SendToScene(code, offset);
        }
        CloseStep(code);
        break;
    default: break;
    }
}

// The laid tiles: their angle, a tile inserted, tiles replaced by the current tile.
void TModDesign::TileCommand(const TDesignCommand& command) {
    const std::uint8_t code = command.Code;
    TCommandParamsBase* params = command.Given;
    switch (code) {
    case cmSetTileAngle: {
        // The edit's stage: the angle box sends its status (0 cancelled, 1 changing, 2 finished).
        const auto* given = dynamic_cast<const TSetTileAngleParams*>(params);
        AngleEdited(given ? given->Value : params ? CommandValue(params) : 0);
        break;
    }
    case cmInsertTile: {
        TInsertTileParams insert;
        catalogue::TTilePattern* tile = CurrentTile();
        if (!tile) break;
        insert.SetSource(tile);
        insert.Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
        const std::int32_t value = CommandValue(params);
        insert.Direction = static_cast<std::uint8_t>(1 - (value < 0 ? 0 : value));
        SendToScene(code, &insert);
        CloseStep(code);
        break;
    }
    case cmReplaceTile: {
        ReplaceSourceCheck();
        catalogue::TTilePattern* tile = CurrentTile();
        if (!tile) break;
        TInsertTileParams replace;
        replace.SetSource(tile);
        replace.Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
        SendToScene(code, &replace);
        CloseStep(code);
        break;
    }
    case cmReplaceAllTiles: {
        ReplaceSourceCheck();
        std::vector<ITilePattern*> patterns;
        TGetPatternsParams query;
        query.Patterns = &patterns;
        SendToScene(cmGetPatterns, &query);
        catalogue::TTilePattern* tile = CurrentTile();
        if (patterns.empty() || !tile) break;
        TChangeAllTilesParams change;
        change.Patterns = &patterns;
        change.SetSource(tile);
        change.Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
        SendToScene(code, &change);
        CloseStep(code);
        break;
    }
    default: break;
    }
}

// Edits of the selected surfaces, their contents and boxes, each sent to the scene and closed as
// a step (the box shape is only read).
void TModDesign::SurfaceCommand(const TDesignCommand& command) {
    const std::uint8_t code = command.Code;
    TCommandParamsBase* p = command.Params();
    switch (code) {
    case cmDelete:
    case tiling::cmClearSurface:
    case cmDeleteTileFromRow:
        SendToScene(code, p);
        CloseStep(code);
        ExecuteCommand(cmGetProperties, nullptr);
        ResetAlignment();
        break;
    case cmCreateBoxFromTiles: {
        TProjectSettings* settings = ProgramSettings();
        double height = settings ? settings->LastBoxHeight : 0.1;
        if (!ProjectController || !ProjectController->InputLength(uitext::SetBoxHeight, height)) break;
        if (settings) settings->LastBoxHeight = height;
        if (auto* box = dynamic_cast<TCreateBoxFromTilesParams*>(p)) box->Height = height;
        SendToScene(code, p);
        CloseStep(code);
        break;
    }
    case cmFillEmptySpace:
    case cmSelectAllPlanes:
        SendToScene(code, p);
        CloseStep(code);
        break;
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 38:
    case cmMaterials:
    case cmEditOffset:
        SendToScene(code, p);
        // The live stages of an edit (typing, before Return or leaving the field) stay in the step
        // that the final edit closes: one undo then takes back both the value and what the final
        // edit laid anew.
        if (!IsLiveEdit(p)) CloseStep(code);
        break;
    case cmGetBoxShape: SendToScene(code, p); break;
    case cmSetBoxShape:
        SendToScene(code, p);
        CloseStep(code);
        break;
    default: break;
    }
}

// The current tile, its orientation, the tile set and the tile box of the panel.
void TModDesign::TileSetCommand(const TDesignCommand& command) {
    const std::uint8_t code = command.Code;
    TCommandParamsBase* params = command.Given;
    TCommandParamsBase* p = command.Params();
    switch (code) {
    case cmGetCurrentTile:
        if (auto* current = dynamic_cast<TCurrentTileParams*>(p)) {
            current->Tile = CurrentTile();
            current->Handled = true;
        }
        break;
    case cmSetCurrentTile:
        if (auto* current = dynamic_cast<TCurrentTileParams*>(p)) {
            auto* tile = dynamic_cast<catalogue::TTilePattern*>(current->Tile);
            ShowCurrentTile(tile);
            // A tile that names a pattern fills its slot there, and the pattern is the source.
            if (SelectPatternForTile(PatternCombo(), tile) && Panel->PatternButton)
                Panel->PatternButton->SetDown(true);
            current->Handled = true;
        }
        break;
    case cmTileOrientation:
        if (auto* orientation = dynamic_cast<TTileOrientationParams*>(p)) {
            orientation->Orientation = Panel->Orientation ? Panel->Orientation->Orientation() : 0;
            orientation->Handled = true;
        }
        break;
    case cmSyncCurrentTile: {
        auto* current = dynamic_cast<TCurrentTileParams*>(params);
        auto* pattern = current ? dynamic_cast<catalogue::TTilePattern*>(current->Tile) : nullptr;
        catalogue::TTileLib* tiles = ProjectTiles();
        if (!pattern || !tiles) break;
        TIsTileUsedParams used;
        used.Tile = pattern;
        SendToScene(cmIsTileUsed, &used);
        if (!used.Handled && tiles->RemoveUnlessUsed(pattern->Tile)) {
            RefreshCatalog();
            CloseStep(code);
        }
        break;
    }
    case cmSyncTileLibrary: {
        TEnumTexturesParams textures;
        SendToScene(cmEnumTileTextures, &textures);
        catalogue::TTileLib* tiles = ProjectTiles();
        if (!tiles) break;
        std::vector<catalogue::TTilePattern*> used;
        for (int i = 0; textures.Items && i < textures.Items->Count; ++i)
            if (auto* pattern = dynamic_cast<catalogue::TTilePattern*>(textures.Items->Items[i]))
                used.push_back(pattern);
        if (tiles->RemoveEntriesNotInUse(used)) {
            RefreshCatalog();
            CloseStep(code);
        }
        break;
    }
    case cmTileQuery: {
        TTileQuery query;
        SendToScene(code, &query);
        if (Panel->Angle) {
            // Shown without sending: the box shows the selection's angle, it does not edit it.
            const bool common = query.Angle->Handled && !query.Angle->Mixed;
            shownAngle_ = common ? query.Angle->Value : std::nan("");
            if (common)
                Panel->Angle->SetValueSilently(shownAngle_);
            else
                Panel->Angle->SetTextSilently(QString());
        }
        if (Panel->Offset) {
            if (query.Offset->Handled && !query.Offset->Mixed) {
                Panel->SetOffsetUnit(query.Offset->Value.Kind ? Panel->PercentButton : Panel->MmButton);
                Panel->Offset->SetValue(query.Offset->Value.Value);
            } else {
                Panel->Offset->clear();
            }
        }
        break;
    }
    default: break;
    }
}

// The properties, the panels, the camera presets and the timed command.
void TModDesign::ViewCommand(const TDesignCommand& command) {
    const std::uint8_t code = command.Code;
    TCommandParamsBase* p = command.Params();
    switch (code) {
    case cmGetProperties: GetProperties(); break;
    case cmTimedCommand: {
        const auto start = std::chrono::steady_clock::now();
        SendToScene(code, p);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        char text[64];
        std::snprintf(text, sizeof text, "%.3fms", took.count());
        services::LogInfo(text);
        LastTimedCommand = text;
        break;
    }
    case cmSetView:
        if (auto* view = dynamic_cast<TSetViewParams*>(p)) SetView(view->View);
        break;
    case cmRefresh:
        RefreshPanels();
        RefreshCatalog();
        // The properties shown may be those of a scene a load replaced: asked again.
        GetProperties();
        break;
    default: break;
    }
}

std::vector<std::uint32_t> TModDesign::SelectionIDs() {
    std::vector<std::uint32_t> ids;
    TOwned<TBaseList> selected(TBaseObject::New<TBaseList>(nullptr));
    if (scene::TScene* scene = ModuleScene()) scene->CollectSelected(selected.get());
    for (int i = 0; i < selected->Count; ++i)
        if (auto* obj = dynamic_cast<TBaseObject*>(selected->Items[i])) ids.push_back(obj->ID);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void TModDesign::AngleEdited(std::int32_t stage) {
    if (!Panel->Angle) return;
    const double value = Panel->Angle->GetValue();
    auto send = [&](std::int32_t sentStage) {
        TSetTileAngleParams angle;
        angle.Angle = value;
        angle.Value = sentStage;
        SendToScene(cmSetTileAngle, &angle);
        // Only the edit's end is a step (the scene leaves a live edit unhandled).
        CloseStepIfHandled(cmSetTileAngle, &angle);
    };
    if (stage == ui::csChanging) {
        // A change typed after the selection changed begins an edit of the new selection.
        const bool fresh = !angleEdit_.Active || angleEdit_.Selection != SelectionIDs();
        if (fresh) angleEdit_.Start = shownAngle_;
        send(stage);
        // The bands of selected tiles mark themselves selected on the first command: the
        // selection is taken after it.
        if (fresh) {
            angleEdit_.Active = true;
            angleEdit_.Selection = SelectionIDs();
        }
        return;
    }
    // The end of an edit (finished or cancelled) applies only to the selection it was made for,
    // and a finish only when the value differs from the angle shown when the edit began.
    const bool ours = angleEdit_.Active && angleEdit_.Selection == SelectionIDs();
    const bool changed = !(value == angleEdit_.Start);
    angleEdit_ = {};
    if (!ours) return;
    if (stage == ui::csFinished && !changed) return;
    send(stage);
    if (stage == ui::csFinished) shownAngle_ = value;
}

void TModDesign::GetProperties() {
    if (!Active || !Panel || !Panel->Properties) return;
    if (!PropertyList) {
        PropertyList = TBaseObject::New<ui::TPropertyList>(nullptr);
        PropertyList->SetFilter(ShownProperties());
    }
    PropertyList->Clear();
    TGetPropertiesParams props;
    props.PropertyList = PropertyList;
    SendToScene(cmGetProperties, &props);
    Panel->Properties->setVisible(props.Handled);
    LayOutProperties();
    TAlignParams align;
    SendToScene(cmAlign, &align);
    if (align.Handled) ResetAlignmentTo(align.Alignment);
    Panel->RefitTop();
}

void TModDesign::ResetAlignmentTo(std::uint16_t word) {
    if (Panel && Panel->AlignPanel) Panel->AlignPanel->SetAlignWord(word);
}

void TModDesign::LayOutProperties() {
    LayOutPropertyList(PropertyList, Panel ? Panel->Properties : nullptr);
}

void TModDesign::RefreshProperties() {
    RefreshPropertyList(PropertyList, ModuleScene(), ShownProperties(), Panel ? Panel->Properties : nullptr);
}

void TModDesign::RefreshCatalog() {
    // A project load replaces the tile set: the panel binds to the one the project has now (the
    // box refreshes there).
    if (catalogPanel_) catalogPanel_->SetTileSet(ProjectTiles());
}

void TModDesign::RefreshPanels() {
    if (!Panel) return;
    TProjectSettings* settings = ProgramSettings();
    const TUnits* units = settings ? settings->Units.get() : nullptr;
    Panel->Units = units;
    if (units && Panel->Gap) RefreshGapControl(*Panel->Gap, *units);
    if (units && Panel->Offset) RefreshOffsetControl(*Panel->Offset, *units, Panel->OffsetInPercent());
}

} // namespace app
