// The overlay 2D renderer of the 3D view at 1280 x 720 on the OpenGL back end: per frame 500
// segments of mixed widths (1 to 4 pixels, in random order), 50 texts and 20 polygons of 4 to 12
// vertices (half of them half transparent), queued during the frame through TGL2DRender and drawn
// at its end. Beside it, interleaved in one run on the same context and the same input, the same
// frame drawn directly: the points projected by the same matrix, the segments as one buffer of
// quads in one draw, the polygons tessellated by GLU into one buffer drawn at once, and the texts by
// QPainter on the same target (QOpenGLPaintDevice). Prints ours / direct (goal <= 1.5). Needs an X
// server: xvfb-run -a env QT_QPA_PLATFORM=xcb LP_NUM_THREADS=0.
#include "render/ContextMatrices.h"
#include "render/GL2DRender.h"
#include "render/RenderContext.h"
#include "render/gl/GLContext.h"

#include "bench/GLBench.h"

#include <QFont>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLPaintDevice>
#include <QPainter>

#include <GL/glu.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace render;
using namespace render::gl;
using namespace foundation;

namespace {

using Clock = std::chrono::steady_clock;
// Each side is timed for 5 rounds of 20 frames, 100 frames in all, after the warm-up.
constexpr int Width = 1280, Height = 720, Frames = 20, Rounds = 5;
// Face and size are shared by both sides, so they lay out the same glyphs.
constexpr const char* Face = "DejaVu Sans";
constexpr int FontSize = 15;

// A and B are scene points and Width is in pixels. Colours in these input types are 0xAARRGGBB.
struct TSegmentIn {
    TVec3d A, B;
    std::uint32_t Colour;
    double Width;
};
struct TTextIn {
    std::string Text;
    TVec3d At;
    std::uint32_t Colour;
};
struct TPolygonIn {
    std::vector<TVec3d> Points;
    std::uint32_t Colour;
};
struct TInput {
    std::vector<TSegmentIn> Segments;
    std::vector<TTextIn> Texts;
    std::vector<TPolygonIn> Polygons;
};

// Scene units of one pixel each, the origin at the middle of the view.
TInput MakeInput() {
    // The fixed seed gives the same scene on every run with the same standard library, so times
    // can be compared between runs.
    std::mt19937 random(5);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    // Alpha goes into the top byte and 24 random bits fill the rest: 0x80 gives 0x80RRGGBB.
    auto colour = [&](std::uint32_t alpha) {
        return alpha << 24 | (static_cast<std::uint32_t>(random()) & 0xFFFFFFu);
    };
    TInput in;
    // The end points stay within 620 of the centre across and 340 up and down, inside the half
    // sizes 640 and 360. Elements in braces are evaluated from left to right, so the sequence of
    // random numbers is well defined.
    for (int i = 0; i < 500; ++i)
        in.Segments.push_back({{uniform(-620, 620), uniform(-340, 340), 0},
                               {uniform(-620, 620), uniform(-340, 340), 0},
                               colour(0xFF),
                               static_cast<double>(1 + random() % 4)});
    for (int i = 0; i < 50; ++i)
        in.Texts.push_back({std::to_string(1000 + i * 37) + ".00 mm",
                            {uniform(-560, 560), uniform(-330, 330), 0},
                            colour(0xFF)});
    for (int i = 0; i < 20; ++i) {
        TPolygonIn p;
        // Runs from 4 to 12 vertices and starts again at 4 for i = 9.
        const int n = 4 + i % 9;
        const TVec3d centre{uniform(-560, 560), uniform(-300, 300), 0};
        // The radius is drawn anew for each vertex: 30 to 60 for even ones, 16.5 to 33 for odd
        // ones. Outlines can therefore be concave, which is why the direct side needs a
        // tessellator and not a simple fan.
        for (int k = 0; k < n; ++k) {
            // A star-like outline: every other vertex drawn in.
            const double a = 2 * M_PI * k / n, r = (k % 2 ? 0.55 : 1.0) * uniform(30, 60);
            p.Points.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a), 0});
        }
        // Odd polygons get alpha 0x80, so 10 of the 20 need blending.
        p.Colour = colour(i % 2 ? 0x80 : 0xFF);
        in.Polygons.push_back(std::move(p));
    }
    return in;
}

