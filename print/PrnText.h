#pragma once
// Texts and the ribbon. A text item shows a piece of text in its rectangle (captions, dimension
// labels, table cells); its font is stored as given (face, size in pixels of the screen, style)
// and drawn in the face the system's font matching picks. The ribbon lays its children out in
// justified rows that fill it.
#include "print/PrnBase.h"

#include <functional>
#include <string>

namespace print {

inline constexpr std::uint32_t tagPrnFontName = 0x1022B0;
inline constexpr std::uint32_t tagPrnFontSize = 0x1022B1;
inline constexpr std::uint32_t tagPrnFontStyle = 0x1022B2;
inline constexpr std::uint32_t tagPrnTextColour = 0x1022B3;
inline constexpr std::uint32_t tagPrnAlignment = 0x1022B4;
inline constexpr std::uint32_t tagPrnText = 0x1022B5;
inline constexpr std::uint32_t tagPrnDrawFlags = 0x1022B6;
inline constexpr std::uint32_t tagPrnRibbonGap = 0x1022E0;

// Text layout flags: 1 centre, 2 right, 4 vertical centre, 8 bottom, 16 word wrap, 32 one line.
std::uint32_t TextDrawFlags(std::int32_t horizontal, std::int32_t vertical);

class TPrnText : public TPrnRect {
public:
    std::string FontName = "Tahoma";
    std::int32_t FontSize = 10;           // pixels of the screen (ScreenDpiX)
    std::int32_t FontStyle = 0;           // bit 0 bold, bit 1 italic
    std::int32_t HorizontalAlignment = 0; // negative left, 0 centre, positive right
    std::int32_t VerticalAlignment = 0;
    std::uint32_t Colour = 0xFF000000;
    std::string Text;
    std::uint32_t DrawFlags = 21;
    std::function<void()> OnChange; // after the text, the font size or the size changed
    std::uint8_t SingleLine = 0;    // one line, not clipped (not stored)
    std::uint8_t NoTrimming = 0;    // not trimmed at the box's edge (not stored)

    void Create(foundation::TObject* owner) override;
    void SizeChanged() override;
    void DrawSelf2D(TPrintContext& context) override;
    void DrawSelf(render::TRenderPass& pass) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    void SetText(const std::string& text);
    void SetFontSize(std::int32_t size);
    void SetFontSizeMM(double height);
    double TextHeightMM() const;
    // The size of the text laid out in the wrap width (mm).
    void FitToText(double width);
    // The flags the text is laid out with (the one-line flag added when SingleLine is set).
    std::uint32_t LayoutFlags() const;
};

class TPrnRibbon : public TPrnRect {
public:
    double Gap = 10;

    void Create(foundation::TObject* owner) override;
    void SizeChanged() override;
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;

    // Sorts the children by kind, class name and element, and lays out the rectangles among them
    // in rows; a ribbon too small for them at ten rows leaves them where they were.
    void Arrange();
};

} // namespace print
