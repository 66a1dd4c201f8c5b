# The tile tests use the catalogue's tiles and the property list of the panel.
target_link_libraries(${suite} PRIVATE ui)
target_compile_options(${suite} PRIVATE -Wno-missing-field-initializers)

# The tile surfaces on the OpenGL back end: a suite of its own (tiling_gl_tests, sources in gl/), set
# up as the back end's own GL suite is (xcb under xvfb-run, skipped without a display, failing with
# VALTIRO_REQUIRE_GL), sharing its test kit and its leak suppressions.
valtiro_gl_suite(tiling_gl_tests LIBS tiling ui OPTIONS -Wno-missing-field-initializers)

# The curved outline's calculation is checked against GEOS (tests only, never the program).
pkg_check_modules(GEOS_TILING REQUIRED IMPORTED_TARGET geos)
target_link_libraries(${suite} PRIVATE PkgConfig::GEOS_TILING)
