// Loading and drawing damaged saves of a printed sheet (texts, a ribbon, dimension lines): never
// a crash or a leak. Each input is read as a project part into a fresh scene root, and every sheet
// manager found draws its sheets onto a small page through the page renderer.
#include "print/PrintFuzzSheet.h"
#include "print/Registration.h"
#include "render/RenderContext.h"
#include "render/page/QPainter2DImmediateRender.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// (Fontconfig keeps what it matches for the life of the process, the face names of the inputs
// vary: that is not a leak of an input. Every fuzz target builds in the suppressions of it.)

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "fuzz_print_sheets";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: torn down by the exit handlers, the application would leave
    // the font engines of the main thread's font cache behind.
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
    print::RegisterPrintClasses();
    render::ScreenDpiX = 96;
    render::Render2DClass = &render::Make2DRender<render::TQPainter2DImmediateRender>;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    foundation::TMemoryStream stream;
    stream.Assign(std::vector<std::uint8_t>(data, data + size));
    print::LoadAndDrawSheets(stream);
    return 0;
}
