// The leak suppressions of the GL tests and of the fuzz targets, built into the program so that they
// hold however it is started (ctest, a shell, a debugger): leaks inside Mesa's drivers, the GL/X client
// libraries, fontconfig, and Qt Multimedia's gstreamer back end with its plugins and the sound
// server's client library (allocations they keep for the life of the process). Our own code is
// never suppressed. The same list is in lsan-mesa.supp for LSAN_OPTIONS.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libGLX_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libxcb\n"
           "leak:libX11.so\n"
           "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgstreamer-1.0.so\n"
           "leak:libpulse.so\n"
           "leak:libsrt-gnutls.so\n";
}
