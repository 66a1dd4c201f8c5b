/*
 * Collects 2D lines and texts given in world coordinates and lays them as one picture over the
 * rendered view. The drawing calls project their points through Context at once, so the camera set
 * at the moment of the call counts, and they queue the results in Segments and Texts in screen
 * pixels. Dimensions are built from the same two queues: extension lines, a dimension line and a
 * text with the measured length. EndDraw paints the queues with QPainter into a transparent image
 * of the viewport's size and hands that to the GL context. BeginDraw has to come before the
 * drawing calls, because it empties both queues.
 */
#include "render/gl/GL2DRender.h"

#include "render/RenderContext.h"
#include "render/Resources.h"
#include "render/gl/GLContext.h"
#include "render/gl/GLResources.h"

#include "foundation/UIText.h"
#include "foundation/VectorMath.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace render::gl {

using namespace foundation;

namespace {

constexpr double ExtensionBeyond = 10; // pixels an extension line reaches past the dimension line
constexpr const char* DimensionFont = "Arial";
constexpr int DimensionFontSize = 15;

// The signed counts of an extension word: the low byte for the first point, the high byte for the
// second.
int LowCount(int counts) {
    // The cast to a signed byte keeps negative counts: for 0x02FF this gives -1 and HighCount
    // gives 2.
    return static_cast<std::int8_t>(counts & 0xFF);
}
int HighCount(int counts) {
    return static_cast<std::int8_t>((counts >> 8) & 0xFF);
}

// Qt's alignment flags for the renderer's -1, 0, 1.
int Alignment(int horizontal, int vertical) {
    const int h = horizontal < 0 ? Qt::AlignLeft : horizontal == 0 ? Qt::AlignHCenter : Qt::AlignRight;
    const int v = vertical < 0 ? Qt::AlignTop : vertical == 0 ? Qt::AlignVCenter : Qt::AlignBottom;
    return h | v;
}

// The turn of a text along a screen direction, in degrees clockwise (y runs down): it never reads
// upside down, and a direction straight down or up turns it by a quarter either way.
double TextAngle(const TVec3d& direction) {
    // A direction pointing left is reversed first, which keeps the result between -90 and 90:
    // (-10, 10) becomes (10, -10) and gives -45. A zero direction ends in the vertical case with
    // -90.
    double dx = direction.x, dy = direction.y;
    if (dx == 0) return dy > 0 ? 90 : -90;
    if (dx < 0) dx = -dx, dy = -dy;
    return std::atan2(dy, dx) * 180 / M_PI;
}

} // namespace

TGL2DRender::~TGL2DRender() = default;

std::string TGL2DRender::LengthText(double metres) {
    // The format must contain one floating-point conversion, since a double is passed to it. A
    // length of 1.25 is handed over as 1250, and a result longer than 63 characters is cut.
    const std::string format(foundation::UIText(foundation::uitext::MillimetresFormat));
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), metres * 1000);
    return text;
}

void TGL2DRender::queueSegment(double x0, double y0, double x1, double y1, std::uint32_t colour, double width,
                               int startCap, int endCap) {
    TSegment s;
    s.Colour = colour;
    s.Width = static_cast<float>(width);
    // Whole pixels keep thin lines even, as EndDraw paints segments without antialiasing.
    s.X0 = static_cast<float>(std::round(x0));
    s.Y0 = static_cast<float>(std::round(y0));
    s.X1 = static_cast<float>(std::round(x1));
    s.Y1 = static_cast<float>(std::round(y1));
    s.StartCap = startCap;
    s.EndCap = endCap;
    Segments.push_back(s);
}

