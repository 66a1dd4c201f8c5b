/*
 * Keeps the process's one printer and runs jobs against it without letting a silent driver block
 * the caller for good. RunPrinterJob gives a job its deadline and the shared host, then runs it on
 * the caller or on a worker that it polls. A worker that overruns moves, thread and all, to the
 * abandoned list, and while one of those still runs new jobs are refused, so two jobs started here
 * do not use the device at once. The job classes read or set paper, orientation and printer, or
 * print the sheets, and leave their results in their own fields.
 */
#include "print/PrinterJobs.h"

#include "foundation/UIText.h"
#include "print/ModPrint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>

#include <algorithm>
#include <stdexcept>

namespace print {

namespace {

// Guards the factory and the current printer, not the use of the device: a caller of Printer()
// works on the host after the lock is released.
std::mutex& PrinterMutex() {
    static std::mutex m;
    return m;
}

TPrinterFactory& Factory() {
    static TPrinterFactory factory;
    return factory;
}

std::shared_ptr<TPrinterHost>& CurrentPrinter() {
    static std::shared_ptr<TPrinterHost> host;
    return host;
}

// A job given up with the thread it runs on.
struct TAbandonedJob {
    std::shared_ptr<TPrinterThread> Job;
    std::thread Thread;
};

// The jobs given up: joined once they end. At exit a job that still hangs is left to its thread.
struct TAbandonedJobs {
    std::mutex Lock;
    std::vector<TAbandonedJob> Jobs;
    // A std::thread destroyed while still joinable ends the process, so each one is joined or
    // detached here. Joining only finished jobs keeps the exit from waiting on a driver that
    // hangs.
    ~TAbandonedJobs() {
        for (TAbandonedJob& job : Jobs)
            if (job.Thread.joinable()) {
                if (job.Job->Finished)
                    job.Thread.join();
                else
                    job.Thread.detach();
            }
    }
    // Joins the ended ones; whether one still runs.
    bool Reap() {
        // The join under the lock is short, because Finished is the last thing Run sets before the
        // thread ends.
        std::lock_guard<std::mutex> guard(Lock);
        for (auto it = Jobs.begin(); it != Jobs.end();) {
            if (it->Job->Finished) {
                if (it->Thread.joinable()) it->Thread.join();
                it = Jobs.erase(it);
            } else {
                ++it;
            }
        }
        return !Jobs.empty();
    }
};

TAbandonedJobs& Abandoned() {
    static TAbandonedJobs jobs;
    return jobs;
}

std::string NotResponding() {
    return std::string(foundation::UIText(foundation::uitext::PrinterIsNotResponding));
}

} // namespace

std::shared_ptr<TPrinterHost> MakePrinterHost(const std::vector<std::string>& names,
                                              const std::string& defaultName) {
    auto host = std::make_shared<TPrinterHost>();
    host->Names = names;
    host->DefaultName = names.empty() ? std::string(PdfPrinterName) : defaultName;
    // Taken before the PDF entry is appended, so it is that entry's index: with two system
    // printers it is 2 and Names ends up with three entries.
    host->PdfIndex = static_cast<int>(host->Names.size());
    host->Names.emplace_back(PdfPrinterName);
    host->Device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    SelectPrinterByIndex(*host, -1);
    return host;
}

std::shared_ptr<TPrinterHost> MakeSystemPrinter() {
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        names.push_back(name.toStdString());
    return MakePrinterHost(names, QPrinterInfo::defaultPrinterName().toStdString());
}

void SetPrinterFactory(TPrinterFactory factory) {
    std::lock_guard<std::mutex> guard(PrinterMutex());
    Factory() = std::move(factory);
    // Only this reference is dropped. A job still running holds its own shared pointer, so the old
    // host lives until that job lets go.
    CurrentPrinter().reset();
}

std::shared_ptr<TPrinterHost> Printer() {
    std::lock_guard<std::mutex> guard(PrinterMutex());
    if (!CurrentPrinter()) {
        // The factory runs with the mutex held, so it must not call Printer() or
        // SetPrinterFactory() itself.
        CurrentPrinter() = Factory() ? Factory()() : MakeSystemPrinter();
        // A factory that yields nothing gives a host without a device, so callers never get a null
        // pointer; they test Selected() instead.
        if (!CurrentPrinter()) CurrentPrinter() = std::make_shared<TPrinterHost>();
    }
    return CurrentPrinter();
}

// ---------------------------------------------------------------------------------------------
// Routines

void SelectPrinterByIndex(TPrinterHost& host, int index) {
    // A negative index looks up the default name and falls back to entry 0, or to -1 for an empty
    // list. An index past the end becomes -1 as well: with three names, 3 selects nothing. With
    // nothing selected the device keeps its former settings.
    const int count = static_cast<int>(host.Names.size());
    if (index < 0) {
        auto at = std::find(host.Names.begin(), host.Names.end(), host.DefaultName);
        index = at != host.Names.end() ? static_cast<int>(at - host.Names.begin()) : (count > 0 ? 0 : -1);
    }
    host.Index = index < count ? index : -1;
    if (!host.Device || host.Index < 0) return;
    if (host.PdfIndex >= 0) {
        // The host's own list: the PDF file printer or a system printer by its name.
        if (host.Index == host.PdfIndex) {
            // Its fresh page: the whole A4 in portrait (a file has no edge a printer cannot reach,
            // so the sheets keep the paper they have without a printer, whatever the locale's
            // paper or the margins of the printer chosen before).
            host.Device->setOutputFormat(QPrinter::PdfFormat);
            host.Device->setPageLayout(
                QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
            return;
        }
        host.Device->setOutputFormat(QPrinter::NativeFormat);
    }
    // A host without a PDF entry keeps the output format its factory gave it, and a printer name
    // is passed on only for native output.
    if (host.Device->outputFormat() == QPrinter::NativeFormat)
        host.Device->setPrinterName(QString::fromStdString(host.Names[host.Index]));
}

bool SelectDefaultPrinter(TPrinterHost& host) {
    try {
        const int before = host.Index;
        // The answer compares indexes, so it is false when the default printer was selected
        // already, as well as on an exception.
        SelectPrinterByIndex(host, -1);
        return host.Index != before;
    } catch (...) {
        return false;
    }
}

void SetPrinterPaper(TPrinterHost& host, int paperType, int width, int length) {
    // A type code wins over the measures; they count only for type 0, where 2100 by 2970 becomes
    // 210.0 by 297.0 mm.
    if ((paperType == 0 && (width == 0 || length == 0)) || !host.Selected()) return;
    try {
        QPageSize size;
        if (paperType != 0)
            size = QPageSize(QPageSize::id(paperType));
        else
            size = QPageSize(QSizeF(width / 10.0, length / 10.0), QPageSize::Millimeter, QString(),
                             QPageSize::ExactMatch);
        // An unknown code or impossible measure gives an invalid size, and the printer then keeps
        // its paper.
        if (size.isValid()) host.Device->setPageSize(size);
    } catch (...) {}
}

int GetPrinterPaper(TPrinterHost& host, int& width, int& length) {
    width = length = 0;
    if (!host.Selected()) return 0;
    try {
        const QPageSize size = host.Device->pageLayout().pageSize();
        const QSizeF mm = size.size(QPageSize::Millimeter);
        width = static_cast<int>(std::lround(mm.width() * 10));
        length = static_cast<int>(std::lround(mm.height() * 10));
        // A custom size answers 0, the code for which SetPrinterPaper uses width and length, so
        // the three values can be handed back to it.
        return size.id() == QPageSize::Custom ? 0 : size.windowsId();
    } catch (...) {
        width = length = 0;
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Jobs

void TPrinterThread::Run(const std::shared_ptr<TPrinterHost>& host) {
    // Nothing may escape, since an exception leaving a thread's function ends the process. An
    // exception with an empty message still leaves a text, so Error tells a failed job from one
    // that merely had nothing to do.
    try {
        if (host) Execute(*host);
    } catch (const std::exception& e) {
        Error = e.what();
        if (Error.empty()) Error = "printer job failed";
    } catch (...) {
        Error = "printer job failed";
    }
    // Set last: the waiting thread reads the job's plain fields once it sees this flag, and the
    // atomic store makes the earlier writes visible to it.
    Finished = true;
}

void TPrinterParams::Execute(TPrinterHost& host) {
    if (!host.Selected()) return;
    QPrinter& p = *host.Device;
    PreviousOrientation = p.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0;
    // The measures are taken in portrait, and the printer is left that way; PreviousOrientation
    // lets the caller put it back. The millimetres are cut to whole numbers, so 209.9 gives 209.
    p.setPageOrientation(QPageLayout::Portrait);
    const QPageLayout layout = p.pageLayout();
    const QRect pixels = layout.paintRectPixels(p.resolution());
    const QRectF mm = layout.paintRect(QPageLayout::Millimeter);
    ResolutionX = pixels.width();
    ResolutionY = pixels.height();
    Width = static_cast<int>(mm.width());
    Height = static_cast<int>(mm.height());
    Succeeded = true;
}

void TSetOrientationJob::Execute(TPrinterHost& host) {
    if (!host.Selected()) return;
    host.Device->setPageOrientation(Orientation ? QPageLayout::Landscape : QPageLayout::Portrait);
    Succeeded = true;
}

void TInitializePrinterJob::Execute(TPrinterHost& host) {
    auto at = std::find(host.Names.begin(), host.Names.end(), PrinterName);
    // The stored printer is matched by its exact name. An empty or unlisted name, or an exception
    // on the way, leads to the default printer below.
    if (at != host.Names.end() && !PrinterName.empty()) {
        try {
            SelectPrinterByIndex(host, static_cast<int>(at - host.Names.begin()));
            SetPrinterPaper(host, PaperType, PaperWidth, PaperLength);
            Succeeded = true;
            return;
        } catch (...) {}
    }
    if (SelectDefaultPrinter(host)) {
        SetPrinterPaper(host, PaperType, PaperWidth, PaperLength);
        Succeeded = true;
    }
}

void TGetPrinterPaperJob::Execute(TPrinterHost& host) {
    // The index is reported even when nothing is selected; the other fields then keep their
    // initial values and Succeeded stays false.
    PrinterIndex = host.Index;
    if (!host.Selected()) return;
    PrinterName = host.Names[host.Index];
    PaperType = GetPrinterPaper(host, PaperWidth, PaperLength);
    Orientation = host.Device->pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0;
    Succeeded = true;
}

void TPrintJob::Execute(TPrinterHost& host) {
    if (!host.Selected() || !Module) return;
    QPrinter& p = *host.Device;
    p.setDocName(QString::fromStdString(Title));
    // Step counts the stages passed: 1 title set, 2 portrait set, 3 document begun, 4 pages drawn,
    // 5 document closed. After an error it shows how far the job came.
    Step = 1;
    p.setPageOrientation(QPageLayout::Portrait);
    Step = 2;
    // The painter belongs to the host, not to this call: if drawing throws, it stays open there
    // for TPrintJobTerminator to drop after the abort.
    host.Document = std::make_unique<QPainter>();
    if (!host.Document->begin(&p)) {
        host.Document.reset();
        throw std::runtime_error("The printer did not begin the document");
    }
    Step = 3;
    Module->PrintSheetPages(*host.Document, p, LiveImageCap, Deadline, TimedOut);
    Step = 4;
    host.Document->end();
    host.Document.reset();
    Step = 5;
    Succeeded = true;
}

void TPrintJobTerminator::Execute(TPrinterHost& host) {
    // Only a device in the middle of printing is aborted. Otherwise a leftover painter is just
    // released, and Succeeded stays false to say that nothing was stopped.
    if (!host.Device || host.Device->printerState() != QPrinter::Active) {
        host.Document.reset();
        return;
    }
    host.Device->abort();
    host.Document.reset();
    Succeeded = true;
}

bool PrinterJobsAbandoned() {
    return Abandoned().Reap();
}

bool WaitForAbandonedPrinterJobs(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each round also joins the jobs that have ended. The time is checked after a look at the
    // list, so a zero time-out still reports true when nothing is left.
    while (Abandoned().Reap()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool RunPrinterJob(const std::shared_ptr<TPrinterThread>& job, int timeoutMs) {
    if (!job) return false;
    // Checked before Printer() is called, so a refusal touches neither the host nor the device.
    if (Abandoned().Reap()) {
        job->Error = NotResponding();
        job->Finished = true;
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    job->Deadline = start + std::chrono::milliseconds(timeoutMs);
    std::shared_ptr<TPrinterHost> host = Printer();
    // No time-out is enforced on this path: the call returns when the job does, and the job has to
    // look at Deadline itself.
    if (job->RunsOnCaller) {
        job->Run(host);
        return job->Succeeded;
    }
    // The lambda holds both shared pointers by value, so job and host outlive this call if the job
    // is given up.
    std::thread thread([job, host] { job->Run(host); });
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (job->Finished) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) break;
    }
    // Asked again after the loop, because the job may have ended between the last poll and the
    // time check; then it counts as finished.
    if (job->Finished) {
        thread.join();
        return job->Succeeded;
    }
    std::lock_guard<std::mutex> guard(Abandoned().Lock);
    // The thread moves to the list together with its job, which keeps Finished readable for Reap.
    // A job given up here may still set its fields later, so the caller must not take them as
    // final.
    Abandoned().Jobs.push_back({job, std::move(thread)});
    return false;
}

} // namespace print
