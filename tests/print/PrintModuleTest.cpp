// The print module on real parts: sheets printed by a real QPrinter to PDF (checked with pdfinfo,
// pdftotext and pdftoppm), JPEG pages decoded back, the printer jobs on their threads, the printer
// settings, the sheet commands and the sheet strip.
#include "PrintTestSupport.h"
#include "app/project/Project.h"
#include "app/project/ProjectSettings.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "platform/MessageBox.h"
#include "print/ModPrint.h"
#include "print/PrintPanel.h"
#include "print/PrinterJobs.h"
#include "print/PrnSheetViewer.h"
#include "print/PrnSnapshot.h"
#include "scene/Cameras.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageSize>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace printtest;
namespace fs = std::filesystem;

// Runs the command through the shell and gathers its standard output. The exit status is dropped
// and error output is not captured, so a tool that is missing or fails gives an empty or short
// string, and the caller's search for a piece of text is what fails then.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        // Appended by the count read and not as a C string, so the form feeds that pdftotext puts
        // between pages reach the caller unchanged.
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Builds the host by hand, without MakePrinterHost, so its list holds this one name and nothing of
// the machine's own printers. Names, DefaultName and Index have to agree: index 0 is the single
// entry. The A4 page is set explicitly because the tests check for it in the printed file.
std::shared_ptr<TPrinterHost> PdfPrinter(const fs::path& file) {
    auto host = std::make_shared<TPrinterHost>();
    host->Device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    host->Device->setOutputFormat(QPrinter::PdfFormat);
    host->Device->setOutputFileName(QString::fromStdString(file.string()));
    host->Device->setPageSize(QPageSize(QPageSize::A4));
    host->Names = {"PDF file"};
    host->DefaultName = "PDF file";
    host->Index = 0;
    return host;
}

// A print item whose drawing fails.
class TThrowingItem : public TPrnRect {
public:
    // The exception leaves in the middle of drawing a page, which is how a test gets a failure
    // inside a print job that has already begun.
    void DrawSelf2D(TPrintContext&) override { throw std::runtime_error("the picture could not be drawn"); }
};

// A printer job that hangs in the driver for a while.
class THangingJob : public TPrinterThread {
public:
    void Execute(TPrinterHost&) override {
        // Longer than the 1000 ms the test waits, so the wait runs out first, and far shorter than
        // the 10000 ms it later allows for the thread to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Succeeded = true;
    }
};

class PrintModule : public ::testing::Test {
protected:
    fs::path dir;
    TOwned<TModPrint> module;
    platform::TScriptedAnswerer answers;
    // Installs the scripted answers for as long as it lives. It refers to the answerer above, so
    // it has to go before that one does.
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;

    void SetUp() override {
        SetUpPrinting();
        // The registry outlives a single test while SetUp runs before each, so the class is
        // registered only when it is not found. AddNew<TThrowingItem> is used later on a sheet's
        // children.
        if (!BaseClassRegistry().TryFind("TThrowingItem")) RegisterBaseClasses<TThrowingItem>();
        // The process number and the test's name keep runs at the same time out of each other's
        // files. What an earlier run with the same name left is removed first, because several
        // tests list the whole directory.
        dir = fs::temp_directory_path() / ("valtiro-print-module-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetPrinterFactory([this] { return PdfPrinter(dir / "out.pdf"); });
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        // Made last, when the printer factory and the message answers are already in place for
        // whatever the module asks of them.
        module.reset(TBaseObject::New<TModPrint>(nullptr));
    }
    void TearDown() override {
        // The module goes first, while the factory and the answerer it worked with still stand.
        // The factory's lambda holds this fixture, so it is cleared before the fixture ends. The
        // directory goes last, after up to 5000 ms for abandoned jobs whose threads may still be
        // running.
        module.reset();
        answering.reset();
        SetPrintDialogRunner(nullptr);
        SetPrinterFactory(nullptr);
        WaitForAbandonedPrinterJobs(5000);
        fs::remove_all(dir);
    }

    TPrnSheetManager* Manager() {
        // The print scene is made on first use, so asking for it here makes sure that there is a
        // manager with its first sheet to return.
        module->ModuleScene();
        return module->SheetManager();
    }
    // n sheets, each with its own text.
    void MakeSheets(int n) {
        TPrnSheetManager* manager = Manager();
        // Tops the list up to n. A fresh module has one sheet already, so n = 5 runs the command
        // four times. The texts count from one while the sheets count from zero: Sheet(1) holds
        // "Page text 2", the string the tests look for in the printed output.
        while (manager->SheetCount() < n)
            module->ExecuteCommand(cmNewSheet, nullptr);
        for (int i = 0; i < n; ++i) {
            auto* text = manager->Sheet(i)->Children()->AddNew<TPrnText>();
            text->SetSize(120, 20, 0);
            text->SetText("Page text " + std::to_string(i + 1));
        }
    }
    std::vector<std::string> Questions() const {
        std::vector<std::string> texts;
        for (const auto& q : answers.Questions())
            texts.push_back(q.text);
        return texts;
    }
};

TEST_F(PrintModule, ARangeOfTwoSheetsPrintsTwoPagesInSheetOrder) {
    MakeSheets(5);
    int offeredPages = 0;
    SetPrintDialogRunner([&](QPrinter*, int maxPage) {
        offeredPages = maxPage;
        // The dialog's pages count from one and both ends belong to the range, so 2 to 3 means
        // Sheet(1) and Sheet(2). The runner also notes the highest page offered, which has to
        // equal the number of sheets.
        return TPrintDialogAnswer{true, false, 2, 3};
    });
    module->ExecuteCommand(cmPrint, nullptr);
    EXPECT_EQ(offeredPages, 5);
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text, "Печать завершена");
    EXPECT_EQ(answers.Questions()[0].flags, platform::MB_ICONINFORMATION);

