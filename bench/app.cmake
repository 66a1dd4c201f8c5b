# The paint benchmark runs the whole shell on the OpenGL back end with a tiled room laid as the
# tiling tests lay it (their kit is header-only); its peer is the reference room program. The
# drag-over benchmarks (the design module's, the object installation module's and its catalogue's) and the memory
# benchmark use the same kit and peer.
if(bench STREQUAL "bench_app_paint" OR bench STREQUAL "bench_app_dragover" OR bench STREQUAL "bench_app_objectdrag"
   OR bench STREQUAL "bench_app_catalogdrag" OR bench STREQUAL "bench_app_memory" OR bench STREQUAL "bench_app_project")
    valtiro_bench_uses_shell(${bench})
endif()
# The project benchmark's peer is libdeflate, the program's own codec.
if(bench STREQUAL "bench_app_project")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
    target_link_libraries(${bench} PRIVATE PkgConfig::LIBDEFLATE)
endif()
# The calculation window's benchmark compares with Clipper 1 on the same rectangles (linked here
# only, never into the program).
if(bench STREQUAL "bench_app_compute")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
    target_link_libraries(${bench} PRIVATE PkgConfig::POLYCLIPPING)
endif()
# The pattern combo's benchmark makes its patterns and tiles with the tiling tests' kit (header-only).
if(bench STREQUAL "bench_app_patterncombo")
    target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tiling ${PROJECT_SOURCE_DIR}/tests)
endif()
