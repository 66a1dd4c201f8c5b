# The tessellator calls the real GLU library (libGLU), linked at build time.
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
target_link_libraries(geometry PUBLIC PkgConfig::GLU)
