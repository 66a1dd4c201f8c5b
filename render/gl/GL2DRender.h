#pragma once
// The 2D overlay renderer of the OpenGL back end: segments, dimension lines and texts given in the
// coordinates of the current transforms, drawn over the finished 3D picture of a frame. Every call
// projects its points to the viewport at once and queues a task; EndDraw (the context's EndScene)
// paints the queued tasks into one picture that is put over the frame, with depth test, stencil and
// lighting off. Nothing is drawn into a pick pass, and points that do not project queue nothing.
//
// Dimension lines are blue (0xFF0000FF), 1 pixel wide; their texts are in "Arial" of 15 pixels,
// centred along the dimension line and standing on it, turned with it so that they never read
// upside down. The vertical kind measures along the first axis of the coordinates given and the
// horizontal kind along the second, as the room plan's dimensions use them; their dimension lines
// run parallel to the measured axis, offset along the other one, and their extension lines end 10
// pixels beyond the dimension line. Points, triangles, polygons and sprites are not drawn (the base
// renderer's calls, which do nothing).
#include "render/Render2D.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {
class T2DFont;
class TRenderTarget2DTexture;
} // namespace render

namespace render::gl {

class TGL2DRender : public T2DRender {
public:
    // A queued segment: screen end points (whole pixels), the caller's caps kept but not drawn.
    struct TSegment {
        std::uint32_t Colour = 0;
        float Width = 1;
        float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
        int StartCap = 0, EndCap = 0;
    };
    // A queued text at a screen anchor along a screen direction; alignments -1, 0, 1.
    struct TText {
        std::string Text;
        float X = 0, Y = 0;
        T2DFont* Font = nullptr;
        std::uint32_t Colour = 0;
        int Horizontal = 0, Vertical = 0;
        foundation::TVec3d Direction{1, 0, 0};
    };

    explicit TGL2DRender(TRenderContext* context) : T2DRender(context) {}
    ~TGL2DRender() override;

    std::vector<TSegment> Segments;
    std::vector<TText> Texts;

    void DrawSegment(const foundation::TVec3d& p1, const foundation::TVec3d& p2, std::uint32_t colour,
                     double width, int startCap, int endCap) override;
    void DrawSegments(const std::vector<foundation::TVec3d>& points, std::uint32_t colour, double width,
                      int reserved, int startCap, int endCap, int kind) override;
    void DrawAlignedDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2, double offset,
                              const std::string* text, double extensionStep, int extensionCounts) override;
    void DrawVerticalDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2, double offset,
                               const std::string* text, double extensionStep, int extensionCounts) override;
    void DrawHorizontalDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2, double offset,
                                 const std::string* text, double extensionStep, int extensionCounts) override;
    void DrawTextAt(const std::string& text, const foundation::TVec3d& position, int horizontal, int vertical,
                    const std::string& fontName, double size, std::uint32_t style,
                    std::uint32_t colour) override;
    // Empties the queues (the context's BeginScene).
    void BeginDraw() override;
    // Draws the queues over the frame (the context's EndScene).
    void EndDraw() override;

    // The dimension lines' colour, and the text of a dimension given none: the length in
    // millimetres with two decimals and the unit of the interface language.
    static constexpr std::uint32_t DimensionColour = 0xFF0000FFu;
    static std::string LengthText(double metres);

private:
    void queueSegment(double x0, double y0, double x1, double y1, std::uint32_t colour, double width,
                      int startCap, int endCap);
    void queueText(const std::string& text, double x, double y, const std::string& fontName, int size,
                   std::uint32_t style, std::uint32_t colour, int horizontal, int vertical,
                   const foundation::TVec3d& direction);
    // The vertical (axis 0) and horizontal (axis 1) kinds.
    void drawAxisDimension(int axis, const foundation::TVec3d& p1, const foundation::TVec3d& p2,
                           double offset, const std::string* text, double extensionStep, int extensionCounts);
    void dimensionText(const std::string* text, double length, double x, double y,
                       const foundation::TVec3d& direction);
    TRenderTarget2DTexture* picture_ = nullptr; // the painted overlay (a texture of the list)
};

} // namespace render::gl