    const std::string pdf = (dir / "out.pdf").string();
    const std::string info = Shell("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const std::string text = Shell("pdftotext '" + pdf + "' -");
    const auto second = text.find("Page text 2"), third = text.find("Page text 3");
    // Both positions must be found before they are compared: npos is the largest value, so a
    // missing third text would pass the order check below.
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    EXPECT_LT(second, third);
    EXPECT_EQ(text.find("Page text 1"), std::string::npos);
    EXPECT_EQ(text.find("Page text 4"), std::string::npos);
    // Page 1 holds sheet 2 alone: nothing of sheet 3 before the first page break.
    EXPECT_LT(second, text.find('\f'));
    // pdftotext ends each page with a form feed. Text 2 before the first one and text 3 after it
    // put the two sheets on separate pages.
    EXPECT_GT(third, text.find('\f'));

    // The landscape sheet's frame stands upright on the portrait page.
    Shell("pdftoppm -r 20 -f 1 -l 1 -gray '" + pdf + "' '" + (dir / "page").string() + "'");
    QImage page;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("page", 0) == 0)
            page.load(QString::fromStdString(entry.path()));
    ASSERT_FALSE(page.isNull());
    EXPECT_LT(page.width(), page.height());
    // The bounds start inside out, so the first dark pixel sets all four. With no dark pixel,
    // right stays at -1 and left at the page width, and the assertion after the loop stops the
    // test.
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GT(right, left);
    // A4 has sides of 297 and 210, a ratio of about 1.41, so a frame standing upright clears 5/4
    // with room for rounding. For a frame 140 pixels wide the height must exceed 175; lying on its
    // side it would be lower than it is wide.
    EXPECT_GT(bottom - top, (right - left) * 5 / 4) << "the frame's long side runs down the page";
}

TEST_F(PrintModule, TheJpegExportOfARangeWritesThosePagesByTheirSheetNumbers) {
    MakeSheets(5);
    // These two are indexes from zero with both ends included, unlike the pages of the print
    // dialog. File names carry the index plus one, so 1 to 2 writes plan_2.jpg and plan_3.jpg.
    module->FirstSheet = 1;
    module->LastSheet = 2;
    const std::string base = (dir / "plan").string();
    module->ExportJpegPages(base, 300);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no set order, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plan_2.jpg", "plan_3.jpg"}));
    for (const char* name : {"plan_2.jpg", "plan_3.jpg"}) {
        QImage image(QString::fromStdString((dir / name).string()), "JPEG");
        ASSERT_FALSE(image.isNull()) << name;
        // A4 at 300 dots per inch: 210 / 25.4 * 300 is 2480.3 and 297 / 25.4 * 300 is 3507.9,
        // rounded to 2480 and 3508.
        EXPECT_EQ(image.width(), 2480);
        EXPECT_EQ(image.height(), 3508);
        EXPECT_EQ(qGray(image.pixel(5, 5)), 255) << "the page is cleared to white";
    }
    EXPECT_EQ(module->PageBitmap, nullptr);
}

// A page that cannot be written stops the export with its file's name, whether it is the first
// of the range (the next is not written) or the last (the first stays written); a page written
// holds what was drawn on it.
TEST_F(PrintModule, APageThatCannotBeWrittenStopsTheExportWithItsName) {
    MakeSheets(3);
    struct Case {
        const char* Blocked;
        std::vector<std::string> Written;
    };
    const Case cases[] = {{"plan_2.jpg", {}}, {"plan_3.jpg", {"plan_2.jpg"}}};
    for (const Case& c : cases) {
        // Clears the pages written in the preceding case, so that the list of written files speaks
        // for this case alone.
        fs::remove_all(dir);
        // A directory takes the page's file name, so the file cannot be created. The entry inside
        // keeps it from being removed or replaced as an empty directory could be. The call also
        // makes the scratch directory again.
        fs::create_directories(dir / c.Blocked / "inside");
        module->FirstSheet = 1;
        module->LastSheet = 2;
        std::string error;
        // An export that raises nothing leaves the text empty, and the search for the file name
        // below then fails, so the exception is required and not merely allowed.
        try {
            module->ExportJpegPages((dir / "plan").string(), 300);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.Blocked), std::string::npos) << c.Blocked << ": " << error;
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) written.push_back(entry.path().filename().string());
        EXPECT_EQ(written, c.Written) << c.Blocked;
        for (const std::string& name : written) {
            QImage image(QString::fromStdString((dir / name).string()), "JPEG");
            ASSERT_FALSE(image.isNull()) << name;
            int dark = 0;
            // Every second pixel of every second row is enough: about 2.2 million samples for a
            // page of 2480 x 3508, of which more than 50 must be dark. A page left white gives
            // none.
            for (int y = 0; y < image.height(); y += 2)
                for (int x = 0; x < image.width(); x += 2)
                    dark += qGray(image.pixel(x, y)) < 100;
            EXPECT_GT(dark, 50) << name << " holds its sheet's text";
        }
        // The page bitmap has to be let go on the way out through the exception as well, not only
        // after a full export.
        EXPECT_EQ(module->PageBitmap, nullptr);
    }
}

