#include "print/ModPrint.h"

#include "app/project/Project.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/Processor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/JournalHooks.h"
#include "print/ElementChooser.h"
#include "print/PrintForms.h"
#include "print/PrintPanel.h"
#include "print/PrnSheetViewer.h"
#include "print/PrnSheets.h"
#include "print/PrnStyledSheets.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "tiling/BoxPlanes.h"
#include "ui/Theme.h"

#include <QLayout>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace print {

using namespace foundation;

// ---------------------------------------------------------------------------------------------
// The print scene

void TPrintSceneRoot::InitTracking(TObject* owner) {
    scene::TSceneRootObject::InitTracking(owner);
    app::SetFixedID(this, PrintSceneRootID);
}

void TPrnScene::InitTracking(TObject* owner) {
    scene::TScene::InitTracking(owner);
    app::SetFixedID(this, PrnSceneID);
}

const TBaseClass* TPrnScene::RootClass() {
    return &ClassOf<TPrintSceneRoot>();
}

void TPrnScene::MakeDefaultContent() {
    if (!Root) return;
    SheetManager = Root->Children()->AddNew<TPrnSheetManager>();
    SheetManager->AddDefaultSheet();
    auto* camera = Root->Children()->AddNew<scene::TCommonCamera>();
    SetActiveCamera(camera);
    camera->SetPerspective(false);
}

void TPrnScene::Unlink(TBaseObject* other) {
    if (other == SheetManager) SheetManager = nullptr;
    scene::TScene::Unlink(other);
}

void TPrnScene::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this) && SheetManager)
        context.Writer->WriteCardinal(tagPrnSceneManager, SheetManager->ID);
    scene::TScene::WriteClusters(context);
}

int TPrnScene::ReadCluster(TClusterReadContext& context) {
    if (context.Reader->Tag() == tagPrnSceneManager) {
        ScheduleReference(context, this, MakeSetObjectEvent<&TPrnScene::SetManagerFromLoad>(this));
        return rrHandled;
    }
    return scene::TScene::ReadCluster(context);
}

void TPrnScene::SetManagerFromLoad(TObject*& obj) {
    SheetManager = dynamic_cast<TPrnSheetManager*>(obj);
}

void TPrnScene::PrintPages(QPainter* target, int width, TPrintContext::TSheetEvent onEndSheet,
                           TPrintContext::TSheetEvent onBeginSheet, std::int32_t liveImageCap,
                           double resolutionX, double resolutionY, int height) {
    if (!render::Render2DClass) throw std::runtime_error("No renderer of pages");
    TPrintContext context;
    render::T2DRender* renderer =
        render::CreateOn(render::Render2DClass, target, width, height, static_cast<float>(resolutionX),
                         static_cast<float>(resolutionY));
    InitPrintContext(context, renderer, liveImageCap, std::move(onBeginSheet), std::move(onEndSheet),
                     resolutionX, resolutionY);
    struct TFree {
        TPrintContext& Context;
        ~TFree() { FreePrintContext(Context); }
    } freeContext{context};
    if (!renderer) return;
    renderer->BeginDraw();
    if (SheetManager) SheetManager->Draw2D(context);
    renderer->EndDraw();
    renderer->DrawOverlayImage();
}

void TPrnScene::FitCameraToCurrentSheet(scene::TBaseSceneObject* camera) {
    auto* common = dynamic_cast<scene::TCommonCamera*>(camera);
    if (!common) return;
    scene::TBaseSceneObject* target = SheetManager ? SheetManager->CurrentSheet() : nullptr;
    if (!target) target = Root;
    render::TRect viewport{0, 0, 0, 0};
    const render::TRect* rect = nullptr;
    if (app::ProjectController && app::ProjectController->Context) {
        viewport = app::ProjectController->Context->ViewportRect;
        rect = &viewport;
    }
    common->FitToObjects(target, nullptr, rect, nullptr);
    common->SetZoom(common->Zoom * 0.995);
}

// ---------------------------------------------------------------------------------------------
// The module: life, scene, activation

void TModPrint::InitTracking(TObject* owner) {
    app::TModule::InitTracking(owner);
    app::SetFixedID(this, ModPrintID);
}