// The orthographic box is as wide and high as the view, so one unit is one pixel. The eye is at z
// = 5 and the scene at z = 0, a distance of 5, between the near plane 1 and the far plane 10. Both
// sides call this once per frame.
void SetCamera(TGLContext* c) {
    c->SetMatrixOfType(mtModelView, MakeLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0}));
    c->SetOrthoOffCenter(-Width / 2.0, Width / 2.0, -Height / 2.0, Height / 2.0, 1, 10);
}

// --- ours

double OurFrames(TGLContext* c, TGL2DRender* overlay, const TInput& in, int n) {
    // The clock covers both queueing the items and drawing them in EndScene. The single glFinish
    // after the last frame brings the outstanding GL work into the time. The result is
    // milliseconds per frame: 0.05 s for 20 frames gives 2.5.
    const auto a = Clock::now();
    for (int f = 0; f < n; ++f) {
        SetCamera(c);
        c->BeginScene();
        c->Clear(7, 0xFFFFFFFF, 1.0, 0);
        for (const TSegmentIn& s : in.Segments)
            overlay->DrawSegment(s.A, s.B, s.Colour, s.Width, 0, 0);
        for (const TTextIn& t : in.Texts)
            overlay->DrawTextAt(t.Text, t.At, 0, 1, Face, FontSize, 0, t.Colour);
        for (const TPolygonIn& p : in.Polygons)
            overlay->FillPolygon(p.Points, p.Colour);
        c->EndScene(true);
    }
    c->F->glFinish();
    return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
}

// --- direct

const char* vertexSource = "#version 330 core\n"
                           "layout(location = 0) in vec2 p;\n"
                           "layout(location = 1) in vec4 c;\n"
                           "out vec4 colour;\n"
                           "void main() { gl_Position = vec4(p, 0.0, 1.0); colour = c; }\n";
const char* fragmentSource = "#version 330 core\nin vec4 colour;\nout vec4 o;\nvoid main() { o = colour; }\n";

// Draw describes this layout to GL by hand: the position at byte 0, the colour at byte 8, 12 bytes
// in total. A change of the fields has to be repeated there.
struct TVertex {
    float X, Y;
    std::uint32_t Colour;
};

// Passed to GLU as the polygon data, so the begin, vertex and end callbacks can reach it. One is
// made per polygon and carries that polygon's colour; the finished triangles go to the shared list
// behind Vertices.
struct TTessOut {
    std::vector<TVertex>* Vertices;
    std::uint32_t Colour;
    std::vector<TVertex> Pending; // of the primitive being emitted
    GLenum Kind = GL_TRIANGLES;
};
// GLU may split a polygon into several primitives, so the pending vertices are cleared for each.
void GLAPIENTRY TessBegin(GLenum kind, void* data) {
    auto* out = static_cast<TTessOut*>(data);
    out->Kind = kind;
    out->Pending.clear();
}
// The pointer is either the one given to gluTessVertex or one made by TessCombine; both lead to
// three doubles. The coordinates are still pixels here, and Frame converts them afterwards.
void GLAPIENTRY TessVertex(void* vertex, void* data) {
    auto* out = static_cast<TTessOut*>(data);
    const auto* p = static_cast<const GLdouble*>(vertex);
    out->Pending.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), out->Colour});
}
// Turns each primitive into separate triangles, so that all polygons fit in one GL_TRIANGLES draw.
// A fan of 5 vertices becomes 3 triangles around v[0]. In a strip every second triangle swaps its
// first two vertices to keep the winding: i = 2 gives 0, 1, 2 and i = 3 gives 2, 1, 3.
void GLAPIENTRY TessEnd(void* data) {
    auto* out = static_cast<TTessOut*>(data);
    const std::vector<TVertex>& v = out->Pending;
    std::vector<TVertex>& to = *out->Vertices;
    if (out->Kind == GL_TRIANGLES) {
        to.insert(to.end(), v.begin(), v.end());
    } else if (out->Kind == GL_TRIANGLE_FAN) {
        for (std::size_t i = 2; i < v.size(); ++i)
            to.insert(to.end(), {v[0], v[i - 1], v[i]});
    } else if (out->Kind == GL_TRIANGLE_STRIP) {
        for (std::size_t i = 2; i < v.size(); ++i)
            to.insert(to.end(), i % 2 ? std::initializer_list<TVertex>{v[i - 1], v[i - 2], v[i]}
                                      : std::initializer_list<TVertex>{v[i - 2], v[i - 1], v[i]});
    }
}
// A global because the plain GLU_TESS_COMBINE callback receives no polygon data. Frame points it
// at a local pool before tessellating and must do so before any outline can cross itself.
std::vector<std::vector<GLdouble>>* combined = nullptr;
// Called where edges cross and a new vertex is needed. The outer vector may reallocate as it
// grows, but moving the inner vectors keeps their storage, so pointers already handed to GLU
// remain valid. The weights are ignored since a polygon has a single colour.
void GLAPIENTRY TessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out) {
    combined->push_back({coords[0], coords[1], coords[2]});
    *out = combined->back().data();
}