TEST_F(PrintModule, WithoutAPrinterPrintingSaysThePrinterIsNotResponding) {
    // A host made this way has no Device, which stands for a machine without any printer. It
    // replaces the fixture's PDF host.
    SetPrinterFactory([] { return std::make_shared<TPrinterHost>(); });
    MakeSheets(1);
    bool dialogShown = false;
    SetPrintDialogRunner([&](QPrinter*, int) {
        dialogShown = true;
        // The answer accepts the dialog, so nothing but the check for a printer keeps the job from
        // going on; dialogShown proves that the check comes before the dialog.
        return TPrintDialogAnswer{true, false, 0, 0};
    });
    module->ExecuteCommand(cmPrint, nullptr);
    EXPECT_FALSE(dialogShown);
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text, "Принтер недоступен");
    EXPECT_EQ(answers.Questions()[0].flags, platform::MB_ICONERROR);
}

// Without a system printer the printer list holds the PDF file printer alone: printing asks for the
// file name and writes every sheet there; the printer set-up is offered too.
TEST_F(PrintModule, WithoutASystemPrinterTheSheetsArePrintedToAPdfFileTheUserNames) {
    // No system names and no default: the list that comes out holds only the entry MakePrinterHost
    // adds itself.
    SetPrinterFactory([] { return MakePrinterHost({}, ""); });
    ASSERT_TRUE(Printer()->PdfSelected());
    EXPECT_EQ(Printer()->Names, std::vector<std::string>{PdfPrinterName});
    MakeSheets(2);
    bool printDialog = false;
    SetPrintDialogRunner([&](QPrinter*, int) {
        printDialog = true;
        return TPrintDialogAnswer{true, false, 0, 0};
    });
    const fs::path pdf = dir / "sheets.pdf";
    std::string offeredFilter;
    // Stands in for the user at the file dialog: it notes the filters offered, fills in the name
    // and answers true for accepted. It refers to locals of this test, so it is taken out again
    // right after the command.
    app::SetFileDialogRunner([&](QFileDialog* dialog, std::string& fileName) {
        offeredFilter = dialog->nameFilters().join(";").toStdString();
        fileName = pdf.string();
        return true;
    });
    module->ExecuteCommand(cmPrint, nullptr);
    app::SetFileDialogRunner(nullptr);
    EXPECT_FALSE(printDialog) << "the file name is the question";
    EXPECT_NE(offeredFilter.find("*.pdf"), std::string::npos) << offeredFilter;
    ASSERT_EQ(Questions(), std::vector<std::string>{"Печать завершена"});
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = Shell("pdftotext '" + pdf.string() + "' -");
    EXPECT_NE(text.find("Page text 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Page text 2"), std::string::npos) << text;
    // awk prints the second field of the Pages line with a newline after it, so the comparison
    // does not depend on how pdfinfo pads its columns.
    EXPECT_EQ(Shell("pdfinfo '" + pdf.string() + "' | awk '/^Pages:/ {print $2}'"), "2\n");

    // The set-up dialog opens on it instead of the refusal.
    bool setUp = false;
    SetPageSetupRunner([&](QPrinter* printer) {
        // Only notes whether the dialog was given a device. The message count below stays at the
        // one from printing, so the set-up raised no message of its own.
        setUp = printer != nullptr;
        return false;
    });
    module->ExecuteCommand(cmPrinterSetup, nullptr);
    SetPageSetupRunner(nullptr);
    EXPECT_TRUE(setUp);
    EXPECT_EQ(answers.Questions().size(), 1u) << "no printer error";
}

// Beside the system's printers the list ends with the PDF file printer; the default printer stays
// the system's.
TEST_F(PrintModule, ThePdfFilePrinterFollowsTheSystemsPrinters) {
    auto host = MakePrinterHost({"Office", "Lab"}, "Lab");
    EXPECT_EQ(host->Names, (std::vector<std::string>{"Office", "Lab", PdfPrinterName}));
    // The default is found by its name: "Lab" is second in the list, index 1. The PDF entry comes
    // after both system printers, which makes it index 2 in the selection below.
    EXPECT_EQ(host->Index, 1);
    EXPECT_FALSE(host->PdfSelected());
    SelectPrinterByIndex(*host, 2);
    EXPECT_TRUE(host->PdfSelected());
    EXPECT_EQ(host->Device->outputFormat(), QPrinter::PdfFormat);
}

