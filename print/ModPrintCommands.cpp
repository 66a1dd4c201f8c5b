// The print module's commands, printing, the JPEG export, the printer set-up and settings.
#include "app/project/Project.h"
#include "app/project/ProjectSettings.h"
#include "app/shell/Processor.h"
#include "catalogue/PreviewGen.h"
#include "foundation/ClassRegistry.h"
#include "foundation/UIText.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "print/ModPrint.h"
#include "print/PrinterJobs.h"
#include "print/PrnSheetViewer.h"
#include "print/PrnSheets.h"
#include "render/RenderContext.h"
#include "scene/Cameras.h"
#include "services/UserActionsLog.h"

#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>

namespace print {

using namespace foundation;

namespace {

// Holds the replacement print dialog in a function-local static, made on first use. Returning a
// reference lets the setter assign through the same accessor the dialog code reads; an empty
// runner means the Qt dialog is shown.
TPrintDialogRunner& PrintDialogRunner() {
    static TPrintDialogRunner runner;
    return runner;
}

TPageSetupRunner& PageSetupRunner() {
    static TPageSetupRunner runner;
    return runner;
}

// Asks for the printer options, through the replacement runner when one is set. The answer starts
// as not accepted with pages 0 to 0, so a cancelled dialog returns it unchanged and the caller
// stops.
TPrintDialogAnswer RunPrintDialog(QPrinter* printer, int maxPage) {
    if (PrintDialogRunner()) return PrintDialogRunner()(printer, maxPage);
    TPrintDialogAnswer answer;
    QPrintDialog dialog(printer);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, maxPage);
    dialog.setFromTo(1, maxPage);
    if (dialog.exec() != QDialog::Accepted) return answer;
    answer.Accepted = true;
    // The dialog's own PDF printer ("Print to File (PDF)") is printed to like any printer: the
    // device writes the file the dialog named. A print-to-file of another format gives the JPEG
    // pages.
    answer.PrintToFile =
        printer->outputFormat() != QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
    // The page numbers are filled in for an explicit page range alone. Left at 0 they tell
    // PrintSheets to take all sheets.
    if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
        answer.FromPage = dialog.fromPage();
        answer.ToPage = dialog.toPage();
    }
    return answer;
}

bool RunPageSetup(QPrinter* printer) {
    if (PageSetupRunner()) return PageSetupRunner()(printer);
    QPageSetupDialog dialog(printer);
    return dialog.exec() == QDialog::Accepted;
}

int Message(const std::string& text, unsigned flags) {
    return ModuleMessage(text, flags);
}

std::string Text(const TUITextPair& pair) {
    return std::string(UIText(pair));
}

// The project window's caption, used in the save dialog and the print job's title. Without a
// project controller it is empty, so the job title is then just the button text and a space.
std::string WindowCaption() {
    return app::ProjectController ? app::ProjectController->GetWindowCaption() : std::string();
}

} // namespace

void SetPrintDialogRunner(TPrintDialogRunner runner) {
    PrintDialogRunner() = std::move(runner);
}

void SetPageSetupRunner(TPageSetupRunner runner) {
    PageSetupRunner() = std::move(runner);
}

// ---------------------------------------------------------------------------------------------
// Shared steps

void TModPrint::HideForms() {
    if (Forms) Forms->Hide();
}

void TModPrint::RefreshThumbnail(bool all) {
    if (SheetStrip) SheetStrip->InvalidateThumbnails(all);
}

void TModPrint::InvalidateView() {
    if (app::ProjectController) app::ProjectController->InvalidateView();
}

void TModPrint::RebuildChooser(bool clear) {
    if (Chooser) Chooser->Rebuild(clear);
}

// Records an undo step in the project's journal under the command's code. With no controller or no
// journal nothing is recorded, but the change the command made stands, so the module also works on
// its own.
void TModPrint::CommitStep(std::uint8_t code) {
    if (app::ProjectController && app::ProjectController->Journal)
        app::ProjectController->Journal->CommitStep(code);
}

