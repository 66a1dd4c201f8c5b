#pragma once
// The overlay 2D renderer of the 3D view: every render context owns one. Scene objects, rooms and
// work modules call it during a frame to mark points, segments, dimension lines, texts and filled
// shapes given in scene coordinates. Nothing is drawn at once: each call projects its points to the
// viewport (the context's WorldToScreen: pixels, x right, y down; a point whose depth leaves 0..1
// does not project, and a call whose points do not all project queues nothing) and queues a task.
// EndDraw (the context's EndScene) draws the queue over the finished picture, task by task in a
// fixed order (segments, points, texts, polygons, triangles, sprites), with depth test, stencil,
// blending and lighting off. It draws only through the render context's operations.
//
// Each segment and polygon keeps the pick colour the context had when it was queued: in a pick pass
// it draws in that colour, so that a line drawn through the overlay picks its object; what was
// queued without one (and every text, point and triangle) stays out of the pick picture.
// Sprites and the overlay image are kept and never drawn.
//
// Dimension lines are blue (0xFF0000FF), 1 pixel wide; their texts are in "Arial" of 15 pixels,
// centred along the dimension line and standing on it, turned with it so that they never read
// upside down. The vertical kind measures along the second axis of the coordinates given (y) and
// the horizontal kind along the first (x); their dimension lines run parallel to the measured
// axis, offset along the other one beyond the outer point, and their extension lines end 10
// pixels beyond the dimension line.
#include "render/Render2D.h"
#include "render/RenderTypes.h"

#include "foundation/VectorTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace render {

class T2DFont;
class TTexture;
class TVariableMeshData;
class TVariablePointsData;
struct TRenderPass;
class TGL2DRender;

// The base of the six task kinds.
class TDrawTask {
public:
    explicit TDrawTask(TGL2DRender* renderer) : Renderer(renderer) {}
    virtual ~TDrawTask() = default;
    TDrawTask(const TDrawTask&) = delete;
    TDrawTask& operator=(const TDrawTask&) = delete;

    virtual void Draw(TRenderPass& pass) = 0;
    // Empties the task (arrays keep their capacity).
    virtual void Clear() = 0;

    TGL2DRender* Renderer;
};

// One queued segment: its end points in whole pixels of the viewport.
struct TLineSegment {
    std::uint32_t Colour = 0;
    float Width = 1;
    float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    std::int32_t StartCap = 0, EndCap = 0; // the caller's, kept but not used for drawing
    std::int32_t PickColour = -1;
};

// Segments: drawn by the context's DrawLines, one call for each run of segments of the same width
// (and colour, and pick colour in a pick pass).
class TSegments : public TDrawTask {
public:
    using TDrawTask::TDrawTask;
    std::vector<TLineSegment> Items; // grows by 50 records

    void Add(const TLineSegment& segment);
    void Draw(TRenderPass& pass) override;
    void Clear() override { Items.clear(); }

private:
    std::vector<foundation::TVec3s> points_; // the points of one run, kept between frames
};

// Points: a points mesh for each point size of the frame (per point the screen position, its size
// and colour), each drawn at its own size. The meshes are made on first use and kept between
// frames; one emptied by Clear takes the next size asked that has none.
class T2DPoints : public TDrawTask {
public:
    using TDrawTask::TDrawTask;
    ~T2DPoints() override;
    std::vector<TVariablePointsData*> Meshes; // owned

    void Add(float x, float y, std::uint32_t colour, double size);
    void Draw(TRenderPass& pass) override;
    void Clear() override;
};

struct TTextLine {
    std::string Text;
    float X = 0, Y = 0; // the screen anchor
    T2DFont* Font = nullptr;
    std::uint32_t Colour = 0;
    std::int32_t Horizontal = 0, Vertical = 0;
    foundation::TVec3d Direction{1, 0, 0}; // on the screen
};

// Texts: each drawn by its font's DrawRotatedText.
class TTexts : public TDrawTask {
public:
    using TDrawTask::TDrawTask;
    std::vector<TTextLine> Items; // grows by 50 records

    void Add(TTextLine line);
    void Draw(TRenderPass& pass) override;
    void Clear() override { Items.clear(); }
};

struct TPolygon {
    std::uint32_t Colour = 0;
    std::vector<float> Points; // screen x, y pairs
    std::int32_t PickColour = -1;
};

// Polygons: each outline reversed, tessellated and drawn without a shader (the context's
// fixed-function program) in pixels; a colour whose alpha is not 0xFF switches blending on.
class TPolygonTask : public TDrawTask {
public:
    using TDrawTask::TDrawTask;
    ~TPolygonTask() override;
    std::vector<TPolygon> Items;

    void Draw(TRenderPass& pass) override;
    void Clear() override { Items.clear(); }

private:
    TVariableMeshData* mesh_ = nullptr; // the mesh each polygon is tessellated into in turn
};

// Triangles: one triangle-list mesh, each triangle three vertices of its colour.
class TTriangleTask : public TDrawTask {
public:
    using TDrawTask::TDrawTask;
    ~TTriangleTask() override;
    TVariableMeshData* Mesh = nullptr; // made on first use