// The PDF file printer's page is the whole A4 (a file has no margins the printer cannot reach):
// the sheets keep the 210 x 297 mm paper the program lays them on without a printer, and the file
// is printed on A4 pages, whether it is the only printer or chosen beside the system's.
TEST_F(PrintModule, ThePdfFilePrintersPageIsTheWholeA4) {
    struct Case {
        const char* Name;
        std::vector<std::string> SystemPrinters;
    };
    for (const Case& c : {Case{"the only printer", {}}, Case{"chosen beside the system's", {"Office"}}}) {
        SCOPED_TRACE(c.Name);
        SetPrinterFactory([&] {
            auto host =
                MakePrinterHost(c.SystemPrinters, c.SystemPrinters.empty() ? "" : c.SystemPrinters[0]);
            // The entry is chosen through PdfIndex because its place depends on the printers
            // before it: 0 when it is alone, 1 after "Office".
            SelectPrinterByIndex(*host, host->PdfIndex);
            return host;
        });
        ASSERT_TRUE(Printer()->PdfSelected());
        // The fixture's module was made under another printer. A new one takes its paper under the
        // factory of this pass.
        module.reset(TBaseObject::New<TModPrint>(nullptr));
        MakeSheets(1);
        EXPECT_EQ(Manager()->PaperWidth, 210);
        EXPECT_EQ(Manager()->PaperHeight, 297);
        // Each pass prints to its own name, so the check that the file exists cannot be met by the
        // file of the other pass.
        const fs::path pdf = dir / (std::string(c.SystemPrinters.empty() ? "alone" : "beside") + ".pdf");
        app::SetFileDialogRunner([&](QFileDialog*, std::string& fileName) {
            fileName = pdf.string();
            return true;
        });
        module->ExecuteCommand(cmPrint, nullptr);
        app::SetFileDialogRunner(nullptr);
        ASSERT_TRUE(fs::exists(pdf));
        EXPECT_NE(Shell("pdfinfo '" + pdf.string() + "'").find("(A4)"), std::string::npos);
        // Checked a second time because the print job deals with the device's page, and the
        // sheets' own paper must come through it unchanged.
        EXPECT_EQ(Manager()->PaperWidth, 210) << "after printing";
        EXPECT_EQ(Manager()->PaperHeight, 297) << "after printing";
    }
}

TEST_F(PrintModule, AFailureWhileDrawingAPageIsShownAtOnceWithItsOwnText) {
    MakeSheets(2);
    // Placed on the second sheet, so the failure comes after a first page has been drawn. AddNew
    // puts it at the end of the children, and the removal further down relies on that when it
    // frees the item at Count - 1.
    Manager()->Sheet(1)->Children()->AddNew<TThrowingItem>();
    SetPrintDialogRunner([](QPrinter*, int) { return TPrintDialogAnswer{true, false, 0, 0}; });
    module->ExecuteCommand(cmPrint, nullptr);
    // One message only: the error's text takes the place of the message that printing is complete.
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text, "the picture could not be drawn");
    EXPECT_EQ(answers.Questions()[0].flags, platform::MB_ICONERROR);
    // The module is usable afterwards: the next print goes through.
    FreeObject(Manager()->Sheet(1)->Children()->GetItem(Manager()->Sheet(1)->Children()->Count - 1));
    module->ExecuteCommand(cmPrint, nullptr);
    ASSERT_EQ(answers.Questions().size(), 2u);
    EXPECT_EQ(answers.Questions()[1].text, "Печать завершена");
}

TEST_F(PrintModule, AHangingPrinterQueryIsGivenUpAndRefusesOtherJobsUntilItsThreadEnds) {
    auto hanging = std::make_shared<THangingJob>();
    // The job sleeps 1500 ms and the wait ends after 1000, so the call answers false while the
    // thread runs on. About half a second is left in which the job counts as abandoned, and the
    // next job has to be refused within it.
    EXPECT_FALSE(RunPrinterJob(hanging, 1000));
    EXPECT_FALSE(hanging->Finished);
    EXPECT_TRUE(PrinterJobsAbandoned());
    auto refused = std::make_shared<TPrinterParams>();
    EXPECT_FALSE(RunPrinterJob(refused, 1000));
    EXPECT_EQ(refused->Error, "Принтер недоступен");
    // Once the hanging thread has ended, jobs are accepted again; the query after this line runs
    // to its end with an empty error.
    ASSERT_TRUE(WaitForAbandonedPrinterJobs(10000));
    EXPECT_TRUE(hanging->Finished);
    auto params = std::make_shared<TPrinterParams>();
    EXPECT_TRUE(RunPrinterJob(params, 1000));
    EXPECT_EQ(params->Error, "");
    EXPECT_GT(params->Height, params->Width) << "portrait";
}

TEST_F(PrintModule, AJobThatRaisesFinishesAtOnceWithTheErrorsText) {
    class TRaising : public TPrinterThread {
    public:
        void Execute(TPrinterHost&) override { throw std::runtime_error("driver failure"); }
    };
    auto job = std::make_shared<TRaising>();
    // The limit is three minutes, so a quick return can only come from the exception. The job
    // counts as finished with the exception's text as its error, and not as abandoned, so later
    // jobs are not refused.
    EXPECT_FALSE(RunPrinterJob(job, 180000));
    EXPECT_TRUE(job->Finished);
    EXPECT_EQ(job->Error, "driver failure");
    EXPECT_FALSE(PrinterJobsAbandoned());
}