namespace {

// Passes a command to the room scene of the open project. Without one the parameters come back
// untouched, so callers that test Handled then skip their follow-up steps.
void SendToRoomScene(std::uint8_t code, TCommandParamsBase* params) {
    if (render::ProjectScene) render::ProjectScene->ExecuteCommand(code, params);
}

} // namespace

// The weak reference is resolved at each call, because the snapshot may have been deleted while
// the forms were open. The result tells whether the target still lives, not whether it handled the
// command; for that the callers look at Handled in the parameters.
bool TModPrint::SendToFormsTarget(std::uint8_t code, TCommandParamsBase* params) {
    TObject* target = FormsTarget.Get();
    if (!target) return false;
    if (auto* obj = dynamic_cast<TBaseObject*>(target)) obj->ExecuteCommand(code, params);
    return true;
}

// Runs as the deferred action after a ratio or focus change. It reads the snapshot's frame, ratio
// and focus back with Action 0, moves the ratio form to the new frame, then returns the keyboard
// focus to the view.
void TModPrint::GiveFocusBack() {
    if (Forms && PrintScene && PrintScene->Root) {
        TModifySnapshotParams read;
        read.Action = 0;
        // The forms' own snapshot is asked first. When it is gone the read goes to the children of
        // the scene root, and if none of them answers, Handled stays false and the form is left
        // where it is.
        auto* target = dynamic_cast<TBaseObject*>(FormsTarget.Get());
        if (target)
            target->ExecuteCommand(cmModifySnapshot, &read);
        else
            PrintScene->Root->Children()->ExecuteCommand(cmModifySnapshot, &read);
        if (read.Handled)
            Forms->ShowRatioAt({read.Frame[0], read.Frame[1], read.Frame[2]},
                               {read.Frame[3], read.Frame[4], read.Frame[5]}, true, read.Focus, read.Ratio);
    }
    // While the user is typing in the focus field the view must not take the keyboard, or the
    // entry would be cut off after the first change.
    if (!(Forms && Forms->FocusFieldHasFocus())) FocusView();
}

// ---------------------------------------------------------------------------------------------
// Commands

