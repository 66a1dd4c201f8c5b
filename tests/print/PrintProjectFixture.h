#pragma once
// A real project with printing set up (a printer host standing in for the system's printers), and the
// steps the print tests take before their cases: the view module's camera made, the print module
// switched to.
#include "PrintTestSupport.h"
#include "app/RealProjectFixture.h"

#include "app/view/ModView.h"
#include "print/ModPrint.h"
#include "print/PrinterJobs.h"

#include <memory>

namespace printtest {

class PrintProjectTest : public apptest::RealProjectTest {
protected:
    TModPrint* module = nullptr;

    void SetUp() override {
        SetUpPrinting();
        SetPrinterFactory([] { return std::make_shared<TPrinterHost>(); });
        RealProjectTest::SetUp();
    }
    void TearDown() override {
        RealProjectTest::TearDown();
        SetPrinterFactory(nullptr);
    }
    // The view module's camera, which its first snapshot makes and keeps, made beforehand.
    void MakeViewCamera() {
        auto* view = dynamic_cast<app::TModView*>(project->GetModule("TModView", false));
        ASSERT_NE(view, nullptr);
        view->EnsureCamera(true);
    }
    // The print module made the active one (`module`).
    void SwitchToPrint() {
        module = dynamic_cast<TModPrint*>(project->GetModule("TModPrint", false));
        ASSERT_NE(module, nullptr);
        Controller()->SwitchModule(module);
        ASSERT_TRUE(module->Active);
    }
};

} // namespace printtest