void TModPrint::AfterCreate() {
    app::TModule::AfterCreate();
    Include(PrintScene);
    KeyItems = static_cast<TBaseList*>(ClassOf<TBaseList>().CreateWithID(nullptr, 0));
    DragItems = static_cast<TBaseList*>(ClassOf<TBaseList>().CreateWithID(nullptr, 0));
}

void TModPrint::Destroy() {
    StopKeyTimer();
    FormsTarget.Detach();
    FreePanels();
    Forms = nullptr;
    OwnForms.reset();
    FreeAndNil(KeyItems);
    FreeAndNil(DragItems);
    FreeAndNil(PrintScene);
    KeptFrame.Forget();
    app::TModule::Destroy();
}

void TModPrint::FreePanels() {
    delete SidePanel;
    SidePanel = nullptr;
    Chooser = nullptr;
    ChooserWidget = nullptr;
    delete SheetStrip;
    SheetStrip = nullptr;
}

void TModPrint::Unlink(TBaseObject* other) {
    if (other == PrintScene) PrintScene = nullptr;
    app::TModule::Unlink(other);
}

TPrnSheetManager* TModPrint::SheetManager() {
    return PrintScene ? PrintScene->SheetManager : nullptr;
}

app::TProjectSettings* TModPrint::ProgramSettings() {
    if (Settings) return Settings;
    if (auto* project = app::ProjectController ? dynamic_cast<app::TProject*>(
                                                     app::ProjectController->Project
                                                         ? app::ProjectController->Project->ProjectObject()
                                                         : nullptr)
                                               : nullptr)
        return project->Settings();
    return nullptr;
}

scene::TCommonCamera* TModPrint::PrintCamera() {
    return PrintScene ? dynamic_cast<scene::TCommonCamera*>(PrintScene->ActiveCamera) : nullptr;
}

scene::TScene* TModPrint::ModuleScene() {
    if (PrintScene) return PrintScene;
    PrintScene = TBaseObject::CreateWithID<TPrnScene>(this, PrnSceneID);
    // A replayed step that activates the module brings the scene it made, read after the
    // controller's record: default content made here would stand beside it.
    if (IChangeJournal* journal = CurrentJournal(); journal && journal->IsReplaying()) return PrintScene;
    // The step that makes the scene takes it back (the module frees it on the replayed 0xFF005).
    PrintScene->MaskFlags(0);
    JournalAdded(PrintScene);
    PrintScene->MakeDefaultContent();
    QueryPrinter();
    PrintScene->FitCameraToCurrentSheet(PrintScene->ActiveCamera);
    if (SheetStrip) SheetStrip->SetManager(SheetManager());
    return PrintScene;
}

void TModPrint::CreateSidePanel() {
    LoadPrinterSettings();
    if (!SidePanel) {
        auto* panel = new TPrintPanel(nullptr);
        SidePanel = panel;
        auto* chooser = new TElementChooser2(panel->ChooserArea);
        if (QLayout* layout = panel->ChooserArea->layout()) layout->addWidget(chooser);
        QPalette palette = chooser->palette();
        palette.setColor(QPalette::WindowText, ui::ToQColor(ui::ThemeFontColor));
        chooser->setPalette(palette);
        Chooser = chooser;
        ChooserWidget = chooser;
    }
    if (!OwnForms) {
        OwnForms = std::make_unique<TPrintFloatingForms>();
        Forms = OwnForms.get();
    }
    if (!SheetStrip) {
        SheetStrip = new TPrnSheetViewer(nullptr);
        SheetStrip->hide();
    }
    // The print scene is made by the first activation, inside the step the switch begins (a
    // project that never prints keeps none), not here at the program's start.
    AttachPanels();
}

void TModPrint::AttachPanels() {
    TPrnSheetManager* manager = SheetManager();
    if (SheetStrip) SheetStrip->SetManager(manager);
    if (ChooserWidget) {
        ChooserWidget->Manager = manager;
        ChooserWidget->Strip = SheetStrip;
    }
}