// The paint device of the back buffer (bound when painting begins).
class TBackBufferDevice : public QOpenGLPaintDevice {
public:
    TBackBufferDevice(TGLContext* c) : QOpenGLPaintDevice(Width, Height), c_(c) {}
    void ensureActiveTarget() override { c_->BindTarget(); }

private:
    TGLContext* c_;
};

// The peer of the overlay renderer. Its program, vertex array, buffer and tessellator are made
// once and reused by every frame, so setup stays out of the frame times. The context must be
// current when it is constructed.
class TDirect {
public:
    explicit TDirect(TGLContext* c) : c_(c), f_(c->F) {
        auto compile = [this](GLenum kind, const char* src) {
            GLuint s = f_->glCreateShader(kind);
            f_->glShaderSource(s, 1, &src, nullptr);
            f_->glCompileShader(s);
            return s;
        };
        program_ = f_->glCreateProgram();
        f_->glAttachShader(program_, compile(GL_VERTEX_SHADER, vertexSource));
        f_->glAttachShader(program_, compile(GL_FRAGMENT_SHADER, fragmentSource));
        f_->glLinkProgram(program_);
        f_->glGenVertexArrays(1, &vao_);
        f_->glGenBuffers(1, &buffer_);
        tess_ = gluNewTess();
        using TCallback = void(GLAPIENTRY*)();
        // The _DATA forms pass the pointer given to gluTessBeginPolygon on to the callback, which
        // is how the functions find their TTessOut.
        gluTessCallback(tess_, GLU_TESS_BEGIN_DATA, reinterpret_cast<TCallback>(&TessBegin));
        gluTessCallback(tess_, GLU_TESS_VERTEX_DATA, reinterpret_cast<TCallback>(&TessVertex));
        gluTessCallback(tess_, GLU_TESS_END_DATA, reinterpret_cast<TCallback>(&TessEnd));
        gluTessCallback(tess_, GLU_TESS_COMBINE, reinterpret_cast<TCallback>(&TessCombine));
        // The outlines lie flat in the xy plane. Giving the normal spares GLU from working it out
        // from the vertices.
        gluTessNormal(tess_, 0, 0, 1);
        gluTessProperty(tess_, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
        font_.setFamily(Face);
        font_.setPixelSize(FontSize);
    }
    ~TDirect() {
        gluDeleteTess(tess_);
        f_->glDeleteBuffers(1, &buffer_);
        f_->glDeleteVertexArrays(1, &vao_);
        f_->glDeleteProgram(program_);
    }

    // Measured in the same way as OurFrames, with one glFinish after the last frame, so the two
    // results can be divided.
    double Frames(const TInput& in, int n) {
        const auto a = Clock::now();
        for (int f = 0; f < n; ++f)
            Frame(in);
        f_->glFinish();
        return std::chrono::duration<double>(Clock::now() - a).count() * 1e3 / n;
    }

private:
    // A point of the scene through the model-view-projection matrix to the pixel and to clip space.
    void Project(const TMat4d& m, const TVec3d& p, double& px, double& py) const {
        // Multiplies the row vector by the matrix, divides by w and rounds to whole pixels counted
        // from the top left. With the camera of SetCamera the scene point (100, 50) becomes pixel
        // (740, 310). Depth is dropped, since the drawing uses no depth test.
        const double x = p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x;
        const double y = p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y;
        const double w = p.x * m[0].w + p.y * m[1].w + p.z * m[2].w + m[3].w;
        px = std::nearbyint((x / w + 1) * Width / 2);
        py = std::nearbyint((1 - y / w) * Height / 2);
    }
    // The way back from pixels to clip space, with y turned up again: (740, 310) becomes about
    // (0.156, 0.139).
    static TVertex Clip(double px, double py, std::uint32_t colour) {
        return {static_cast<float>(px / Width * 2 - 1), static_cast<float>(1 - py / Height * 2), colour};
    }
    void Draw(const std::vector<TVertex>& v, bool blend) {
        // All bindings and attribute pointers are set on every call, because the context and
        // QPainter change GL state between the two draws of a frame.
        f_->glBindVertexArray(vao_);
        f_->glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        f_->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(TVertex)), v.data(),
                         GL_STREAM_DRAW);
        f_->glEnableVertexAttribArray(0);
        f_->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex), nullptr);
        f_->glEnableVertexAttribArray(1);
        // GL_BGRA reads the little-endian 0xAARRGGBB in the right channel order, and normalizing
        // maps 0 to 255 onto 0 to 1. The offset 8 skips the two floats.
        f_->glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex),
                                  reinterpret_cast<const void*>(8));
        blend ? f_->glEnable(GL_BLEND) : f_->glDisable(GL_BLEND);
        f_->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        f_->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size()));
    }
    void Frame(const TInput& in) {
        SetCamera(c_);
        c_->Clear(7, 0xFFFFFFFF, 1.0, 0);
        TMat4s wvp;
        // Read after SetCamera, so that it holds this frame's matrices.
        c_->GetWorldViewProjection(wvp);
        const TMat4d m = Mat4sToMat4d(wvp);
        c_->BindTarget();
        f_->glViewport(0, 0, Width, Height);
        // Without depth test, stencil test and culling, the items simply cover one another in
        // drawing order, and the winding of the quads and triangles does not matter.
        f_->glDisable(GL_DEPTH_TEST);
        f_->glDisable(GL_STENCIL_TEST);
        f_->glDisable(GL_CULL_FACE);
        f_->glUseProgram(program_);
        // The segments: one buffer of quads.
        quads_.clear();
        for (const TSegmentIn& s : in.Segments) {
            double x0, y0, x1, y1;
            Project(m, s.A, x0, y0);
            Project(m, s.B, x1, y1);
            // The offset is the segment's normal scaled to half the width. A horizontal segment
            // from (100, 50) to (200, 50) of width 4 has the offset (0, 2), so its quad spans y
            // from 48 to 52.
            const double dx = x1 - x0, dy = y1 - y0, l = std::sqrt(dx * dx + dy * dy);
            // Both ends can round to the same pixel; the length is then 0 and the division below
            // would fail.
            if (l == 0) continue;
            const double ox = -dy / l * s.Width / 2, oy = dx / l * s.Width / 2;
            const TVertex a = Clip(x0 + ox, y0 + oy, s.Colour), b = Clip(x1 + ox, y1 + oy, s.Colour),
                          c = Clip(x1 - ox, y1 - oy, s.Colour), d = Clip(x0 - ox, y0 - oy, s.Colour);
            quads_.insert(quads_.end(), {a, b, c, a, c, d});
        }
        // All segment colours have alpha 0xFF, so blending can stay off.
        Draw(quads_, false);
        f_->glUseProgram(0);
        // The texts by QPainter on the back buffer.
        {
            // The block ends painting before the GL state is restored: the painter is destroyed
            // first, then the device it paints on.
            TBackBufferDevice device(c_);
            QPainter painter(&device);
            painter.setFont(font_);
            for (const TTextIn& t : in.Texts) {
                double x, y;
                Project(m, t.At, x, y);
                painter.setPen(QColor::fromRgba(t.Colour));
                // The rectangle has no size. The alignment flags centre the text on the point and
                // set it above, and TextDontClip lets it extend beyond the rectangle.
                painter.drawText(QRectF(x, y, 0, 0), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextDontClip,
                                 QString::fromStdString(t.Text));
            }
        }
        // QPainter leaves its own GL state behind, so the context's state is set again, and then
        // the target and program for the polygons.
        c_->RestoreGLState();
        c_->BindTarget();
        f_->glUseProgram(program_);
        // The polygons, tessellated by GLU, in one draw.
        triangles_.clear();
        std::vector<std::vector<GLdouble>> pool;
        // The pool must outlive gluTessEndPolygon, because until then GLU may still pass its
        // vertices to the callbacks.
        combined = &pool;
        bool blend = false;
        for (const TPolygonIn& p : in.Polygons) {
            // Sized before any pointer into it is taken. GLU keeps the vertex pointers until the
            // polygon ends, so the vector must not reallocate in between.
            points_.resize(p.Points.size() * 3);
            for (std::size_t i = 0; i < p.Points.size(); ++i)
                Project(m, p.Points[i], points_[3 * i], points_[3 * i + 1]), points_[3 * i + 2] = 0;
            // Marks where this polygon's triangles begin, so that the loop below converts them and
            // leaves the earlier ones, already in clip space, alone.
            const std::size_t before = triangles_.size();
            TTessOut out{&triangles_, p.Colour, {}};
            gluTessBeginPolygon(tess_, &out);
            gluTessBeginContour(tess_);
            // The same pointer serves as the position for GLU and as the vertex data that
            // TessVertex gets back.
            for (std::size_t i = 0; i < p.Points.size(); ++i)
                gluTessVertex(tess_, &points_[3 * i], &points_[3 * i]);
            gluTessEndContour(tess_);
            gluTessEndPolygon(tess_);
            for (std::size_t i = before; i < triangles_.size(); ++i)
                triangles_[i] = Clip(triangles_[i].X, triangles_[i].Y, triangles_[i].Colour);
            // A single translucent polygon turns blending on for the whole draw. Opaque ones come
            // out unchanged: with alpha 1 the source counts fully and the background not at all.
            blend = blend || (p.Colour >> 24) != 0xFF;
        }
        // The pool goes out of scope with this function, so the global must not keep pointing at
        // it.
        combined = nullptr;
        Draw(triangles_, blend);
        f_->glUseProgram(0);
        f_->glBindVertexArray(0);
        c_->RestoreGLState();
    }

    TGLContext* c_;
    QOpenGLFunctions_3_3_Core* f_;
    GLuint program_ = 0, vao_ = 0, buffer_ = 0;
    GLUtesselator* tess_ = nullptr;
    QFont font_;
    std::vector<TVertex> quads_, triangles_;
    std::vector<GLdouble> points_;
};

