// 10,000 draws with state changes between them through the GL render context, beside the same GL
// calls made directly on the same context, interleaved in one run. Each draw changes the depth
// function, the cull mode, blending and the stencil reference, then draws one triangle. The ratio
// ours / direct is printed. Needs an X server: xvfb-run -a env QT_QPA_PLATFORM=xcb.
#include "render/RenderContext.h"
#include "render/gl/GLContext.h"

#include <QGuiApplication>
#include <QOpenGLFunctions_3_3_Core>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace render;
using namespace render::gl;

namespace {

// The times below are for a whole batch of this many draws, not for one draw.
constexpr int Draws = 10000;
// Averages per iteration, kept for main. They stay 0 when the benchmark is skipped, which main
// takes as a sign to print nothing.
double oursSeconds = 0, directSeconds = 0;

// The corners come from gl_VertexID, so no vertex buffer is needed: vertices 0, 1 and 2 land at
// (0, 0), (0.1, 0) and (0, 0.1). The triangle is small, which keeps the share of rasterization low
// beside the state changes.
const char* vertexSource =
    "#version 330 core\nvoid main() { gl_Position = vec4(vec2(gl_VertexID == 1, gl_VertexID "
    "== 2) * 0.1, 0.5, 1.0); }\n";
const char* fragmentSource = "#version 330 core\nout vec4 c; void main() { c = vec4(1.0); }\n";

GLuint Program(QOpenGLFunctions_3_3_Core* f) {
    auto compile = [f](GLenum kind, const char* src) {
        GLuint s = f->glCreateShader(kind);
        f->glShaderSource(s, 1, &src, nullptr);
        f->glCompileShader(s);
        return s;
    };
    GLuint p = f->glCreateProgram();
    f->glAttachShader(p, compile(GL_VERTEX_SHADER, vertexSource));
    f->glAttachShader(p, compile(GL_FRAGMENT_SHADER, fragmentSource));
    f->glLinkProgram(p);
    return p;
}

void BM_StateChangesAndDraws(benchmark::State& state) {
    // Checked before the application object is made, since Qt ends the process when its platform
    // plugin cannot reach a display.
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display: run under xvfb-run with QT_QPA_PLATFORM=xcb");
        return;
    }
    // The library may enter this function more than once, but a process can have one Qt
    // application, hence the static. QGuiApplication keeps referring to argc and argv, so they
    // must live as long as it does.
    static int argc = 1;
    static char name[] = "bench_render_glstate";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    InstallGLBackEnd();
    CreateRenderEngine(0, &Make2DRender<T2DRender>, &Make2DRender<T2DRender>);
    TContextManager* manager = RenderEngine->Managers->AddManager();
    TDeviceConfig config;
    config.Width = 64;
    config.Height = 64;
    config.NoMultisampling = true;
    config.DeviceType = 2;
    auto* c = static_cast<TGLContext*>(manager->Factory->CreateContext(config));
    CurrentContext = c;
    QOpenGLFunctions_3_3_Core* f = c->F;
    GLuint program = Program(f);
    f->glUseProgram(program);
    c->BeginScene();
    // Indexed by i & 1 to pair with the context's arguments: even draws use 4 and GL_LEQUAL, odd
    // draws 2 and GL_LESS.
    const GLenum funcs[2] = {GL_LEQUAL, GL_LESS};
    double ours = 0, direct = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        // Depth function and cull mode alternate with every draw, blending switches every second
        // draw, and the stencil reference wraps after 255. Draw 259, for example, has depth
        // argument 2, cull mode 2, blending on and reference 3.
        for (int i = 0; i < Draws; ++i) {
            c->SetDepthFunc((i & 1) ? 2 : 4);
            c->SetCullMode(1 + (i & 1));
            c->SetAlphaBlend((i & 2) != 0);
            c->SetStencilRef(i & 255);
            f->glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // Waits for the queued draws, so that they are not charged to the direct side that
        // follows.
        f->glFinish();
        auto b = std::chrono::steady_clock::now();
        for (int i = 0; i < Draws; ++i) {
            f->glDepthFunc(funcs[i & 1]);
            // The culled face stays GL_BACK; the change between even and odd draws is made through
            // the winding of the front face.
            f->glEnable(GL_CULL_FACE);
            f->glCullFace(GL_BACK);
            f->glFrontFace((i & 1) ? GL_CW : GL_CCW);
            (i & 2) ? f->glEnable(GL_BLEND) : f->glDisable(GL_BLEND);
            f->glStencilFunc(GL_ALWAYS, i & 255, 0xFFFFFFFF);
            f->glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        f->glFinish();
        auto e = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(b - a).count();
        direct += std::chrono::duration<double>(e - b).count();
    }
    double n = static_cast<double>(state.iterations());
    oursSeconds = ours / n;
    directSeconds = direct / n;
    state.counters["ours_ms"] = oursSeconds * 1e3;
    state.counters["direct_ms"] = directSeconds * 1e3;
    state.counters["ratio"] = directSeconds > 0 ? oursSeconds / directSeconds : 0;
    c->EndScene(true);
    // The program is deleted while its context still exists.
    f->glDeleteProgram(program);
    CurrentContext = nullptr;
    FreeRenderEngine();
}

BENCHMARK(BM_StateChangesAndDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (directSeconds > 0)
        std::printf("\n%d draws with state changes: ours %.3f ms, direct GL %.3f ms, ratio %.2f\n", Draws,
                    oursSeconds * 1e3, directSeconds * 1e3, oursSeconds / directSeconds);
    return 0;
}