    void Add(const foundation::TVec3d& a, const foundation::TVec3d& b, const foundation::TVec3d& c,
             std::uint32_t colour);
    void Draw(TRenderPass& pass) override;
    void Clear() override;
};

struct TSprite {
    TBitmap Bitmap; // a copy of the caller's
    std::int32_t A = 0, B = 0;
};

// Sprites: kept, not drawn.
class TSpriteTask : public TDrawTask {
public:
    using TDrawTask::TDrawTask;
    std::vector<TSprite> Items;

    void Draw(TRenderPass&) override {}
    void Clear() override { Items.clear(); }
};

// The six tasks, in the order they draw.
class TTasksList {
public:
    explicit TTasksList(TGL2DRender* renderer);

    TSegments Segments;
    T2DPoints Points;
    TTexts Texts;
    TPolygonTask Polygons;
    TTriangleTask Triangles;
    TSpriteTask Sprites;

    std::array<TDrawTask*, 6> Items() {
        return {&Segments, &Points, &Texts, &Polygons, &Triangles, &Sprites};
    }
};

class TGL2DRender : public T2DRender {
public:
    explicit TGL2DRender(TRenderContext* context);
    ~TGL2DRender() override;

    TTasksList Tasks;
    TTexture* Logo = nullptr; // "LOGO" of the textures list, once SetOverlayImage was called

    // The colour, width, font face and size of the dimension lines and their texts.
    static constexpr std::uint32_t DimensionColour = 0xFF0000FFu;
    static constexpr const char* DimensionFont = "Arial";
    static constexpr int DimensionFontSize = 15;

    // Not provided by the overlay: calling them raises.
    void Init(void* target, int width, int height, float dpiX, float dpiY) override;
    void SetClipRect(double x, double y, double width, double height) override;
    void ResetClip() override;
    void Clear(std::uint32_t colour) override;
    void DrawTextInRect(const std::string& text, const foundation::TVec3d& corner1,
                        const foundation::TVec3d& corner2, int horizontal, int vertical,
                        const std::string& fontName, int size, std::uint32_t style, std::uint32_t colour,
                        bool noTrimming, bool noWrap) override;
    void DrawTextureImage(const foundation::TVec3d& corner1, const foundation::TVec3d& corner2,
                          const TBitmap& bitmap, const int* sourceRect) override;
    // Raises "not implemented".
    void DrawImage(const foundation::TVec3d& corner1, const foundation::TVec3d& corner2,
                   foundation::TStream* image, float opacity) override;

    void DrawSegment(const foundation::TVec3d& p1, const foundation::TVec3d& p2, std::uint32_t colour,
                     double width, int startCap, int endCap) override;
    // Items 2k and 2k + 1 as segments, whatever the kind.
    void DrawSegments(const std::vector<foundation::TVec3d>& points, std::uint32_t colour, double width,
                      int reserved, int startCap, int endCap, int kind) override;
    void DrawPoint(const foundation::TVec3d& position, std::uint32_t colour, double size) override;
    void DrawScreenPoint(int x, int y, std::uint32_t colour, double size) override;
    void DrawAlignedDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2, double offset,
                              const std::string* text, double extensionStep, int extensionCounts) override;
    void DrawVerticalDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2, double offset,
                               const std::string* text, double extensionStep, int extensionCounts) override;
    void DrawHorizontalDimension(const foundation::TVec3d& p1, const foundation::TVec3d& p2, double offset,
                                 const std::string* text, double extensionStep, int extensionCounts) override;
    void DrawTriangle(const foundation::TVec3d& p1, const foundation::TVec3d& p2,
                      const foundation::TVec3d& p3, std::uint32_t colour, int unused1, int unused2) override;
    // The points that project make the outline; the others are left out.
    void FillPolygon(const std::vector<foundation::TVec3d>& points, std::uint32_t colour) override;
    void DrawTextAt(const std::string& text, const foundation::TVec3d& position, int horizontal, int vertical,
                    const std::string& fontName, double size, std::uint32_t style,
                    std::uint32_t colour) override;
    // Empties every task.
    void BeginDraw() override;
    // Draws the queue; the context's state and both matrices come back as they were, also when a
    // task fails.
    void EndDraw() override;
    void DrawOverlayImage() override {}
    void SetOverlayImage(foundation::TStream* image) override;
    void DrawSprite(int x, int y, const TBitmap& bitmap) override;

    // The millimetre text of a length in metres in the current language ("2500.00 mm").
    static std::string LengthText(double metres);
    // The clip-space point that the context's current matrices (the identity) show at the centre
    // of a pixel.
    foundation::TVec3s PixelToClip(float x, float y) const;

private:
    bool project(const foundation::TVec3d& point, foundation::TVec3d& screen);
    void queueSegment(double x0, double y0, double x1, double y1, std::uint32_t colour, double width,
                      int startCap, int endCap);
    void queueDimensionText(const std::string* text, double length, double x, double y,
                            const foundation::TVec3d& direction);
    // The vertical (vertical = true) or horizontal kind.
    void drawAxisDimension(bool vertical, const foundation::TVec3d& p1, const foundation::TVec3d& p2,
                           double offset, const std::string* text, double extensionStep, int extensionCounts);
};

} // namespace render