// Takes a copy, so the caller's samples keep their order. Of 5 samples it returns the third
// smallest, which a single slow round does not shift; for an even count it is the upper of the two
// middle values.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// A value of -1 means that nothing was measured; main then prints no summary.
double oursMs = -1, directMs = -1;

void BM_OverlayFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    TGLContext* c = benchsupport::MakeGLContext(Width, Height);
    // The context's overlay renderer is replaced by one of the type under test, and the local
    // pointer is kept to queue items through it.
    FreeAndNil(c->OverlayRender);
    auto* overlay = new TGL2DRender(c);
    c->OverlayRender = overlay;
    const TInput in = MakeInput();
    TDirect direct(c);
    OurFrames(c, overlay, in, 2); // fonts made, buffers grown
    direct.Frames(in, 2);
    std::vector<double> ours, theirs;
    for (auto _ : state)
        for (int r = 0; r < Rounds; ++r) {
            // The sides take turns round by round, so a slow phase of the machine affects both.
            ours.push_back(OurFrames(c, overlay, in, Frames));
            theirs.push_back(direct.Frames(in, Frames));
        }
    oursMs = Median(ours);
    directMs = Median(theirs);
    state.counters["ours_ms"] = oursMs;
    state.counters["direct_ms"] = directMs;
    CurrentContext = nullptr;
    FreeRenderEngine();
}

// One iteration is enough because the function repeats its own rounds and takes the median.
BENCHMARK(BM_OverlayFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (directMs > 0)
        std::printf(
            "\noverlay frame of 500 segments, 50 texts and 20 polygons at %dx%d: ours %.2f ms, direct "
            "%.2f ms, ratio %.2f (goal <= 1.5)\n",
            Width, Height, oursMs, directMs, oursMs / directMs);
    return 0;
}