void TModPrint::ActivationChanged() {
    app::TModule::ActivationChanged();
    app::IViewWindowSeam* view = app::ProjectController ? app::ProjectController->ViewWindow : nullptr;
    if (!view) return;
    if (Active) {
        // The room's branch caches are built without the edge bands of its wall planes.
        RebuildRoomCaches();
        if (!SidePanel) CreateSidePanel();
        ModuleScene();
        view->ShowSidePanel(SidePanel, true);
        view->ShowBottomStrip(SheetStrip, true);
        ShowSheetsAnew();
    } else if (SidePanel) {
        HideForms();
        if (PrintScene && PrintScene->Selection) {
            TOwned<TBaseList> selected(
                static_cast<TBaseList*>(ClassOf<TBaseList>().CreateWithID(nullptr, 0)));
            PrintScene->CollectSelected(selected.get());
            for (int i = 0; i < selected->Count; ++i)
                if (auto* obj = dynamic_cast<scene::TBaseSceneObject*>(selected->GetItem(i)))
                    obj->SetSelected(false);
        }
        StopKeyTimer();
        view->ShowSidePanel(SidePanel, false);
        view->ShowBottomStrip(SheetStrip, false);
        // The room's caches were built for the sheets' pictures (without the walls' edge bands):
        // the next module draws the room as it shows it (the room builder its plan).
        if (render::ProjectScene && render::ProjectScene->Root) {
            render::ProjectScene->Root->DropCaches();
            render::ProjectScene->Root->InvalidateScene();
        }
    }
}

void TModPrint::ReleaseDeviceResources() {
    app::TModule::ReleaseDeviceResources();
    KeptFrame.Forget();
    if (PrintScene) PrintScene->ReleaseResources();
}

void TModPrint::ReleaseUI() {
    SavePrinterSettings();
    app::IViewWindowSeam* view = app::ProjectController ? app::ProjectController->ViewWindow : nullptr;
    if (view && SidePanel) view->ShowSidePanel(SidePanel, false);
    if (view && SheetStrip) view->ShowBottomStrip(SheetStrip, false);
    FreePanels();
    if (PrintScene) PrintScene->ReleaseResources();
    StopKeyTimer();
    app::TModule::ReleaseUI();
}

void TModPrint::ProjectCleared() {
    FormsTarget.Detach();
    FreeAndNil(PrintScene);
    FreePanels();
    app::TModule::ProjectCleared();
}

void SetPrintViewStates(render::TRenderContext* context) {
    context->SetLighting(true);
    context->SetLightEnabled(0, false);
    context->SetSpecularEnabled(false);
    context->SetColorVertex(false);
    context->SetDepthTest(false);
    context->SetStencilEnabled(false);
    context->SetCullMode(1);
}

void TModPrint::Render(render::TRenderContext* context, int passKind, std::uint32_t flags) {
    if (PrintScene && context) {
        SetPrintViewStates(context);
        if (passKind == 0) KeptFrame.BeginDraw(context, PrintScene, flags);
        context->BeginScene();
        switch (passKind) {
        case 0: PrintScene->Render(context, flags); break;
        case 1: PrintScene->RenderPlain(context, flags); break;
        case 2: PrintScene->RenderPlain(context, flags | 2); break;
        default: break;
        }
        context->EndScene(true);
        if (passKind == 0) KeptFrame.EndDraw(context);
    }
    FinishFrame(context ? passKind : -1);
}

bool TModPrint::RenderKeptFrame(render::TRenderContext* context) {
    if (!PrintScene || !context || !KeptFrame.Matches(context, PrintScene, 0)) return false;
    SetPrintViewStates(context);
    context->BeginScene();
    const bool shown = KeptFrame.Show(context);
    context->EndScene(true);
    if (shown) FinishFrame(0);
    return shown;
}

void TModPrint::FinishFrame(int passKind) {
    // The thumbnails are drawn here, where the view's device is current; the strip shows them.
    if (PrintScene && passKind == 0 && SheetStrip && SheetManager()) {
        bool drawn = false;
        for (int i = 0; i < SheetManager()->SheetCount(); ++i)
            if (TPrnSheet* sheet = SheetManager()->Sheet(i); sheet && !sheet->ThumbnailValid) {
                RenderSheetToBitmap(sheet, TPrnSheetViewer::ThumbnailPixels);
                drawn = true;
            }
        if (drawn) SheetStrip->viewport()->update();
    }
    if (DeferredAction) {
        std::function<void()> action = std::move(DeferredAction);
        DeferredAction = nullptr;
        action();
    }
}

