#pragma once
// The record of one 2D drawing pass, handed by address to every Draw2D.
#include <cstdint>
#include <functional>
#include <memory>

namespace render {
class T2DRender;
}

namespace print {

struct TPrintContext {
    using TSheetEvent = std::function<bool(TPrintContext&)>;

    std::unique_ptr<render::T2DRender> Renderer; // the pass's renderer, freed with the pass
    TSheetEvent OnBeginSheet;                    // false skips the sheet; may be empty
    TSheetEvent OnEndSheet;                      // may be empty
    std::int32_t SheetIndex = 0;                 // the sheet being drawn, set by the sheet
    std::int32_t PageCount = 0;                  // pages begun so far, kept by the callbacks
    double ResolutionX = 0, ResolutionY = 0;     // dots per inch
    // The highest resolution of live 3D images; below 1 they go tile by tile onto this renderer.
    std::int32_t LiveImageCap = 0;
};

// Zeroes the record and stores the fields; a resolution of 0 takes the renderer's own.
void InitPrintContext(TPrintContext& context, render::T2DRender* renderer, std::int32_t liveImageCap,
                      TPrintContext::TSheetEvent onBeginSheet, TPrintContext::TSheetEvent onEndSheet,
                      double resolutionX, double resolutionY);
// Frees the renderer and zeroes the record.
void FreePrintContext(TPrintContext& context);

} // namespace print