TEST_F(PrintModule, StoredPaperSettingsSelectThePageSizeAndAreWrittenBackOnRelease) {
    struct Case {
        int Type, Width, Length;
        QPageSize::PageSizeId Id;
        double WidthMM, HeightMM;
    };
    // Types 9 and 8 select A4 and A3 by themselves. Type 0 takes the size from the stored width
    // and length, which are in tenths of a millimetre: 1500 x 2000 gives a page of 150 x 200 mm.
    for (const Case& c : {Case{9, 0, 0, QPageSize::A4, 210, 297}, Case{8, 0, 0, QPageSize::A3, 297, 420},
                          Case{0, 1500, 2000, QPageSize::Custom, 150, 200}}) {
        // Set again in each pass for a fresh printer, so the page size of the preceding case
        // cannot carry over.
        SetPrinterFactory([this] { return PdfPrinter(dir / "out.pdf"); });
        TOwned<app::TProjectSettings> settings(TBaseObject::New<app::TProjectSettings>(nullptr));
        settings->Open((dir / "conf.ini").string());
        settings->WriteString("Printer", "Driver", "PDF file");
        settings->WriteInteger("Printer", "PaperType", c.Type);
        // A zero in the case stores the A4 size instead. For type 8 this disagrees with the type
        // on purpose of the check: 2100 x 2970 is stored, yet the page comes out as 297 x 420 mm,
        // so a known type outranks the stored size.
        settings->WriteInteger("Printer", "PaperWidth", c.Width ? c.Width : 2100);
        settings->WriteInteger("Printer", "PaperLength", c.Length ? c.Length : 2970);
        settings->WriteInteger("Printer", "PaperOrientation", 1);
        // Declared after the settings and therefore freed before them, since the module keeps a
        // plain pointer to them.
        TOwned<TModPrint> own(TBaseObject::New<TModPrint>(nullptr));
        own->Settings = settings.get();
        own->LoadPrinterSettings();
        const QPageSize size = Printer()->Device->pageLayout().pageSize();
        EXPECT_EQ(size.id(), c.Id) << c.Type;
        const QSizeF mm = size.size(QPageSize::Millimeter);
        EXPECT_NEAR(mm.width(), c.WidthMM, 0.5) << c.Type;
        EXPECT_NEAR(mm.height(), c.HeightMM, 0.5) << c.Type;
        EXPECT_EQ(Printer()->Device->pageLayout().orientation(), QPageLayout::Portrait)
            << "read, not applied";
        // A value none of the cases uses. If the release wrote nothing back, the read below would
        // find 77 instead of the type in use.
        settings->WriteInteger("Printer", "PaperType", 77);
        own->ReleaseUI();
        EXPECT_EQ(settings->ReadInteger("Printer", "PaperType", -1), c.Type) << c.Type;
        EXPECT_EQ(settings->ReadInteger("Printer", "PaperWidth", -1), static_cast<int>(c.WidthMM * 10));
        EXPECT_EQ(settings->ReadInteger("Printer", "PaperLength", -1), static_cast<int>(c.HeightMM * 10));
        EXPECT_EQ(settings->ReadString("Printer", "Driver", ""), "PDF file");
        // Stored as 1 above and read back as 0: what is written is the orientation of the
        // printer's page, which stayed portrait, and not the value that was loaded.
        EXPECT_EQ(settings->ReadInteger("Printer", "PaperOrientation", -1), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Sheet commands

TEST_F(PrintModule, TheOnlySheetStaysAndDeletingTheCurrentLastMakesTheNewLastCurrent) {
    TPrnSheetManager* manager = Manager();
    ASSERT_EQ(manager->SheetCount(), 1);
    TSetCurrentSheetParams only;
    only.Sheet = 0;
    module->ExecuteCommand(cmDeleteSheet, &only);
    EXPECT_EQ(manager->SheetCount(), 1);
    EXPECT_TRUE(answers.Questions().empty()) << "refused without a question";

    module->ExecuteCommand(cmNewSheet, nullptr);
    module->ExecuteCommand(cmNewSheet, nullptr);
    TSetCurrentSheetParams last;
    last.Sheet = 2;
    module->ExecuteCommand(cmSelectSheet, &last);
    ASSERT_EQ(manager->CurrentIndex, 2);
    // The answer has to be waiting before the command runs, because the question is asked and
    // answered inside the command.
    answers.Push(platform::IDYES);
    module->ExecuteCommand(cmDeleteSheet, &last);
    ASSERT_EQ(answers.Questions().size(), 1u);
    // The question counts sheets from one, so index 2 is shown as 3. After the deletion two sheets
    // are left and the current index moves from 2 to 1, the new last one.
    EXPECT_EQ(answers.Questions()[0].text, "Удалить лист 3 ?");
    EXPECT_EQ(manager->SheetCount(), 2);
    EXPECT_EQ(manager->CurrentIndex, 1);
    EXPECT_EQ(manager->CurrentSheet(), manager->Sheet(1));

    answers.Push(platform::IDNO);
    module->ExecuteCommand(cmDeleteSheet, &last);
    EXPECT_EQ(manager->SheetCount(), 2);
}

TEST_F(PrintModule, EscapeFitsTheViewToTheSheetAndLeavesTheKeyUnhandled) {
    Manager();
    scene::TCommonCamera* camera = module->PrintCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->IsPerspective());
    std::uint16_t key = app::vkEscape;
    // The key counts as unhandled although it has started a flight, so whoever calls the module
    // may still act on Escape.
    EXPECT_FALSE(app::IsHandled(module->KeyDown(key, 0, nullptr)));
    EXPECT_TRUE(camera->Flying());
    // The flight's target is read from its own camera, as the print camera is still on its way.
    // The flight is then stopped so that none is running when the module is freed.
    EXPECT_DOUBLE_EQ(camera->FlightCamera()->Position->GetValue().x, 0);
    camera->StopFlight(true);
}

TEST(PrintDoubleClick, APressIsADoubleClickNearTheLastOneWithTheSameButtonInTime) {
    struct Case {
        float X, Y;
        std::uint8_t Button;
        std::int64_t Time;
        bool Double;
    };
    // The last press was at 100, 100 with button 0 at time 1000, and the limit is 400. An offset
    // of 2 in both directions after 399 counts; an offset of 3, another button, or exactly 400
    // does not.
    for (const Case& c : {Case{102, 98, 0, 1399, true}, Case{103, 100, 0, 1100, false},
                          Case{100, 100, 1, 1100, false}, Case{100, 100, 0, 1400, false}})
        EXPECT_EQ(IsDoubleClick(c.X, c.Y, c.Button, c.Time, 100, 100, 0, 1000, 400), c.Double)
            << c.X << " " << c.Y << " " << int(c.Button) << " " << c.Time;
}

// ---------------------------------------------------------------------------------------------
// The strip

class SheetStrip : public PrintModule {
protected:
    // A command whose parameters name no sheet is noted with -1.
    std::vector<std::pair<int, int>> sent; // code, sheet
    void SetUp() override {
        PrintModule::SetUp();
        // The route notes each command and also passes it to the module, so what the strip sends
        // takes effect at once and the strip's next step starts from the changed sheet.
        SetModuleCommandRoute([this](std::uint8_t code, TCommandParamsBase* params) {
            auto* sheet = dynamic_cast<TSetCurrentSheetParams*>(params);
            sent.push_back({code, sheet ? sheet->Sheet : -1});
            module->ExecuteCommand(code, params);
        });
    }
    void TearDown() override {
        // The route's lambda uses the module, so it is removed before the base class frees the
        // module.
        SetModuleCommandRoute(nullptr);
        PrintModule::TearDown();
    }
};

TEST_F(SheetStrip, ThreeSheetsLayOutAndAClickSelectsTheSheetPaintedThere) {
    MakeSheets(3);
    TPrnSheetViewer strip;
    strip.resize(120, 110);
    strip.show();
    QApplication::processEvents();
    strip.SetManager(Manager());
    EXPECT_EQ(strip.StripWidth, 222);
    const int x0 = strip.Sheets[0].Whole.left();
    EXPECT_EQ(x0, 1);
    // The button takes the place after the last sheet. Sheet 2 starts at 70, so sheets are 69
    // apart, and 1 + 3 * 69 is 208, which is x0 + 207.
    EXPECT_EQ(strip.ButtonRect.left(), x0 + 207);
    strip.SetPosition(100);
    ASSERT_EQ(strip.Position(), 100);
    // Sheet 2 starts at 70 in the strip: at 20 in the scrolled view.
    const QPoint at(25, strip.Sheets[1].Whole.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, strip.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent to the viewport, where a scroll area receives its mouse events. sendEvent delivers
    // before it returns, so the result can be checked on the next line.
    QApplication::sendEvent(strip.viewport(), &press);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(int(cmSelectSheet), 1));
    EXPECT_EQ(Manager()->CurrentIndex, 1);
}

TEST_F(SheetStrip, ArrowsStopAtTheEndsAndDeleteWithoutACurrentSheetSendsNothing) {
    MakeSheets(3);
    TPrnSheetViewer strip;
    strip.resize(300, 110);
    strip.show();
    QApplication::processEvents();
    strip.SetManager(Manager());
    TSetCurrentSheetParams first;
    first.Sheet = 0;
    // Goes straight to the module and not through the route, so the list of sent commands is still
    // empty when the arrow keys are tried.
    module->ExecuteCommand(cmSelectSheet, &first);
    auto key = [&](int code) {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&strip, &event);
    };
    key(Qt::Key_Left);
    EXPECT_TRUE(sent.empty());
    key(Qt::Key_Right);
    // The second press reaches index 2 only because the first was carried out by the module; from
    // there a further press to the right sends nothing.
    key(Qt::Key_Right);
    EXPECT_EQ(Manager()->CurrentIndex, 2);
    sent.clear();
    key(Qt::Key_Right);
    EXPECT_TRUE(sent.empty());
    // Set directly, since this state of no current sheet is what the Delete key is tested against.
    Manager()->CurrentIndex = -1;
    key(Qt::Key_Delete);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SheetStrip, TheButtonAddsASheetAndAFreedManagerEmptiesTheStrip) {
    MakeSheets(1);
    TPrnSheetViewer strip;
    strip.resize(300, 110);
    strip.show();
    QApplication::processEvents();
    strip.SetManager(Manager());
    const QPoint at = strip.ButtonRect.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, strip.viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip.viewport(), &press);
    EXPECT_EQ(Manager()->SheetCount(), 2);
    // No second SetManager call is needed: the strip lays itself out again when the manager's list
    // changes.
    EXPECT_EQ(strip.Sheets.size(), 2u) << "the strip follows the list";
    // Clearing the project frees the manager while the strip is still showing it. The strip has to
    // drop its pointer and its sheets, and the repaint at the end makes it draw at once in that
    // empty state.
    module->ProjectCleared();
    EXPECT_EQ(strip.Manager(), nullptr);
    EXPECT_TRUE(strip.Sheets.empty());
    strip.repaint();
}