void TGL2DRender::queueText(const std::string& text, double x, double y, const std::string& fontName,
                            int size, std::uint32_t style, std::uint32_t colour, int horizontal, int vertical,
                            const TVec3d& direction) {
    TText t;
    t.Text = text;
    t.X = static_cast<float>(x);
    t.Y = static_cast<float>(y);
    // The font is looked up when the text is queued, so it must live until EndDraw. Without
    // FontResources it stays null and EndDraw skips the text.
    t.Font = FontResources ? FontResources->GetFont(fontName, size, style) : nullptr;
    t.Colour = colour;
    t.Horizontal = horizontal;
    t.Vertical = vertical;
    t.Direction = direction;
    Texts.push_back(std::move(t));
}

void TGL2DRender::DrawSegment(const TVec3d& p1, const TVec3d& p2, std::uint32_t colour, double width,
                              int startCap, int endCap) {
    if (Suspended || !Context) return;
    TVec3d a, b;
    // If either end cannot be projected the whole segment is dropped; it is not clipped.
    if (!Context->WorldToScreen(p1, a) || !Context->WorldToScreen(p2, b)) return;
    queueSegment(a.x, a.y, b.x, b.y, colour, width, startCap, endCap);
}

// An odd last point is ignored: five points give two segments. Fewer than two points draw nothing.
void TGL2DRender::DrawSegments(const std::vector<TVec3d>& points, std::uint32_t colour, double width, int,
                               int startCap, int endCap, int) {
    // Pairs of points, whatever the kind: a polyline request also gives separate pairs.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        DrawSegment(points[i], points[i + 1], colour, width, startCap, endCap);
}

void TGL2DRender::DrawTextAt(const std::string& text, const TVec3d& position, int horizontal, int vertical,
                             const std::string& fontName, double size, std::uint32_t style,
                             std::uint32_t colour) {
    if (Suspended || !Context || text.empty()) return;
    TVec3d s;
    if (!Context->WorldToScreen(position, s)) return;
    // The size is rounded to a whole number, and the direction (1, 0, 0) means no turn.
    queueText(text, s.x, s.y, fontName, static_cast<int>(std::lround(size)), style, colour, horizontal,
              vertical, {1, 0, 0});
}

void TGL2DRender::dimensionText(const std::string* text, double length, double x, double y,
                                const TVec3d& direction) {
    // A null text asks for the measured length, while an empty string replaces it and leaves the
    // dimension unlabelled. Alignment 0, 1 centres the text on the point with its bottom edge
    // there, so it stands on the dimension line.
    queueText(text ? *text : LengthText(length), x, y, DimensionFont, DimensionFontSize, 0, DimensionColour,
              0, 1, direction);
}

void TGL2DRender::DrawAlignedDimension(const TVec3d& p1, const TVec3d& p2, double offset,
                                       const std::string* text, double extensionStep, int extensionCounts) {
    if (Suspended || !Context) return;
    TVec3d q1 = p1, q2 = p2;
    // This step is in world units and happens before projection, whereas offset below is in screen
    // pixels.
    if (extensionStep != 0) {
        const TVec3d d = Vec3dNormalize(Vec3dSub(p2, p1));
        const TVec3d n{d.y, -d.x, d.z};
        // For points along x, d is (1, 0, 0) and n is (0, -1, 0); a low count of 2 with a step of
        // 0.5 moves p1 by -1 in y.
        q1 = Vec3dAdd(p1, Vec3dScale(n, LowCount(extensionCounts) * extensionStep));
        q2 = Vec3dAdd(p2, Vec3dScale(n, HighCount(extensionCounts) * extensionStep));
    }
    TVec3d a, b;
    if (!Context->WorldToScreen(q1, a) || !Context->WorldToScreen(q2, b)) return;
    const TVec3d e = Vec3dNormalize(Vec3dSub(a, b));
    // With a at (0, 0) and b at (100, 0) at equal depth, m is (0, 1), which is down on the screen.
    // An offset of 20 then puts the dimension line at y = 20 and ends the extension lines at y =
    // 30.
    const TVec3d m{e.y, -e.x, 0};
    if (offset != 0) {
        const double reach = offset > 0 ? offset + ExtensionBeyond : offset - ExtensionBeyond;
        for (const TVec3d& p : {a, b}) {
            const TVec3d end = Vec3dAdd(p, Vec3dScale(m, reach));
            queueSegment(p.x, p.y, end.x, end.y, DimensionColour, 1, 0, 0);
        }
        // The ends move after the extension lines are queued, because those start at the unshifted
        // points.
        a = Vec3dAdd(a, Vec3dScale(m, offset));
        b = Vec3dAdd(b, Vec3dScale(m, offset));
    }
    queueSegment(a.x, a.y, b.x, b.y, DimensionColour, 1, 1, 1);
    const TVec3d middle = Vec3dScale(Vec3dAdd(a, b), 0.5);
    // The length comes from the world points, so zooming does not change the number.
    dimensionText(text, Vec3dLength(Vec3dSub(q1, q2)), middle.x, middle.y, Vec3dNormalize(Vec3dSub(b, a)));
}

