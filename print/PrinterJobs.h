#pragma once
// The printer and the jobs that call it. Every call into a printer can block inside a driver or a
// spooler that does not answer, so the print module never asks the printer from its own thread for
// its paper, resolution or orientation: each such query is a short job on a worker thread that the
// UI thread waits for with a time-out (RunPrinterJob, polling every 10 ms without processing
// events). A job that does not finish in time is given up but never killed: it lives on, owning the
// printer, until its thread ends, and meanwhile every new job is refused at once as a printer that
// does not respond. The print job itself draws live 3D pictures, which need the UI thread's OpenGL
// context, so it runs on the calling thread and checks its time limit between pages.
//
// One printer object serves the process: a QPrinter (high resolution) from a replaceable factory,
// with the list of printer names it chooses from (QPrinterInfo's by default, followed by the PDF
// file printer; -1 selects the default printer, the PDF file printer when the system has none).
// Tests install a factory of a PDF printer writing to a file, or of none.
#include <QPainter>
#include <QPrinter>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace print {

class TModPrint;

// The process-wide printer: the device, the names it can be set to and the selected one.
struct TPrinterHost {
    std::unique_ptr<QPrinter> Device; // nil: no printer at all
    std::vector<std::string> Names;   // the printer list
    std::string DefaultName;          // the system's default printer ("" when there is none)
    int Index = -1;                   // the selected printer in Names; -1 none
    // The document of a print job while it is open (kept past a job that stopped, for the abort).
    std::unique_ptr<QPainter> Document;

    bool Selected() const { return Device && Index >= 0 && Index < static_cast<int>(Names.size()); }
    // The entry of the PDF file printer in Names (-1: there is none).
    int PdfIndex = -1;
    // Whether the PDF file printer is the selected one: printing asks for the file first.
    bool PdfSelected() const { return Selected() && Index == PdfIndex; }
};

// The name of the PDF file printer in the printer list (and in the settings).
inline constexpr const char* PdfPrinterName = "PDF file";

using TPrinterFactory = std::function<std::shared_ptr<TPrinterHost>()>;
// A host of the printers named (and the system's default among them) followed by the PDF file
// printer: a high-resolution QPrinter on the default printer, on the PDF file printer when the list
// is empty.
std::shared_ptr<TPrinterHost> MakePrinterHost(const std::vector<std::string>& names,
                                              const std::string& defaultName);
// The default factory: MakePrinterHost of QPrinterInfo's names and default printer.
std::shared_ptr<TPrinterHost> MakeSystemPrinter();
// Installs a factory (nil: the default) and drops the current printer; the next use makes one.
void SetPrinterFactory(TPrinterFactory factory);
// The printer, made by the factory on first use.
std::shared_ptr<TPrinterHost> Printer();

// --- printer routines (on the printer host; no thread of their own)
// -1 selects the default printer; the device follows a native printer's name, and the PDF file
// printer starts on the whole A4 page in portrait (no margins).
void SelectPrinterByIndex(TPrinterHost& host, int index);
// Selects the default printer; answers whether the index changed (false on any failure).
bool SelectDefaultPrinter(TPrinterHost& host);
// Paper size codes are those of QPageSize::windowsId (0 a custom size in tenths of a millimetre).
// Nothing for type 0 with a zero width or length, or without a selected printer; failures are
// swallowed.
void SetPrinterPaper(TPrinterHost& host, int paperType, int width, int length);
// The selected printer's paper: its code, width and length in tenths of a millimetre (portrait);
// all 0 without a selected printer.
int GetPrinterPaper(TPrinterHost& host, int& width, int& length);

// --- jobs
class TPrinterThread {
public:
    std::atomic<bool> Finished{false};
    std::atomic<bool> Succeeded{false};
    // The text of an error that ended the job (an exception's message), or of a refusal.
    std::string Error;
    // Run on the calling thread (the print job) instead of a worker.
    bool RunsOnCaller = false;
    // When the waiting caller gives the job up (set by RunPrinterJob).
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();

    virtual ~TPrinterThread() = default;
    // The job's work; the base sets Finished after it however it ends.
    virtual void Execute(TPrinterHost& host) = 0;
    // Execute with every exception caught (its text kept), then Finished.
    void Run(const std::shared_ptr<TPrinterHost>& host);
};

class TPrinterParams : public TPrinterThread {
public:
    int ResolutionX = 0, ResolutionY = 0; // the portrait paint rectangle in device pixels
    int Width = 0, Height = 0;            // the same in millimetres
    std::uint8_t PreviousOrientation = 0; // 1: the printer was in landscape
    void Execute(TPrinterHost& host) override;
};

class TSetOrientationJob : public TPrinterThread {
public:
    std::uint8_t Orientation = 0; // 0 portrait, 1 landscape
    void Execute(TPrinterHost& host) override;
};

class TPrinterSetupJob : public TPrinterThread {
public:
    int PrinterIndex = -1;
    std::string PrinterName;
    int PaperWidth = 0, PaperLength = 0, PaperType = 0;
    int Orientation = 0;
};

class TInitializePrinterJob : public TPrinterSetupJob {
public:
    void Execute(TPrinterHost& host) override;
};

class TGetPrinterPaperJob : public TPrinterSetupJob {
public:
    void Execute(TPrinterHost& host) override;
};

// Prints the module's chosen sheets, one per page; past its deadline (checked between pages) it
// stops with an error.
class TPrintJob : public TPrinterThread {
public:
    TPrintJob() { RunsOnCaller = true; }
    std::string Title;
    std::atomic<int> Step{0};
    TModPrint* Module = nullptr;
    std::int32_t LiveImageCap = 0;
    bool TimedOut = false; // the deadline passed between two pages
    void Execute(TPrinterHost& host) override;
};

class TPrintJobTerminator : public TPrinterThread {
public:
    void Execute(TPrinterHost& host) override;
};

// Runs the job and waits for it, 10 ms at a time, up to the time-out: the job's success when it
// finished, false when it did not (it is given up and lives on until its thread ends), and false at
// once with Error "Printer is not responding" while a job given up earlier still runs.
bool RunPrinterJob(const std::shared_ptr<TPrinterThread>& job, int timeoutMs);
// Whether a job given up earlier still runs.
bool PrinterJobsAbandoned();
// Waits up to the time for the jobs given up to end; whether none is left.
bool WaitForAbandonedPrinterJobs(int timeoutMs);

} // namespace print