// ---------------------------------------------------------------------------------------------
// The panel

TEST_F(SheetStrip, ThePanelsButtonsSendTheirCodesAndTheOrientationTakesTurns) {
    Manager();
    TPrintPanel panel;
    std::vector<std::uint8_t> codes;
    std::vector<int> orientations;
    // Replaces the fixture's route with one that only records, so the clicks on the print buttons
    // start no printing.
    SetModuleCommandRoute([&](std::uint8_t code, TCommandParamsBase* params) {
        codes.push_back(code);
        if (auto* paper = dynamic_cast<TPaperParams*>(params)) orientations.push_back(paper->Orientation);
    });
    for (std::uint8_t code : {cmPrintToFile, cmPrint, cmPrinterSetup, cmNewSnapshot, cmPaper, cmSetView}) {
        TCommandButton* button = panel.Button(code);
        ASSERT_NE(button, nullptr) << int(code);
        button->Click();
    }
    // The same button a second time: the orientation sent goes from 0 to 1, and its code 96
    // appears twice in the list below.
    panel.Button(cmPaper)->Click();
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{97, 98, 99, 100, 96, 58, 96}));
    EXPECT_EQ(orientations, (std::vector<int>{0, 1}));
    EXPECT_EQ(panel.Button(cmNewSnapshot)->Caption(), QStringLiteral("Новый снимок"));
    EXPECT_EQ(panel.Button(cmPrinterSetup)->toolTip(), QStringLiteral("Настройки бумаги и принтера"));
}

} // namespace

