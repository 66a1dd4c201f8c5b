// The program: the program body over the application and print libraries, on the OpenGL back end.
#include "app/shell/ProgramBody.h"

#include "print/Registration.h"
#include "render/gl/GLContext.h"

int main(int argc, char** argv) {
    // The view widgets' contexts share with the back end's: set before the application object.
    render::gl::EnableContextSharing();
    // The print items are read from project files by their class names.
    print::RegisterPrintClasses();
    app::TProgramOptions options;
    options.InstallRenderBackEnd = &render::gl::InstallGLBackEnd;
    return app::RunProgram(argc, argv, options);
}
