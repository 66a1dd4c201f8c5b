/*
 * Turns scene-space drawing calls into queued screen-space records and replays them through the
 * render context. A draw call returns at once while Suspended is set; otherwise it projects its
 * points with the matrices the context holds at that moment, so it has to come while the scene's
 * matrices are in force. BeginDraw empties the queues, and EndDraw swaps in identity matrices and
 * lets each task draw. Segments go out as clip-space points, while points, polygons and triangles
 * stay in pixels and set up a pixel projection of their own. Segments and polygons also carry the
 * context's pick colour from queuing time to drawing time.
 */
#include "render/GL2DRender.h"

#include "render/MeshData.h"
#include "render/RenderContext.h"
#include "render/RenderPass.h"
#include "render/RenderServices.h"
#include "render/Resources.h"

#include "foundation/Exceptions.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "geometry/Contours.h"
#include "geometry/Tesselator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

namespace render {

using namespace foundation;

namespace {

constexpr std::size_t growthStep = 50;

// Raises the capacity by a fixed step instead of the library's own growth: an empty list reserves
// 50, and a full one of 50 reserves 100. The item comes by value, so a caller may pass an element
// of the same vector although the reserve moves the storage.
template <class T>
void AddGrowing(std::vector<T>& items, T item) {
    if (items.size() == items.capacity()) items.reserve(items.capacity() + growthStep);
    items.push_back(std::move(item));
}

// Nearest whole pixel.
float Whole(double v) {
    // nearbyint follows the current rounding mode; in the default one halves go to the even
    // neighbour, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<float>(std::nearbyint(v));
}

// The low (p1) and high (p2) byte of the extension counts, each signed.
int LowCount(int counts) {
    // The cast through a signed byte lets a count step backwards: counts 0x02FF give -1 here and 2
    // from HighCount.
    return static_cast<std::int8_t>(counts & 0xFF);
}
int HighCount(int counts) {
    // The mask comes after the shift, so sign bits shifted in from a negative counts value do not
    // reach the result.
    return static_cast<std::int8_t>((counts >> 8) & 0xFF);
}

[[noreturn]] void RaiseAbstract() {
    throw Exception("Abstract error");
}

// Vertices given in pixels of the viewport (y down), drawn without a shader: the context's
// fixed-function program draws them. The projection and the shader come back at the end.
class TPixelSpace {
public:
    // The shader is read in the initialiser list, before the body sets it to null. Bottom is Y +
    // Height and top is Y, which makes y run downwards: a viewport of 800 by 600 at 0, 0 maps x
    // 0..800 and y 600..0. The model-view matrix is left alone, so the pixel coordinates hold only
    // under the identity that EndDraw has set.
    explicit TPixelSpace(TRenderContext* context) : c_(context), shader_(context->GetShader()) {
        c_->SetShader(nullptr);
        TViewport v;
        c_->GetDeviceViewport(v);
        c_->PushMatrix(mtProjection);
        c_->SetOrthoOffCenter(v.X, static_cast<double>(v.X) + v.Width, static_cast<double>(v.Y) + v.Height,
                              v.Y, 0, 1);
    }
    // Runs on an exception from a mesh's Draw as well, which keeps the projection push and pop
    // paired for the tasks and for EndDraw's own restore.
    ~TPixelSpace() {
        c_->PopMatrix(mtProjection);
        c_->SetShader(shader_);
    }
    TPixelSpace(const TPixelSpace&) = delete;
    TPixelSpace& operator=(const TPixelSpace&) = delete;

private:
    TRenderContext* c_;
    TShader* shader_;
};

// Colours of the vertices as they are: no texture, no texture factor.
void PlainColours(TRenderContext* c) {
    c->SetTexture(0, nullptr);
    c->SetTextureFactor(0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Segments

void TSegments::Add(const TLineSegment& segment) {
    AddGrowing(Items, segment);
}

// Groups neighbouring segments into runs and sends each run as one DrawLines call. Only neighbours
// are joined, so the queuing order is kept: widths 1, 1, 2, 1 with one colour make three calls,
// not two.
void TSegments::Draw(TRenderPass& pass) {
    TRenderContext* c = pass.Context;
    if (Items.empty() || !c) return;
    const bool picking = c->PickNesting > 0;
    // Each run in a pick pass overwrites the context's pick colour, so the current one is kept to
    // be put back after the last run.
    const int savedPick = c->PickColour;
    // The runs go to the target together, as one line object's (ended also when a run fails).
    struct TBatch {
        TRenderContext* c;
        explicit TBatch(TRenderContext* context) : c(context) { c->BeginLineBatch(); }
        ~TBatch() { c->EndLineBatch(); }
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;
    } batch(c);
    std::size_t i = 0;
    while (i < Items.size()) {
        const TLineSegment& first = Items[i];
        // Negative means the segment was queued with no pick colour. One that turns up inside a
        // run ends that run, since its colour differs from the first one's, and is then skipped
        // here.
        if (picking && first.PickColour < 0) {
            ++i;
            continue;
        }
        // A run: the same width (a change of width restarts the line), colour and pick colour.
        points_.clear();
        std::size_t j = i;
        for (; j < Items.size(); ++j) {
            const TLineSegment& s = Items[j];
            if (s.Width != first.Width || s.Colour != first.Colour ||
                (picking && s.PickColour != first.PickColour))
                break;
            // Clip-space points are right here because EndDraw has made both matrices the
            // identity; under any other matrices the lines would be transformed a second time.
            points_.push_back(Renderer->PixelToClip(s.X0, s.Y0));
            points_.push_back(Renderer->PixelToClip(s.X1, s.Y1));
        }
        if (picking) c->SetPickColor(first.PickColour);
        c->DrawLines(points_.data(), static_cast<int>(points_.size()), first.Colour, first.Width, 1);
        // Goes on at the segment that broke the run, or ends the loop when the run reached the end
        // of the list.
        i = j;
    }
    if (picking) c->SetPickColor(savedPick);
}

// ---------------------------------------------------------------------------------------------
// Points

T2DPoints::~T2DPoints() {
    // The loop variable is a reference to the pointer, so the entry in the list itself is reset
    // and not a copy of it.
    for (TVariablePointsData*& mesh : Meshes)
        FreeAndNil(mesh);
}

// Chooses a mesh in two steps: one that already has this size, even if it is empty, then the first
// empty one, and otherwise makes a new one. Sizes 4, 6, 4 in one frame fill two meshes, with two
// points and one. If the next frame asks for size 8 first, the emptied mesh of size 4 is taken
// over.
void T2DPoints::Add(float x, float y, std::uint32_t colour, double size) {
    // Narrowed before the search, because the meshes store a float: 0.1 as a double would not
    // equal its stored value and would miss its mesh.
    const float pointSize = static_cast<float>(size);
    TVariablePointsData* mesh = nullptr;
    for (TVariablePointsData* m : Meshes)
        if (m->PointSize == pointSize) mesh = m;
    if (!mesh)
        for (TVariablePointsData* m : Meshes)
            if (!mesh && m->Vertices->Count == 0) mesh = m;
    if (!mesh) {
        mesh = TBaseObject::New<TVariablePointsData>(nullptr);
        Meshes.push_back(mesh);
    }
    // Changes the value only for a new or empty mesh; a mesh that holds points was found by this
    // very size, so its earlier points keep theirs.
    mesh->PointSize = pointSize;
    // Position, size and colour are added together, so that entry n of all three lists belongs to
    // the same point.
    mesh->EditVertices()->Add(TVec3s{x, y, 0});
    mesh->PointValues->Add(pointSize);
    mesh->EditColors()->Add(static_cast<std::int32_t>(colour));
    mesh->InvalidateBuffers(false);
}

// The meshes stay in the list with their last PointSize, which is what lets Add find them again in
// the next frame.
void T2DPoints::Clear() {
    for (TVariablePointsData* mesh : Meshes)
        mesh->Clear();
}

// Points come out mesh by mesh, not in queuing order: where points of different sizes overlap, the
// order of the meshes decides which is on top.
void T2DPoints::Draw(TRenderPass& pass) {
    TRenderContext* c = pass.Context;
    if (!c || c->PickNesting > 0) return;
    // Looks for a point first, so that a frame without any leaves the shader, projection and
    // texture untouched.
    bool any = false;
    for (TVariablePointsData* mesh : Meshes)
        any = any || mesh->Vertices->Count > 0;
    if (!any) return;
    TPixelSpace pixels(c);
    PlainColours(c);
    for (TVariablePointsData* mesh : Meshes)
        if (mesh->Vertices->Count > 0) mesh->Draw(pass);
}

// ---------------------------------------------------------------------------------------------
// Texts

void TTexts::Add(TTextLine line) {
    AddGrowing(Items, std::move(line));
}

// Anchors and directions are already on the screen, so no projection is needed here. A line whose
// font lookup gave null is skipped, and the lines do not free their fonts.
void TTexts::Draw(TRenderPass& pass) {
    TRenderContext* c = pass.Context;
    if (!c || c->PickNesting > 0) return;
    for (const TTextLine& t : Items)
        if (t.Font)
            t.Font->DrawRotatedText(c, t.Text, {t.X, t.Y, 0}, t.Direction, t.Horizontal, t.Vertical,
                                    t.Colour);
}

// ---------------------------------------------------------------------------------------------
// Polygons

TPolygonTask::~TPolygonTask() {
    FreeAndNil(mesh_);
}

// Fills the outlines one after another through a single reused mesh. It changes shader, matrices,
// state and pick colour, and the triangles drawn after it rely on EndDraw's identity matrices, so
// restore has to run on the normal path and on the failing one.
void TPolygonTask::Draw(TRenderPass& pass) {
    TRenderContext* c = pass.Context;
    if (Items.empty() || !c) return;
    const bool picking = c->PickNesting > 0;
    const int savedPick = c->PickColour;
    TMat4d view, projection;
    // Both matrices are copied out and later set back by value, not pushed, so this task leaves
    // the matrix stacks as deep as it found them.
    c->GetMatrixOfType(mtModelView, view);
    c->GetMatrixOfType(mtProjection, projection);
    c->PushState();
    TShader* shader = c->GetShader();
    auto restore = [&] {
        c->SetShader(shader);
        c->SetMatrixOfType(mtModelView, view);
        c->SetMatrixOfType(mtProjection, projection);
        c->PopState();
        if (picking) c->SetPickColor(savedPick);
    };
    try {
        c->SetIdentityMatrix(mtModelView);
        c->SetIdentityMatrix(mtProjection);
        TViewport v;
        c->GetDeviceViewport(v);
        c->SetOrthoOffCenter(v.X, static_cast<double>(v.X) + v.Width, static_cast<double>(v.Y) + v.Height,
                             v.Y, 0, 1);
        c->SetShader(nullptr);
        c->SetCullMode(0);
        c->SetLighting(false);
        c->SetStencilEnabled(false);
        c->SetDepthTest(false);
        c->SetFillMode(3);
        c->SetColorWriteEnable(15);
        c->SetTexture(0, nullptr);
        if (!mesh_) mesh_ = TBaseObject::New<TVariableMeshData>(nullptr);
        for (const TPolygon& p : Items) {
            // Six floats are three points, the least that encloses an area. FillPolygon queues
            // whatever is left after projection, so a square with two corners that fail arrives
            // with four floats and is dropped here.
            if (p.Points.size() < 6 || (picking && p.PickColour < 0)) continue;
            // A new outline for each polygon, released by its owner at the end of the pass through
            // the loop, also on continue or an exception.
            TOwned<geometry::TSimpleContours> outline(TBaseObject::New<geometry::TSimpleContours>(nullptr));
            geometry::TContour* ring = outline->AddContour();
            ring->AppendXYPairs(p.Points);
            ring->Reverse();
            // Without this the triangles of the polygons before would be drawn again in the new
            // colour.
            mesh_->Clear();
            const geometry::TTessellationTarget front = mesh_->EditTarget();
            geometry::Tessellate(*outline, &front, nullptr, true, 0, 0.0, nullptr);
            // An outline from which the tessellator makes no triangles is left out before any
            // colour or blending is set for it.
            if (mesh_->Vertices->Count == 0) continue;
            TDeviceMaterial material;
            material.Diffuse = ARGBToFloatColor(p.Colour);
            c->SetMaterial(material);
            c->SetTextureFactor(p.Colour);
            // The top byte is the alpha: 0x80FF0000 shifted by 24 gives 0x80, so blending goes on,
            // while 0xFFFF0000 gives 0xFF and leaves it as it is.
            if ((p.Colour >> 24) != 0xFF) {
                // Stays on for the polygons that follow.
                c->SetAlphaBlend(true);
                c->SetBlendFactors(5, 6);
            }
            if (picking) c->SetPickColor(p.PickColour);
            mesh_->Draw(pass);
        }
        // Drops the last polygon's triangles, so the mesh does not hold them until the next frame.
        mesh_->Clear();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---------------------------------------------------------------------------------------------
// Triangles

TTriangleTask::~TTriangleTask() {
    FreeAndNil(Mesh);
}

// Takes screen positions as project gave them: x and y keep their fractions, unlike those of
// segments, and the depth is replaced by 0.
void TTriangleTask::Add(const TVec3d& a, const TVec3d& b, const TVec3d& c, std::uint32_t colour) {
    if (!Mesh) {
        Mesh = TBaseObject::New<TVariableMeshData>(nullptr);
        Mesh->Kind = pkTriangleList;
    }
    for (const TVec3d& p : {a, b, c}) {
        Mesh->EditVertices()->Add(TVec3s{static_cast<float>(p.x), static_cast<float>(p.y), 0});
        // A colour per vertex, as the mesh's colour list holds them.
        Mesh->EditColors()->Add(static_cast<std::int32_t>(colour));
    }
}

void TTriangleTask::Clear() {
    if (Mesh) Mesh->Clear();
}

// Nothing here puts the cull mode back; that is left to the state EndDraw pushes around all the
// tasks.
void TTriangleTask::Draw(TRenderPass& pass) {
    TRenderContext* c = pass.Context;
    if (!c || !Mesh || Mesh->Vertices->Count == 0 || c->PickNesting > 0) return;
    TPixelSpace pixels(c);
    PlainColours(c);
    c->SetCullMode(0);
    Mesh->Draw(pass);
}

// ---------------------------------------------------------------------------------------------
// The renderer

TTasksList::TTasksList(TGL2DRender* renderer)
    : Segments(renderer), Points(renderer), Texts(renderer), Polygons(renderer), Triangles(renderer),
      Sprites(renderer) {}

// The tasks receive this while the renderer is still being built, which works because their
// constructors only store the pointer.
TGL2DRender::TGL2DRender(TRenderContext* context) : T2DRender(context), Tasks(this) {}

TGL2DRender::~TGL2DRender() = default;

void TGL2DRender::Init(void*, int, int, float, float) {
    RaiseAbstract();
}
void TGL2DRender::SetClipRect(double, double, double, double) {
    RaiseAbstract();
}
void TGL2DRender::ResetClip() {
    RaiseAbstract();
}
void TGL2DRender::Clear(std::uint32_t) {
    RaiseAbstract();
}
void TGL2DRender::DrawTextInRect(const std::string&, const TVec3d&, const TVec3d&, int, int,
                                 const std::string&, int, std::uint32_t, std::uint32_t, bool, bool) {
    RaiseAbstract();
}
void TGL2DRender::DrawTextureImage(const TVec3d&, const TVec3d&, const TBitmap&, const int*) {
    RaiseAbstract();
}
void TGL2DRender::DrawImage(const TVec3d&, const TVec3d&, TStream*, float) {
    throw Exception("not implemented");
}

// Without a context no point projects, so the calls that need all their points queue nothing.
bool TGL2DRender::project(const TVec3d& point, TVec3d& screen) {
    return Context && Context->WorldToScreen(point, screen);
}

TVec3s TGL2DRender::PixelToClip(float x, float y) const {
    // The inverse of WorldToScreen's viewport mapping under identity matrices, to the centre of
    // the pixel: a line of one pixel along whole pixels covers that row or column of pixels.
    const double w = Context ? Context->Width : 0, h = Context ? Context->Height : 0;
    if (w <= 0 || h <= 0) return {0, 0, 0};
    // With a viewport of 800 by 600 at 0, 0 the centre offsets are 400 and 300. Pixel 0, 0 gives x
    // = (0.5 - 400) / 400 = -0.99875 and y = (300 - 0.5) / 300 = 0.99833, just inside the top left
    // corner. The test above keeps an empty viewport from dividing by zero.
    const double ox = w / 2 + static_cast<double>(Context->X), oy = h / 2 - static_cast<double>(Context->Y);
    return {static_cast<float>((x + 0.5 - ox) / (w / 2)), static_cast<float>((oy - y - 0.5) / (h / 2)), 0.0f};
}

// All segments pass through here, those of the dimension lines included. The ends are rounded to
// whole pixels because PixelToClip adds the half pixel to the centre. The pick colour is taken
// now, since by EndDraw the context may hold another object's.
void TGL2DRender::queueSegment(double x0, double y0, double x1, double y1, std::uint32_t colour, double width,
                               int startCap, int endCap) {
    TLineSegment s;
    s.Colour = colour;
    s.Width = static_cast<float>(width);
    s.X0 = Whole(x0), s.Y0 = Whole(y0), s.X1 = Whole(x1), s.Y1 = Whole(y1);
    s.StartCap = startCap, s.EndCap = endCap;
    s.PickColour = Context ? Context->PickColour : -1;
    Tasks.Segments.Add(s);
}

// There is no clipping: if one end fails to project, the whole segment is left out, even when part
// of it would be visible.
void TGL2DRender::DrawSegment(const TVec3d& p1, const TVec3d& p2, std::uint32_t colour, double width,
                              int startCap, int endCap) {
    if (Suspended) return;
    TVec3d a, b;
    if (!project(p1, a) || !project(p2, b)) return;
    queueSegment(a.x, a.y, b.x, b.y, colour, width, startCap, endCap);
}

// Each pair stands alone, so a pair that does not project is skipped and the later ones are still
// queued. Five points give two segments and the last point is ignored. Writing k + 1 < size avoids
// size - 1, which would wrap round for an empty list.
void TGL2DRender::DrawSegments(const std::vector<TVec3d>& points, std::uint32_t colour, double width, int,
                               int startCap, int endCap, int) {
    if (Suspended) return;
    for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
        TVec3d a, b;
        if (project(points[k], a) && project(points[k + 1], b))
            queueSegment(a.x, a.y, b.x, b.y, colour, width, startCap, endCap);
    }
}

void TGL2DRender::DrawPoint(const TVec3d& position, std::uint32_t colour, double size) {
    if (Suspended) return;
    TVec3d s;
    if (project(position, s))
        Tasks.Points.Add(static_cast<float>(s.x), static_cast<float>(s.y), colour, size);
}

// The position is already in viewport pixels, so nothing is projected and no context is needed.
void TGL2DRender::DrawScreenPoint(int x, int y, std::uint32_t colour, double size) {
    if (Suspended) return;
    Tasks.Points.Add(static_cast<float>(x), static_cast<float>(y), colour, size);
}

void TGL2DRender::DrawTriangle(const TVec3d& p1, const TVec3d& p2, const TVec3d& p3, std::uint32_t colour,
                               int, int) {
    if (Suspended) return;
    TVec3d a, b, c;
    if (project(p1, a) && project(p2, b) && project(p3, c)) Tasks.Triangles.Add(a, b, c, colour);
}

// A corner that does not project is dropped, and its two neighbours are then joined directly. The
// polygon is queued however few corners remain; TPolygonTask::Draw skips those with fewer than
// three.
void TGL2DRender::FillPolygon(const std::vector<TVec3d>& points, std::uint32_t colour) {
    if (Suspended) return;
    TPolygon polygon;
    polygon.Colour = colour;
    polygon.PickColour = Context ? Context->PickColour : -1;
    polygon.Points.reserve(points.size() * 2);
    for (const TVec3d& p : points) {
        TVec3d s;
        if (!project(p, s)) continue;
        polygon.Points.push_back(static_cast<float>(s.x));
        polygon.Points.push_back(static_cast<float>(s.y));
    }
    Tasks.Polygons.Items.push_back(std::move(polygon));
}

void TGL2DRender::DrawTextAt(const std::string& text, const TVec3d& position, int horizontal, int vertical,
                             const std::string& fontName, double size, std::uint32_t style,
                             std::uint32_t colour) {
    if (Suspended || !FontResources) return;
    TVec3d s;
    if (!project(position, s)) return;
    TTextLine line;
    line.Text = text;
    line.X = static_cast<float>(s.x), line.Y = static_cast<float>(s.y);
    // The font is looked up when the text is queued, at a whole size; lround takes halves away
    // from zero, so 11.5 becomes 12.
    line.Font = FontResources->GetFont(fontName, static_cast<int>(std::lround(size)), style);
    line.Colour = colour;
    line.Horizontal = horizontal, line.Vertical = vertical;
    line.Direction = {1, 0, 0};
    Tasks.Texts.Add(std::move(line));
}

// The translated format has to hold exactly one conversion for a double, since that is all
// snprintf is given. 2.5 metres are passed as 2500. Output longer than 127 characters is cut,
// still with its terminator.
std::string TGL2DRender::LengthText(double metres) {
    const std::string format(UIText(uitext::MillimetresFormat));
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format.c_str(), metres * 1000);
    return buffer;
}

// A null text means the measured length is written; any other text is taken as it is, whatever the
// length.
void TGL2DRender::queueDimensionText(const std::string* text, double length, double x, double y,
                                     const TVec3d& direction) {
    if (!FontResources) return;
    TTextLine line;
    line.Text = text ? *text : LengthText(length);
    line.X = static_cast<float>(x), line.Y = static_cast<float>(y);
    line.Font = FontResources->GetFont(DimensionFont, DimensionFontSize, 0);
    line.Colour = DimensionColour;
    line.Horizontal = 0;
    line.Vertical = 1;
    line.Direction = direction;
    Tasks.Texts.Add(std::move(line));
}

// First steps the points in the scene, then shifts the line on the screen, so extensionStep is in
// scene units and offset in pixels. For points (0,0) and (2,0), step 0.5 and counts 0x0201, the
// perpendicular is (0,-1) and the points become (0,-0.5) and (2,-1).
void TGL2DRender::DrawAlignedDimension(const TVec3d& p1, const TVec3d& p2, double offset,
                                       const std::string* text, double extensionStep, int extensionCounts) {
    if (Suspended) return;
    TVec3d q1 = p1, q2 = p2;
    if (extensionStep != 0) {
        // Both points move along the perpendicular of their direction in the scene plane.
        const TVec3d d = Vec3dNormalize(Vec3dSub(p2, p1));
        const TVec3d n{d.y, -d.x, d.z};
        q1 = Vec3dAddScaled(q1, n, LowCount(extensionCounts) * extensionStep);
        q2 = Vec3dAddScaled(q2, n, HighCount(extensionCounts) * extensionStep);
    }
    TVec3d a, b;
    if (!project(q1, a) || !project(q2, b)) return;
    const TVec3d e = Vec3dNormalize(Vec3dSub(a, b));
    // A quarter turn of the direction from b to a. For a = (100,200) and b = (300,200) at equal
    // depth, e is (-1,0) and the normal (0,1), so offset 20 puts the line at y 220, lower on the
    // screen, and the extension lines run from 200 to 230.
    const double mx = e.y, my = -e.x;
    if (offset != 0) {
        // The unshifted points are kept because a and b become the ends of the dimension line.
        // With offset 0 the line joins the points themselves and there are no extension lines.
        const TVec3d a0 = a, b0 = b;
        a.x += mx * offset, a.y += my * offset;
        b.x += mx * offset, b.y += my * offset;
        // Each extension line ends 10 pixels beyond the dimension line.
        const double reach = offset > 0 ? offset + 10 : offset - 10;
        queueSegment(a0.x, a0.y, a0.x + mx * reach, a0.y + my * reach, DimensionColour, 1, 0, 0);
        queueSegment(b0.x, b0.y, b0.x + mx * reach, b0.y + my * reach, DimensionColour, 1, 0, 0);
    }
    queueSegment(a.x, a.y, b.x, b.y, DimensionColour, 1, 1, 1);
    // The length is taken between the stepped points in the scene, so unequal counts change it: in
    // a step of 0.5 against 1 over a width of 2 it is about 2.06.
    queueDimensionText(text, Vec3dLength(Vec3dSub(q1, q2)), (a.x + b.x) / 2, (a.y + b.y) / 2,
                       Vec3dNormalize(Vec3dSub(b, a)));
}

void TGL2DRender::DrawVerticalDimension(const TVec3d& p1, const TVec3d& p2, double offset,
                                        const std::string* text, double extensionStep, int extensionCounts) {
    drawAxisDimension(true, p1, p2, offset, text, extensionStep, extensionCounts);
}

void TGL2DRender::DrawHorizontalDimension(const TVec3d& p1, const TVec3d& p2, double offset,
                                          const std::string* text, double extensionStep,
                                          int extensionCounts) {
    drawAxisDimension(false, p1, p2, offset, text, extensionStep, extensionCounts);
}

void TGL2DRender::drawAxisDimension(bool vertical, const TVec3d& p1, const TVec3d& p2, double offset,
                                    const std::string* text, double extensionStep, int extensionCounts) {
    if (Suspended) return;
    // The vertical kind measures along y with its points stepped along x, the horizontal kind along
    // x stepped along y. Each point steps by its count of the extension step; its extension line
    // starts at the stepped point.
    const TVec3d across = vertical ? TVec3d{1, 0, 0} : TVec3d{0, 1, 0};
    const TVec3d q1 = Vec3dAddScaled(p1, across, LowCount(extensionCounts) * extensionStep);
    const TVec3d q2 = Vec3dAddScaled(p2, across, HighCount(extensionCounts) * extensionStep);
    TVec3d a, b, a1, b1;
    // The points one unit further along the stepping axis serve only to find that axis's direction
    // on the screen. All four must project, or nothing of the dimension is queued.
    if (!project(q1, a) || !project(q2, b) || !project(Vec3dAdd(q1, across), a1) ||
        !project(Vec3dAdd(q2, across), b1))
        return;
    // w: the screen direction of the stepping axis, across which the dimension line lies.
    TVec3d w = Vec3dAdd(Vec3dSub(a1, a), Vec3dSub(b1, b));
    w.z = 0;
    w = Vec3dNormalize(w);
    if (w.x == 0 && w.y == 0) return; // the stepping axis points at the eye
    auto level = [&w](const TVec3d& p) { return p.x * w.x + p.y * w.y; };
    const double la = level(a), lb = level(b);
    // The dimension line at the offset beyond the outer point on the offset's side.
    const double line = offset >= 0 ? std::max(la, lb) + offset : std::min(la, lb) + offset;
    const TVec3d ea = Vec3dAddScaled(a, w, line - la), eb = Vec3dAddScaled(b, w, line - lb);
    // Each extension line ends 10 pixels beyond the dimension line.
    for (const auto& [from, l, end] : {std::tuple{a, la, ea}, std::tuple{b, lb, eb}}) {
        // Equality counts as forward for offset 0, where the line passes through the outer point:
        // that point still gets an extension line of 10 pixels.
        const TVec3d to = Vec3dAddScaled(end, w, line >= l ? 10 : -10);
        queueSegment(from.x, from.y, to.x, to.y, DimensionColour, 1, 0, 0);
    }
    queueSegment(ea.x, ea.y, eb.x, eb.y, DimensionColour, 1, 1, 1);
    // The text stands on the line's middle, on its side away from the points.
    const double side = offset >= 0 ? 1 : -1;
    const TVec3d middle = Vec3dScale(Vec3dAdd(ea, eb), 0.5);
    // Only the measured coordinate counts, and stepping along the other axis does not change it.
    // For the vertical kind, points (0,1) and (3,3.5) measure 2.5, whatever the counts.
    const double length = vertical ? std::fabs(q1.y - q2.y) : std::fabs(q1.x - q2.x);
    // The direction is w turned by a quarter, with its sign taken from the side. Subtracting from
    // 0.0 gives plain zero where negating a zero component would give -0.
    queueDimensionText(text, length, middle.x, middle.y, {0.0 - side * w.y, 0.0 + side * w.x, 0}); // no -0
}

void TGL2DRender::BeginDraw() {
    for (TDrawTask* task : Tasks.Items())
        task->Clear();
}

// The queue is left in place, so another EndDraw before the next BeginDraw draws the same items
// again.
void TGL2DRender::EndDraw() {
    TRenderContext* c = Context;
    if (!c) return;
    TRenderPass pass;
    InitRenderPass(pass, ProjectScene, c, 0);
    c->PushState();
    c->SetDepthTest(false);
    c->SetStencilEnabled(false);
    c->SetAlphaBlend(false);
    c->SetLighting(false);
    c->PushMatrix(mtModelView);
    c->SetIdentityMatrix(mtModelView);
    c->PushMatrix(mtProjection);
    c->SetIdentityMatrix(mtProjection);
    // Undoes the pushes in reverse order. It is called exactly once on either path, after the last
    // task or before the exception is passed on.
    auto restore = [&] {
        c->PopMatrix(mtProjection);
        c->PopMatrix(mtModelView);
        c->PopState();
        FreeRenderPass(pass);
    };
    try {
        for (TDrawTask* task : Tasks.Items())
            task->Draw(pass);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// The stream is not read. The texture is looked up until a call finds one; while TextureResources
// is null, Logo stays null and a later call tries again.
void TGL2DRender::SetOverlayImage(TStream*) {
    if (!Logo && TextureResources) Logo = TextureResources->GetTexture("LOGO");
}

void TGL2DRender::DrawSprite(int x, int y, const TBitmap& bitmap) {
    if (Suspended) return;
    Tasks.Sprites.Items.push_back({bitmap, x, y});
}

} // namespace render