namespace {

using namespace printtest;

std::unique_ptr<TMemoryStream> SaveModule(TModPrint* module) {
    auto stream = std::make_unique<TMemoryStream>();
    SaveClusterFile(*stream, module, ckProgramData, ctProject, 1, true);
    // Saving leaves the stream at its end; loading reads from the current position, so it is set
    // back to the start.
    stream->SetPosition(0);
    return stream;
}

TEST(PrintModuleFile, ThreeSheetsReopenWithTheCurrentIndexAndThePaper) {
    SetUpPrinting();
    SetPrinterFactory([] { return std::make_shared<TPrinterHost>(); });
    TOwned<TModPrint> saved(TBaseObject::New<TModPrint>(nullptr));
    saved->ModuleScene();
    saved->ExecuteCommand(cmNewSheet, nullptr);
    saved->ExecuteCommand(cmNewSheet, nullptr);
    // The size differs from the 210 x 297 a module uses by default, and index 1 is neither the
    // first sheet nor the last, so both values can only have come out of the saved data.
    saved->SheetManager()->SetPaperSize(200, 280);
    saved->SheetManager()->SelectSheet(1);
    auto stream = SaveModule(saved.get());

    TOwned<TModPrint> loaded(TBaseObject::New<TModPrint>(nullptr));
    ASSERT_EQ(LoadClusterFile(*stream, loaded.get(), ckProgramData, ctProject), clrOK);
    ASSERT_NE(loaded->PrintScene, nullptr);
    TPrnSheetManager* manager = loaded->SheetManager();
    ASSERT_NE(manager, nullptr) << "the manager is set by its ID after loading";
    EXPECT_EQ(manager->SheetCount(), 3);
    EXPECT_EQ(manager->CurrentIndex, 1);
    EXPECT_EQ(manager->PaperWidth, 200);
    EXPECT_EQ(manager->PaperHeight, 280);
    ASSERT_NE(loaded->PrintCamera(), nullptr);
    EXPECT_FALSE(loaded->PrintCamera()->IsPerspective());
    // Asking for the scene after loading must find the loaded one; a second scene would hide the
    // three sheets behind a new single one.
    EXPECT_EQ(loaded->ModuleScene(), loaded->PrintScene) << "no second scene";
    SetPrinterFactory(nullptr);
}

TEST(PrintModuleFile, AModuleSavedWithoutAPrintSceneMakesOneSheetOnFirstUse) {
    SetUpPrinting();
    SetPrinterFactory([] { return std::make_shared<TPrinterHost>(); });
    TOwned<TModPrint> saved(TBaseObject::New<TModPrint>(nullptr));
    // Saved without ever asking for the scene, so there is none to write. Loading succeeds and
    // leaves PrintScene null until the first use makes it.
    auto stream = SaveModule(saved.get());
    TOwned<TModPrint> loaded(TBaseObject::New<TModPrint>(nullptr));
    ASSERT_EQ(LoadClusterFile(*stream, loaded.get(), ckProgramData, ctProject), clrOK);
    EXPECT_EQ(loaded->PrintScene, nullptr);
    loaded->ModuleScene();
    ASSERT_NE(loaded->SheetManager(), nullptr);
    EXPECT_EQ(loaded->SheetManager()->SheetCount(), 1);
    SetPrinterFactory(nullptr);
}

} // namespace

