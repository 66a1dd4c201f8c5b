#pragma once
// Sheets and the sheet manager. A print scene's root holds one sheet manager, whose children are
// the sheets; a sheet is a frame of the paper's size (landscape by default) holding print items.
// On paper every sheet is one page: its children are drawn turned by a quarter turn when the sheet
// is landscape, so that its long side runs along a portrait page. In the 3D view only the current
// sheet shows; the sheet strip shows the others as thumbnails (RenderSheetToBitmap).
#include "print/PrintContext.h"
#include "print/PrnBase.h"

#include <QImage>

#include <memory>

namespace print {

inline constexpr std::uint32_t tagPrnLandscape = 0x102250;
inline constexpr std::uint32_t tagPrnCurrentSheet = 0x102220;
inline constexpr std::uint32_t tagPrnPaperSize = 0x102221;

class TPrnSheetManager;

class TPrnSheet : public TPrnFrame {
public:
    std::unique_ptr<QImage> Thumbnail; // the last thumbnail, made on first request
    std::uint8_t Landscape = 1;
    std::uint8_t ThumbnailValid = 0; // cleared by the sheet strip when the sheet changed

    void Create(foundation::TObject* owner) override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void Draw2D(TPrintContext& context) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // --- virtual operations added, in slot order
    virtual void RenderThumbnailContent(render::TRenderPass& pass);
    virtual void LayoutContent() {}

    TPrnSheetManager* Manager();
    int SheetIndex();
    void SetLandscape(bool value);
    // The paper of the manager (210 x 297 without one), turned for a landscape sheet.
    void ApplyPaper();
};

class TPrnSheetManager : public TPrnBase {
public:
    std::int32_t CurrentIndex = 0;
    std::int32_t PaperWidth = 210, PaperHeight = 297;

    void Destroy() override;
    void RenderChildren(render::TRenderPass& pass) override;
    void RenderChildrenPlain(render::TRenderPass& pass) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    int SheetCount();
    TPrnSheet* Sheet(int index);
    TPrnSheet* CurrentSheet();
    TPrnSheet* AddDefaultSheet();
    void SelectSheet(int index);
    void SetPaperSize(int width, int height);
    void RelayoutSheets();
};

// The print item class of an element kind; raises "ItemType not supported" for the kinds that
// have none.
const foundation::TBaseClass& PrintElementClass(std::int32_t kind);

// A size x size picture of the item drawn by the page renderer at the resolution.
QImage RenderItemToBitmap(TPrnBase* item, int size, double resolution);
// The sheet's thumbnail of n x n pixels, drawn by the 3D render context of the view (kept while
// valid). Without a render context the thumbnail is white with the page's frame.
const QImage& RenderSheetToBitmap(TPrnSheet* sheet, int n);
// The page's frame on a thumbnail of n pixels of a sheet of sx x sy: left, top, right, bottom.
void ThumbnailFrame(double sx, double sy, int n, int frame[4]);

} // namespace print