void TGL2DRender::DrawVerticalDimension(const TVec3d& p1, const TVec3d& p2, double offset,
                                        const std::string* text, double extensionStep, int extensionCounts) {
    // Axis 0 measures the distance in x, with extension lines along world y.
    drawAxisDimension(0, p1, p2, offset, text, extensionStep, extensionCounts);
}

void TGL2DRender::DrawHorizontalDimension(const TVec3d& p1, const TVec3d& p2, double offset,
                                          const std::string* text, double extensionStep,
                                          int extensionCounts) {
    // Axis 1 measures the distance in y, with extension lines along world x.
    drawAxisDimension(1, p1, p2, offset, text, extensionStep, extensionCounts);
}

void TGL2DRender::drawAxisDimension(int axis, const TVec3d& p1, const TVec3d& p2, double offset,
                                    const std::string* text, double extensionStep, int extensionCounts) {
    if (Suspended || !Context) return;
    // The measured axis, and the one the points step along to the extension lines' starts.
    const TVec3d across = axis == 0 ? TVec3d{0, 1, 0} : TVec3d{1, 0, 0};
    const TVec3d q1 = Vec3dAdd(p1, Vec3dScale(across, LowCount(extensionCounts) * extensionStep));
    const TVec3d q2 = Vec3dAdd(p2, Vec3dScale(across, HighCount(extensionCounts) * extensionStep));
    TVec3d a, b, a1, b1;
    if (!Context->WorldToScreen(q1, a) || !Context->WorldToScreen(q2, b)) return;
    // The screen direction of the stepping axis (w) and the measured one across it (u).
    if (!Context->WorldToScreen(Vec3dAdd(q1, across), a1) ||
        !Context->WorldToScreen(Vec3dAdd(q2, across), b1))
        return;
    // Under perspective the stepping axis can project differently at the two points, so the two
    // screen steps are added to get a common direction for both extension lines.
    TVec3d w = Vec3dNormalize(Vec3dAdd(Vec3dSub(a1, a), Vec3dSub(b1, b)));
    w.z = 0;
    if (Vec3dLength(w) == 0) return; // the stepping axis points at the eye
    // Dropping the depth may have shortened w, and the levels below are pixel distances only if
    // its length is 1.
    w = Vec3dNormalize(w);
    auto level = [&w](const TVec3d& p) { return p.x * w.x + p.y * w.y; };
    const double la = level(a), lb = level(b);
    // At the offset beyond the outer point on the offset's side.
    const double line = offset >= 0 ? std::max(la, lb) + offset : std::min(la, lb) + offset;
    // Each point is moved along w to the common level. With w = (0, -1), a.y = 300, b.y = 200 and
    // offset 20, the levels are -300 and -200 and line is -180, so a rises by 120 and b by 20,
    // both to y = 180.
    const TVec3d ea = Vec3dAdd(a, Vec3dScale(w, line - la)), eb = Vec3dAdd(b, Vec3dScale(w, line - lb));
    for (const auto& [p, l, end] : {std::tuple{a, la, ea}, std::tuple{b, lb, eb}}) {
        // The overshoot continues in the direction from the point to the dimension line; in that
        // example both extension lines end at y = 170.
        const double beyond = line >= l ? ExtensionBeyond : -ExtensionBeyond;
        const TVec3d to = Vec3dAdd(end, Vec3dScale(w, beyond));
        queueSegment(p.x, p.y, to.x, to.y, DimensionColour, 1, 0, 0);
    }
    queueSegment(ea.x, ea.y, eb.x, eb.y, DimensionColour, 1, 1, 1);
    // The text stands on the line on its side away from the points.
    const double side = offset >= 0 ? 1 : -1;
    const TVec3d along{-side * w.y, side * w.x, 0};
    const TVec3d middle = Vec3dScale(Vec3dAdd(ea, eb), 0.5);
    // This takes the component along the measured axis, not the slanted distance: (0, 0) and (3,
    // 4) give 3 on axis 0. The extension steps run along the other axis and leave it unchanged.
    const double measured = axis == 0 ? std::fabs(q1.x - q2.x) : std::fabs(q1.y - q2.y);
    dimensionText(text, measured, middle.x, middle.y, along);
}