namespace {

using namespace printtest;

// A print item that notes the camera turns it receives.
class TTurnRecorder : public TPrnRect {
public:
    std::vector<float> DX, DY;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        // The cast gives null for other parameters and for none at all. Every command still goes
        // on to the base class, so noting the turn does not change how the item behaves.
        if (auto* turn = dynamic_cast<TCameraTurnParams*>(params); turn && code == cmCameraTurn) {
            DX.push_back(turn->DX);
            DY.push_back(turn->DY);
        }
        TPrnRect::ExecuteCommand(code, params);
    }
};

// Floating forms that only answer their values.
class TFormsStandIn : public IPrintFloatingForms {
public:
    // Differs from the focal length of 80 the test gives its snapshots, so a changed snapshot
    // shows where its value came from.
    double Focus = 120;
    void Hide() override {}
    void* ZoomBitmap() override { return nullptr; }
    double ZoomValue() override { return 0; }
    int RatioIndex() override { return 1; }
    double FocusValue() override { return Focus; }
    bool FocusFieldHasFocus() override { return true; }
    void ShowZoomAt(double, double, double, double, double) override {}
    void ShowRatioAt(const TVec3d&, const TVec3d&, bool, double, int) override {}
};

TEST(PrintModuleInput, DragsTurnTheItemsTheWayTheMouseSettingSays) {
    SetUpPrinting();
    if (!BaseClassRegistry().TryFind("TTurnRecorder")) RegisterBaseClasses<TTurnRecorder>();
    SetPrinterFactory([] { return std::make_shared<TPrinterHost>(); });
    TOwned<app::TProjectSettings> settings(TBaseObject::New<app::TProjectSettings>(nullptr));
    for (bool invert : {false, true}) {
        settings->InvertMouseX = invert;
        TOwned<TModPrint> module(TBaseObject::New<TModPrint>(nullptr));
        module->Settings = settings.get();
        module->ModuleScene();
        auto* item = module->SheetManager()->CurrentSheet()->Children()->AddNew<TTurnRecorder>();
        module->DragItems->Add(item);
        // The turn is the distance from this last position: 110 - 100 gives 10 across, and 50 - 54
        // gives -4 because the vertical turn is counted upwards. InvertMouseX changes the sign of
        // the first alone.
        module->LastMouseX = 100;
        module->LastMouseY = 50;
        std::uint16_t out = 0;
        EXPECT_TRUE(app::IsHandled(module->MouseMove(app::shLeft, nullptr, out, 110, 54)));
        ASSERT_EQ(item->DX.size(), 1u);
        EXPECT_EQ(item->DX[0], invert ? -10.0f : 10.0f);
        EXPECT_EQ(item->DY[0], -4.0f);
    }
    SetPrinterFactory(nullptr);
}

TEST(PrintModuleInput, TheRatioFormsFocusReachesOnlyTheSnapshotTheFormsWereOpenedFor) {
    SetUpPrinting();
    SetPrinterFactory([] { return std::make_shared<TPrinterHost>(); });
    TOwned<TModPrint> module(TBaseObject::New<TModPrint>(nullptr));
    module->ModuleScene();
    TPrnSheet* sheet = module->SheetManager()->CurrentSheet();
    auto* a = sheet->Children()->AddNew<TPrnSnapshot>();
    auto* b = sheet->Children()->AddNew<TPrnSnapshot>();
    ASSERT_NE(a->ViewCamera(), nullptr);
    for (TPrnSnapshot* snapshot : {a, b}) {
        snapshot->ViewCamera()->SetPerspective(true);
        snapshot->ViewCamera()->SetFocalLength(80);
    }
    // Both snapshots are selected, so a command that went by the selection would change both. Only
    // the one in the list given to OpenFormsFor may take the forms' values.
    a->SetSelected(true);
    b->SetSelected(true);
    TFormsStandIn forms;
    module->Forms = &forms;
    TOwned<TBaseList> picked(static_cast<TBaseList*>(ClassOf<TBaseList>().CreateWithID(nullptr, 0)));
    picked->Add(a);
    module->OpenFormsFor(picked.get());
    // No parameters are passed: the module asks the forms for the focus and gets 120.
    module->ExecuteCommand(cmSetSnapshotFocus, nullptr);
    EXPECT_NEAR(a->ViewCamera()->GetFocalLength(), 120, 1e-9);
    EXPECT_NEAR(b->ViewCamera()->GetFocalLength(), 80, 1e-9) << "the other snapshot keeps its focus";
    // The ratio too.
    const double bHeight = b->RectSize.y;
    module->ExecuteCommand(cmModifySnapshot, nullptr);
    EXPECT_EQ(a->RatioIndex(), 1);
    EXPECT_EQ(b->RectSize.y, bHeight);
    // Once the snapshot is gone the forms' values go nowhere.
    FreeObject(a);
    module->ExecuteCommand(cmSetSnapshotFocus, nullptr);
    EXPECT_NEAR(b->ViewCamera()->GetFocalLength(), 80, 1e-9);
    // The forms are declared after the module and so are destroyed before it; the module's plain
    // pointer is cleared while they still exist.
    module->Forms = nullptr;
    SetPrinterFactory(nullptr);
}

} // namespace