void TModPrint::ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) {
    TPrnSheetManager* manager = SheetManager();
    switch (code) {
    case cmGetProperties:
        if (Active) {
            // The panels are attached before the chooser is rebuilt, since a replay or load may
            // have replaced the sheet manager they show.
            AttachPanels();
            RebuildChooser(true);
            RefreshThumbnail();
            InvalidateView();
        }
        return;
    case cmEnumTextures:
    case cmEnumMaterials:
    case cmExtRenderImageReady:
    case 130:
        if (PrintScene) PrintScene->ExecuteCommand(code, params);
        return;
    case cmSetView:
        if (scene::TCommonCamera* camera = PrintCamera(); camera && PrintScene) {
            // The target pose is set up on the flight camera, not on the camera in use, and
            // StartFlight then moves the view there. Position and zoom are reset first so that the
            // fit does not start from the pose of an earlier flight.
            scene::TCommonAnimateCamera* flight = camera->FlightCamera();
            flight->Position->SetPoint({0, 0, 0});
            flight->SetZoom(1);
            PrintScene->FitCameraToCurrentSheet(flight);
            camera->StartFlight(nullptr);
        }
        return;
    case cmRefresh:
        if (manager)
            if (TPrnSheet* sheet = manager->CurrentSheet()) sheet->ExecuteCommand(code, params);
        InvalidateView();
        return;
    case cmNewSheet:
        // The forms belong to a snapshot on the sheet shown so far, so they are hidden before
        // another sheet is added.
        HideForms();
        if (!manager) return;
        manager->AddDefaultSheet();
        RebuildChooser(false);
        CommitStep(cmNewSheet);
        InvalidateView();
        return;
    case cmDeleteSheet: {
        auto* p = dynamic_cast<TSetCurrentSheetParams*>(params);
        // The last remaining sheet cannot be deleted: with fewer than two sheets the command ends
        // before the question is asked, and Handled stays false.
        if (!p || !manager || manager->SheetCount() < 2) return;
        char question[128];
        std::snprintf(question, sizeof(question), std::string(UIText(uitext::DeleteSheetD)).c_str(),
                      manager->CurrentIndex + 1);
        if (Message(question, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) return;
        TPrnSheet* doomed = manager->Sheet(p->Sheet);
        if (!doomed) return;
        // Compared before the sheet is freed, because afterwards the index may stand for a
        // different sheet or for none.
        const bool wasCurrent = p->Sheet == manager->CurrentIndex;
        FreeObject(doomed);
        if (wasCurrent) {
            TSetCurrentSheetParams select;
            // Keeps the selection within the sheets that are left. With three sheets and the last
            // one current, index 2 is limited to 2 - 1 = 1. Going through cmSelectSheet also hides
            // the forms and rebuilds the chooser for the newly shown sheet.
            select.Sheet = std::min(manager->CurrentIndex, manager->SheetCount() - 1);
            ExecuteCommand(cmSelectSheet, &select);
        } else if (manager->CurrentIndex >= manager->SheetCount()) {
            manager->SelectSheet(manager->SheetCount() - 1);
        }
        p->Handled = true;
        CommitStep(cmDeleteSheet);
        InvalidateView();
        return;
    }
    // Selecting a sheet changes what is shown, not the document, so no undo step is committed
    // here. The chooser is rebuilt because its entries reflect the current sheet.
    case cmSelectSheet: {
        HideForms();
        auto* p = dynamic_cast<TSetCurrentSheetParams*>(params);
        if (!p || !manager) return;
        manager->SelectSheet(p->Sheet);
        RebuildChooser(false);
        p->Handled = true;
        RefreshThumbnail();
        InvalidateView();
        return;
    }
    case cmGetPrintItems:
    case cmInitPrintObject: SendToRoomScene(code, params); return;
    case cmGetPrintPlacements:
        if (manager) manager->ExecuteCommand(code, params);
        return;
    case cmModifyPrintObject:
        if (manager)
            if (TPrnSheet* sheet = manager->CurrentSheet()) {
                sheet->ExecuteCommand(code, params);
                // An undo step is committed only when the sheet reports that it handled the
                // change; otherwise a refused change would leave an empty step in the journal.
                if (params && params->Handled) {
                    RefreshThumbnail();
                    CommitStep(cmModifyPrintObject);
                    InvalidateView();
                }
            }
        return;
    case cmModifyZOffset: {
        if (!PrintScene) return;
        auto* p = dynamic_cast<TModifyZOffsetParams*>(params);
        TModifyZOffsetParams own;
        // No parameters of this type means the call comes from the zoom form: its value is written
        // (Direction 1) to the snapshot the forms were opened for, or to the whole print scene
        // when that snapshot is gone. Callers with parameters of their own address the scene
        // directly.
        if (!p) {
            own.Direction = 1;
            own.CameraValue = Forms ? Forms->ZoomValue() : 0;
            p = &own;
            if (!SendToFormsTarget(code, p)) PrintScene->ExecuteCommand(code, p);
        } else {
            PrintScene->ExecuteCommand(code, p);
        }
        // Direction 1 writes a value, so the thumbnail is out of date; other directions leave it
        // as it is.
        if (p->Direction == 1) RefreshThumbnail();
        InvalidateView();
        return;
    }
    case cmPaper: {
        auto* p = dynamic_cast<TPaperParams*>(params);
        if (!PrintScene || !p) return;
        PrintScene->ExecuteCommand(code, p);
        // After a paper change that was applied, the sheet may have other proportions, so the
        // active camera is fitted again at once, without a flight. A query, or a change nobody
        // handled, leaves camera and journal alone.
        if (p->Direction == 1 && p->Handled) {
            RefreshThumbnail();
            PrintScene->FitCameraToCurrentSheet(PrintScene->ActiveCamera);
            CommitStep(cmPaper);
        }
        InvalidateView();
        return;
    }
    case cmPrintToFile:
        if (!manager) return;
        // The range is zero-based and includes both ends; the page callbacks skip sheets outside
        // it. It has to be set before the export starts, since otherwise the range of an earlier
        // print would still apply.
        FirstSheet = 0;
        LastSheet = manager->SheetCount() - 1;
        PrintSheetsToJpeg(300);
        return;
    case cmPrint: PrintSheets(); return;
    case cmPrinterSetup: PrinterSetup(); return;
    case cmNewSnapshot: NewSnapshot(); return;
    case cmModifySnapshot: {
        auto* p = dynamic_cast<TModifySnapshotParams*>(params);
        // Actions 3 and 4 concern the snapshots of the room, so the room scene gets them first.
        // Action 4 goes on to the print scene too, with the same parameters, and then the chooser
        // and all thumbnails are refreshed, as more than the current sheet may show the snapshot.
        if (p && (p->Action == 3 || p->Action == 4)) {
            SendToRoomScene(code, p);
            if (p->Action == 4 && PrintScene) PrintScene->ExecuteCommand(code, p);
            if (p->Handled) {
                if (p->Action == 4) {
                    RebuildChooser(true);
                    RefreshThumbnail(true);
                    InvalidateView();
                }
                CommitStep(cmModifySnapshot);
            }
            return;
        }
        if (!PrintScene) return;
        // From the ratio form: the ratio goes to the snapshot the form was opened for.
        TModifySnapshotParams set;
        set.Action = 1;
        set.Ratio = Forms ? Forms->RatioIndex() : (p ? p->Ratio : 0);
        // Unlike the zoom offset there is no fallback to the scene: a ratio chosen for a deleted
        // snapshot is dropped instead of being applied to others.
        if (!SendToFormsTarget(code, &set)) return;
        if (set.Handled) {
            // A new ratio changes the shape of the snapshot's frame, so the sheet's content is
            // laid out again before the thumbnail is redrawn.
            if (manager)
                if (TPrnSheet* sheet = manager->CurrentSheet()) sheet->LayoutContent();
            RefreshThumbnail();
        }
        // Put off to the end of the frame, so that the form is placed by the frame position that
        // holds after the new layout has been drawn. The action is kept in this module, which is
        // why capturing the module pointer is enough.
        DeferredAction = [this] { GiveFocusBack(); };
        InvalidateView();
        return;
    }
    case cmZoomTo:
        if (auto* p = dynamic_cast<TZoomToParams*>(params); p && PrintScene)
            if (scene::TCommonCamera* camera = PrintCamera()) {
                // A flight still under way is stopped first, so that the new one does not compete
                // with it for the camera.
                camera->StopFlight(true);
                scene::TCommonAnimateCamera* flight = camera->FlightCamera();
                flight->Position->SetPoint({0, 0, 0});
                flight->SetZoom(1);
                // The viewport is passed on only when a render context exists; without one the fit
                // gets a null rectangle.
                render::TRect viewport{0, 0, 0, 0};
                const render::TRect* rect = nullptr;
                if (app::ProjectController && app::ProjectController->Context) {
                    viewport = app::ProjectController->Context->ViewportRect;
                    rect = &viewport;
                }
                if (auto* target = dynamic_cast<scene::TBaseSceneObject*>(p->Target))
                    flight->FitToObjects(target, nullptr, rect, nullptr);
                camera->StartFlight(nullptr);
            }
        return;
    case cmSetSnapshotFocus: {
        // Acts only on a call without parameters, the form's own; a call that carries parameters
        // is ignored here.
        if (params || !PrintScene) return;
        // From the ratio form: the focus goes to the snapshot the form was opened for.
        TSetSnapshotFocusParams set;
        set.Focus = Forms ? Forms->FocusValue() : 0;
        SendToFormsTarget(code, &set);
        DeferredAction = [this] { GiveFocusBack(); };
        InvalidateView();
        return;
    }
    default:
        HideForms();
        app::TModule::ExecuteCommand(code, params);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// New snapshot

void TModPrint::NewSnapshot() {
    auto* project = app::ProjectController && app::ProjectController->Project
                        ? dynamic_cast<app::TProject*>(app::ProjectController->Project->ProjectObject())
                        : nullptr;
    app::TModulesList* modules = project ? project->Modules() : nullptr;
    const TBaseClass* viewClass = BaseClassRegistry().TryFind("TModView");
    app::TModule* view = modules && viewClass ? modules->FindModule(*viewClass) : nullptr;
    if (!view) return;
    // Declared before the first change so that its scope covers the view's command, the placing of
    // the element and the final commit. Moved further down, it would miss the snapshot's creation.
    TUndoGroup group;
    TNewSnapshotParams params;
    view->ExecuteCommand(cmNewSnapshot, &params);
    // Kind stays 0 when the view made no snapshot; there is then nothing to place and no step to
    // commit.
    if (params.Kind == 0) return;
    const TBaseClass& cls = PrintElementClass(params.Kind);
    const TElementLink link = TElementLink::Key(params.Number);
    if (Chooser) {
        Chooser->AddSwitchedOnEntry(cls, link);
    } else {
        // Without the chooser the element goes on the current sheet as ticking its entry would.
        TModifyPrintObjectParams place;
        place.ElementClass = &cls;
        place.Element = link;
        place.Operation = 0;
        ExecuteCommand(cmModifyPrintObject, &place);
    }
    CommitStep(cmNewSnapshot);
}

// ---------------------------------------------------------------------------------------------
// Printer

void TModPrint::ShowPrinterError(const std::string& text) {
    Message(text.empty() ? Text(uitext::PrinterIsNotResponding) : text, platform::MB_ICONERROR);
}

// Runs a job that reads the printer's paper and gives its size to all sheets through the manager.
// On failure the sheets and the landscape output keep their values, so callers must check the
// result before using either.
bool TModPrint::QueryPrinter(bool* landscape) {
    auto job = std::make_shared<TPrinterParams>();
    if (!RunPrinterJob(job, 1000)) return false;
    if (TPrnSheetManager* manager = SheetManager()) manager->SetPaperSize(job->Width, job->Height);
    if (landscape) *landscape = job->PreviousOrientation != 0;
    return true;
}

// Prints in four stages: read the paper, settle printer and range, run the print job, report the
// outcome. The paper size is given to the manager before the dialog opens, so it stays applied
// even when the user cancels.
void TModPrint::PrintSheets() {
    TPrnSheetManager* manager = SheetManager();
    if (!manager) return;
    {
        auto job = std::make_shared<TPrinterParams>();
        if (!RunPrinterJob(job, 1000)) {
            ShowPrinterError(job->Error);
            return;
        }
        manager->SetPaperSize(job->Width, job->Height);
    }
    const int count = manager->SheetCount();
    std::shared_ptr<TPrinterHost> host = Printer();
    TPrintDialogAnswer answer;
    if (host->PdfSelected()) {
        // The PDF file printer: every sheet, into the file the user names.
        const std::string file =
            AskFileName(Text(uitext::PdfDocument) + " (*.pdf)|*.pdf", "*.pdf", Text(uitext::PrintButton));
        // Cancelling the file dialog ends the command before the output format or file name of the
        // device is touched.
        if (file.empty()) return;
        host->Device->setOutputFormat(QPrinter::PdfFormat);
        host->Device->setOutputFileName(QString::fromStdString(file));
        answer.Accepted = true;
    } else {
        answer = RunPrintDialog(host->Device.get(), count);
    }
    if (!answer.Accepted) return;
    // Dialog pages count from 1 and sheets from 0: pages 2 to 3 become sheets 1 to 2. Without a
    // range, as is the case for the PDF printer, four sheets give 0 to 3.
    if (answer.FromPage > 0 && answer.ToPage > 0) {
        FirstSheet = answer.FromPage - 1;
        LastSheet = answer.ToPage - 1;
    } else {
        FirstSheet = 0;
        LastSheet = count - 1;
    }
    if (answer.PrintToFile) {
        PrintSheetsToJpeg(300);
        return;
    }
    // The job is held by a shared pointer, so its Step, TimedOut and Error can still be read here
    // after the run has failed, and they decide which message is shown.
    auto job = std::make_shared<TPrintJob>();
    job->Title = Text(uitext::PrintButton) + " " + WindowCaption();
    job->Module = this;
    app::TProjectSettings* settings = ProgramSettings();
    job->LiveImageCap = settings ? settings->PrintRasterizationDPI : 300;
    const bool done = RunPrinterJob(job, 180000);
    if (done) {
        Message(Text(uitext::FinishedPrinting), platform::MB_ICONINFORMATION);
        return;
    }
    if (!job->TimedOut && !job->Error.empty()) {
        // The job failed by itself: its own message, at once.
        if (job->Step > 1) RunPrinterJob(std::make_shared<TPrintJobTerminator>(), 10000);
        Message(job->Error, platform::MB_ICONERROR);
        return;
    }
    // When the job ran out of time after passing its first step, a terminator job is run to end
    // it. If that fails as well, the user sees that message first and the time-out message after
    // it.
    if (job->Step > 1 && !RunPrinterJob(std::make_shared<TPrintJobTerminator>(), 10000))
        Message(Text(uitext::CantCancelPrinting), platform::MB_ICONERROR);
    Message(Text(uitext::PrintingWasCancelledByTimeout), platform::MB_ICONERROR);
}

// Draws the chosen sheets with one printer page each. The drawing area is the paintable part of
// the page in pixels at the printer's resolution, so the sheets are scaled to the same units the
// painter uses.
void TModPrint::PrintSheetPages(QPainter& painter, QPrinter& printer, std::int32_t liveImageCap,
                                std::chrono::steady_clock::time_point deadline, bool& timedOut) {
    if (!PrintScene) return;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Called before each sheet; returning false skips it. The range is tested before the deadline,
    // so a skipped sheet cannot cause a time-out. The flag is set before the throw so that the
    // caller can tell a time-out from a drawing error.
    auto onBegin = [this, &printer, deadline, &timedOut](TPrintContext& context) {
        if (context.SheetIndex < FirstSheet || context.SheetIndex > LastSheet) return false;
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            throw std::runtime_error("print time-out");
        }
        // The document opens with its first page in place, so a new page is started only from the
        // second printed sheet on. Counting printed pages instead of using the sheet index matters
        // here: a range starting at sheet 2 would otherwise begin with a blank page.
        if (context.PageCount > 0) printer.newPage();
        ++context.PageCount;
        return true;
    };
    PrintScene->PrintPages(&painter, page.width(), {}, onBegin, liveImageCap, printer.resolution(),
                           printer.resolution(), page.height());
}

std::string TModPrint::AskFileName(const std::string& filter, const std::string& extension,
                                   const std::string& title) {
    QFileDialog* dialog = nullptr;
    // Without a project's controller (the module on its own) a plain save dialog of the module.
    std::unique_ptr<QFileDialog> own;
    if (app::ProjectController) {
        dialog = app::ProjectController->PrepareSaveDialog(filter, WindowCaption(), true, extension,
                                                           platform::ProgramFolder().string(), title);
    } else {
        const std::size_t bar = filter.find('|');
        own = std::make_unique<QFileDialog>(nullptr, QString::fromStdString(title),
                                            QString::fromStdString(platform::ProgramFolder().string()),
                                            QString::fromStdString(filter.substr(0, bar)));
        own->setAcceptMode(QFileDialog::AcceptSave);
        own->setDefaultSuffix(QString::fromStdString(extension).remove(QStringLiteral("*.")));
        dialog = own.get();
    }
    std::string fileName;
    if (!dialog || !app::RunPreparedFileDialog(dialog, fileName)) return {};
    return fileName;
}

void TModPrint::PrintSheetsToJpeg(int resolution) {
    const std::string fileName =
        AskFileName(Text(uitext::Images) + " jpg (*.jpg)|*.jpg", "*.jpg", Text(uitext::PrintToFile));
    if (fileName.empty()) return;
    const std::filesystem::path chosen(fileName);
    // The chosen extension is dropped because each page adds its own number and ending:
    // "plans/house.jpg" gives the base "plans/house" and pages such as "plans/house_1.jpg".
    ExportJpegPages((chosen.parent_path() / chosen.stem()).string(), resolution);
}

// Draws each sheet of the range into one shared image, encodes it and hands the bytes to a
// background write. Any error reaches the caller as an exception, after the bitmap and base name
// have been released.
void TModPrint::ExportJpegPages(const std::string& baseName, int resolution) {
    if (!PrintScene) return;
    // The factors are the sides of an upright A4 page in inches (210 and 297 mm). At 300 dots per
    // inch the image is 2480 by 3508 pixels, and the density stored with it is 300 / 0.0254,
    // rounded to 11811 dots per metre.
    const int width = static_cast<int>(std::lround(resolution * 8.26771653543307));
    const int height = static_cast<int>(std::lround(resolution * 11.692913385826772));
    PageBitmap = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    const int dotsPerMetre = static_cast<int>(std::lround(resolution / 0.0254));
    PageBitmap->setDotsPerMeterX(dotsPerMetre);
    PageBitmap->setDotsPerMeterY(dotsPerMetre);
    ExportBaseName = baseName;
    // Clears the export state on every way out, exceptions included. It is declared before the
    // painter, so it is destroyed after it; the image must not be freed while a painter is still
    // active on it.
    struct TFree {
        TModPrint* Module;
        ~TFree() {
            Module->PageBitmap.reset();
            Module->ExportBaseName.clear();
        }
    } freeBitmap{this};
    // A page's safe write (temporary file, sync, rename) runs on a thread of its own while the
    // next page is drawn and encoded; one write is under way at a time, and the export ends only
    // when the last page is on disk. A write that failed stops the export with its error at the
    // next page or at the end.
    std::future<void> writing;
    // Runs on the background thread and works on its own copy of the bytes and the file name, so
    // the shared image can be drawn over meanwhile. The exception it throws is kept in the future
    // until get() is called.
    auto writePage = [this](std::vector<std::uint8_t> jpeg, std::string file) {
        std::string error;
        if (!platform::AtomicWriteFile(
                file, std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()), &error))
            throw std::runtime_error(Text(uitext::ExportPageFailed) + file +
                                     (error.empty() ? "" : "\n" + error));
    };
    QPainter painter(PageBitmap.get());
    auto onBegin = [this, &painter](TPrintContext& context) {
        if (context.SheetIndex < FirstSheet || context.SheetIndex > LastSheet) return false;
        // The image starts uninitialised and is reused for each page, so it is painted white
        // first. Transform and clipping are lifted for this, as they could leave part of the
        // previous page standing, and restored for the sheet's drawing.
        painter.save();
        painter.resetTransform();
        painter.setClipping(false);
        painter.fillRect(PageBitmap->rect(), Qt::white);
        painter.restore();
        return true;
    };
    auto onEnd = [this, &writing, &writePage](TPrintContext& context) {
        std::vector<std::uint8_t> jpeg = catalogue::EncodeJpeg(*PageBitmap, 100);
        if (jpeg.empty()) throw std::runtime_error(Text(uitext::ExportPageFailed) + ExportBaseName);
        // Waits for the previous page and rethrows its error before the next write starts, so no
        // more than one encoded page is waiting for the disk at a time.
        if (writing.valid()) writing.get();
        // File numbers follow the sheet, not the count of exported pages: exporting sheets 1 and 2
        // (zero-based) gives "_2.jpg" and "_3.jpg".
        writing = std::async(std::launch::async, writePage, std::move(jpeg),
                             ExportBaseName + "_" + std::to_string(context.SheetIndex + 1) + ".jpg");
        ++context.PageCount;
        return true;
    };
    try {
        PrintScene->PrintPages(&painter, width, onEnd, onBegin, resolution, resolution, resolution, height);
    } catch (...) {
        // The write under way ends first; the drawing's error is the one shown.
        if (writing.valid()) writing.wait();
        throw;
    }
    // Without this last get() an error in writing the final page would be lost, since no further
    // page follows to pick it up.
    if (writing.valid()) writing.get();
}

// Shows the page set-up dialog and applies its result to the sheets. The printer is queried twice:
// first to see that it answers, then to read the paper and orientation the user chose.
void TModPrint::PrinterSetup() {
    if (!QueryPrinter()) {
        ShowPrinterError(std::string());
        return;
    }
    auto orientation = std::make_shared<TSetOrientationJob>();
    TPrnSheetManager* manager = SheetManager();
    TPrnSheet* sheet = manager ? manager->CurrentSheet() : nullptr;
    // The current sheet's orientation is given to the printer before the dialog opens, so the
    // dialog starts from what the sheet shows. Without a sheet it is 0, upright.
    orientation->Orientation = sheet && sheet->Landscape ? 1 : 0;
    if (!RunPrinterJob(orientation, 1000)) return;
    std::shared_ptr<TPrinterHost> host = Printer();
    if (!host->Device || !RunPageSetup(host->Device.get())) return;
    bool landscape = false;
    if (!QueryPrinter(&landscape)) return;
    TPaperParams paper;
    paper.Direction = 1;
    paper.Mask = 1;
    paper.Orientation = landscape ? 1 : 0;
    // Sent as a regular paper command, so the camera fit and the undo step are those of any other
    // paper change.
    ExecuteCommand(cmPaper, &paper);
    InvalidateView();
    RefreshThumbnail(true);
}

void TModPrint::LoadPrinterSettings() {
    app::TProjectSettings* settings = ProgramSettings();
    if (!settings) return;
    auto job = std::make_shared<TInitializePrinterJob>();
    job->PrinterName = settings->ReadString("Printer", "Driver", "");
    job->PaperType = settings->ReadInteger("Printer", "PaperType", 0);
    job->PaperWidth = settings->ReadInteger("Printer", "PaperWidth", 0);
    job->PaperLength = settings->ReadInteger("Printer", "PaperLength", 0);
    // Read but not applied: whether the stored orientation should hold at start is open.
    job->Orientation = settings->ReadInteger("Printer", "PaperOrientation", 0);
    // Missing settings read as 0 or empty. The job is run only with a printer name and both paper
    // sides known; otherwise the printer keeps its own defaults.
    if (job->PaperWidth > 0 && job->PaperLength > 0 && !job->PrinterName.empty()) RunPrinterJob(job, 1000);
}

void TModPrint::SavePrinterSettings() {
    app::TProjectSettings* settings = ProgramSettings();
    if (!settings) return;
    auto job = std::make_shared<TGetPrinterPaperJob>();
    // With no answer or no chosen printer (index below 0) nothing is written, so the settings
    // stored earlier are kept and not replaced by empty ones.
    if (!RunPrinterJob(job, 1000) || job->PrinterIndex < 0) return;
    settings->WriteString("Printer", "Driver", job->PrinterName);
    settings->WriteInteger("Printer", "PaperType", job->PaperType);
    settings->WriteInteger("Printer", "PaperWidth", job->PaperWidth);
    settings->WriteInteger("Printer", "PaperLength", job->PaperLength);
    settings->WriteInteger("Printer", "PaperOrientation", job->Orientation);
}

} // namespace print