// ---------------------------------------------------------------------------------------------
// Files

void TModPrint::WriteClusters(TClusterWriteContext& context) {
    if (WritesOwnRecords(context, this)) {
        WriteObjectIDRecord(context, this);
        context.Writer->WriteBoolean(app::tagModuleActive, Active);
    }
    if (WritesChildren(context, this) && PrintScene)
        context.Writer->WriteObject(context, PrintScene, tagModPrintScene);
    EndObjectWrite(context, this);
}

int TModPrint::ReadCluster(TClusterReadContext& context) {
    if (ReadObjectIDRecord(context, this)) return rrHandled;
    if (context.Reader->Tag() == tagDeleteObject) {
        const std::uint32_t id = context.Reader->GetCardinal();
        if (PrintScene && PrintScene->ID == id) DropPrintScene(context);
        // The record is consumed either way (another ID names nothing of the module's).
        return rrHandled;
    }
    return app::TModule::ReadCluster(context);
}

void TModPrint::DropPrintScene(TClusterReadContext& context) {
    if (context.Assigner) context.Assigner->RemoveTasksOf(PrintScene);
    FormsTarget.Detach();
    if (SheetStrip) SheetStrip->SetManager(nullptr);
    if (ChooserWidget) ChooserWidget->Manager = nullptr;
    FreeAndNil(PrintScene);
}

TChildAnswer TModPrint::CreateChildForTag(TClusterReadContext& context, std::uint32_t tag) {
    if (tag != tagModPrintScene) return app::TModule::CreateChildForTag(context, tag);
    // A file saved in this module: the controller's record, read first, activated the module,
    // which made a scene with a default sheet. The file's scene takes its place (read into it,
    // the stored sheet manager would stand beside the default one, and both would be drawn).
    if (PrintScene && context.UseIDMap) DropPrintScene(context);
    if (!PrintScene) PrintScene = TBaseObject::CreateWithID<TPrnScene>(this, PrnSceneID);
    // After the reference tasks, when the items have found their walls and floors again.
    if (context.Assigner)
        context.Assigner->AddPostTask(this, context.UseIDMap
                                                ? MakeExecEvent<&TModPrint::AfterFileLoad>(this)
                                                : MakeExecEvent<&TModPrint::AfterReplayLoad>(this));
    return PrintScene;
}

void TModPrint::ShowSheetsAnew() {
    AttachPanels();
    if (TPrnSheetManager* manager = SheetManager()) manager->RelayoutSheets();
    RebuildChooser(true);
    if (PrintScene) PrintScene->ExecuteCommand(cmRefreshPrintItems, nullptr);
    RefreshThumbnail();
    InvalidateView();
}

void TModPrint::AfterFileLoad() {
    // The controller's record, read before the modules' records, made the module active on the
    // sheets it had then: the sheets read since are shown as an activation shows them.
    if (!Active) return;
    RebuildRoomCaches();
    // The stored views and their elements agree as read: laying the sheets out moves the
    // elements, and a write-back would close a step of its own (after a recovery, in place of
    // the step kept to redo).
    TViewWriteBackPause pause;
    ShowSheetsAnew();
}

void TModPrint::ProjectRecovered() {
    // What the layout derives (dimension lines, pictures) belongs to no step: nothing of it is
    // journalled, as nothing of a file's load is.
    foundation::ScopedJournal silence(nullptr);
    AfterFileLoad();
}

void TModPrint::AfterReplayLoad() {
    if (!Active) return;
    RebuildRoomCaches();
    // A replay may have made the print scene and its sheet manager anew.
    AttachPanels();
    RebuildChooser(true);
    RefreshThumbnail(true);
}

void TModPrint::RebuildRoomCaches() {
    if (!render::ProjectScene || !render::ProjectScene->Root) return;
    std::uint8_t& bands = tiling::EdgeBandsEnabled();
    const std::uint8_t before = bands;
    bands = 0;
    try {
        render::ProjectScene->Root->BuildBranchCache(0);
    } catch (...) {
        bands = before;
        throw;
    }
    bands = before;
}

void RegisterModPrintClasses() {
    RegisterBaseClasses<TModPrint, TPrnScene, TPrintSceneRoot>();
}

} // namespace print
