#pragma once
// What the OpenGL benchmarks share: a window-less GL render context of the back end on the X
// display (run under xvfb-run with QT_QPA_PLATFORM=xcb), and the frame time of the reference room
// program (glroom) when the build found it.
#include "render/RenderContext.h"
#include "render/gl/GLContext.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchsupport {

// A fresh render engine with one GL context of the size; the first call makes the Qt application
// when the benchmark has none of its own.
inline render::gl::TGLContext* MakeGLContext(int width, int height) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
    using namespace render;
    gl::InstallGLBackEnd();
    FreeRenderEngine();
    CreateRenderEngine(0, &Make2DRender<T2DRender>, &Make2DRender<T2DRender>);
    TContextManager* manager = RenderEngine->Managers->AddManager();
    TDeviceConfig config;
    config.Width = width;
    config.Height = height;
    config.NoMultisampling = true;
    config.DeviceType = 2;
    auto* c = static_cast<gl::TGLContext*>(manager->Factory->CreateContext(config));
    CurrentContext = c;
    return c;
}

// The median of the rounds' figures (-1 without any).
inline double MedianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// How the reference room program draws its frames: its shadow map in every frame and each frame
// presented (the peer of a frame that rebuilds its shadow), or the map drawn only while it warms up
// and no frame presented (SHADOW_ONCE=1 NOSWAP=1: the peer of a steady frame of a scene that keeps
// its shadow, drawn into a framebuffer object).
enum class TGlroomFrames { ShadowEachFrame, SteadyShadow };

// The reference room program's ms per frame for tiles tiles (with its mirror pass or not, with its
// shadow map unless shadow is 0) at the size, or a negative value when it cannot run.
inline double GlroomFrameMs(int tiles, int mirror, int width, int height, int shadow = 1,
                            TGlroomFrames frames = TGlroomFrames::ShadowEachFrame) {
#ifdef VALTIRO_GLROOM
    const std::string command =
        std::string(frames == TGlroomFrames::SteadyShadow ? "SHADOW_ONCE=1 NOSWAP=1 " : "") +
        std::string(VALTIRO_GLROOM) + " " + std::to_string(tiles) + " " + std::to_string(shadow) + " " +
        std::to_string(mirror) + " " + std::to_string(width) + " " + std::to_string(height);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[512];
    double ms = -1;
    while (std::fgets(line, sizeof line, pipe))
        if (const char* at = std::strstr(line, " : ")) ms = std::atof(at + 3);
    pclose(pipe);
    return ms;
#else
    (void)tiles, (void)mirror, (void)width, (void)height, (void)shadow, (void)frames;
    return -1;
#endif
}

} // namespace benchsupport