void TGL2DRender::BeginDraw() {
    // EndDraw leaves the queues filled, so without this the previous items would be painted again.
    Segments.clear();
    Texts.clear();
}

void TGL2DRender::EndDraw() {
    auto* c = dynamic_cast<TGLContext*>(Context);
    if (!c || (Segments.empty() && Texts.empty())) return;
    // The overlay belongs to the view's picture, never to a pick pass.
    if (c->PickNesting > 0) return;
    const int width = static_cast<int>(c->Width), height = static_cast<int>(c->Height);
    // A QImage without area is null and cannot be painted on.
    if (width <= 0 || height <= 0) return;
    QImage picture(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined contents; clear pixels let the scene show through wherever
    // nothing is drawn.
    picture.fill(Qt::transparent);
    {
        // The painter's scope ends before the image is handed on, so painting is finished by then.
        QPainter painter(&picture);
        // Queued positions include the viewport's origin, but the image starts at zero: with X =
        // 100, a point at 150 lands in column 50.
        painter.translate(-static_cast<double>(c->X), -static_cast<double>(c->Y));
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const TSegment& s : Segments) {
            QPen pen(QColor::fromRgba(s.Colour));
            // Widths below one pixel are raised to one.
            pen.setWidthF(std::max(1.0f, s.Width));
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(s.X0, s.Y0), QPointF(s.X1, s.Y1));
        }
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // Texts are painted after the segments and therefore lie over the lines.
        for (const TText& t : Texts) {
            auto* font = dynamic_cast<TGL2DFont*>(t.Font);
            const QFont* qfont = font ? font->Font() : nullptr;
            if (!qfont) continue;
            // Saving and restoring keeps one text's shift and turn from carrying over to the next.
            painter.save();
            painter.setFont(*qfont);
            painter.setPen(QColor::fromRgba(t.Colour));
            // The shift precedes the turn, so the text rotates about its own anchor.
            painter.translate(std::round(t.X), std::round(t.Y));
            painter.rotate(TextAngle(t.Direction));
            // The empty rectangle reduces the alignment to a placement around the anchor, and
            // TextDontClip is needed for text to show outside it.
            painter.drawText(QRectF(0, 0, 0, 0), Alignment(t.Horizontal, t.Vertical) | Qt::TextDontClip,
                             QString::fromStdString(t.Text));
            painter.restore();
        }
    }
    // Over the finished picture: no depth, stencil, lighting or blending of the frame's state.
    c->PushState();
    c->SetDepthTest(false);
    c->SetStencilEnabled(false);
    c->SetLighting(false);
    // X and Y put back the origin that the painter's shift took out.
    DrawPicture(c, picture_, "Overlay2D", picture, c->X, c->Y);
    // This undoes the switches above and must follow the drawing, or later rendering would go on
    // without depth test and lighting.
    c->PopState();
}

} // namespace render::gl
