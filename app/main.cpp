// The program: the program body over the application library, on the OpenGL back end.
#include "app/ProgramBody.h"

#include "render/gl/GLContext.h"

int main(int argc, char** argv) {
    app::TProgramOptions options;
    options.InstallRenderBackEnd = &render::gl::InstallGLBackEnd;
    return app::RunProgram(argc, argv, options);
}
