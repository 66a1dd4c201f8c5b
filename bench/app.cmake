# The paint benchmark runs the whole shell on the OpenGL back end with a tiled room laid as the
# tiling tests lay it (their kit is header-only); its peer, the reference room program, is built here (as its own target) when its source is next to
# the project and freeglut is installed.
# The drag-over benchmark uses the same kit and peer.
if(bench STREQUAL "bench_app_paint" OR bench STREQUAL "bench_app_dragover")
    if(TARGET render_gl)
        find_package(Qt6 REQUIRED COMPONENTS Test)
        target_link_libraries(${bench} PRIVATE render_gl Qt6::Test)
        target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/scene ${PROJECT_SOURCE_DIR}/tests)
        target_compile_options(${bench} PRIVATE -Wno-missing-field-initializers)
        set(VALTIRO_BENCH_ANCHORS ${PROJECT_SOURCE_DIR}/../shared/bench-anchors CACHE PATH
            "Folder of the reference programs of the benchmarks")
        set(app_glroom_src ${VALTIRO_BENCH_ANCHORS}/glroom.c)
        find_package(GLUT QUIET)
        find_package(OpenGL QUIET)
        if(EXISTS ${app_glroom_src} AND GLUT_FOUND AND TARGET OpenGL::GL)
            if(NOT TARGET app_glroom)
                add_executable(app_glroom ${app_glroom_src})
                set_source_files_properties(${app_glroom_src} TARGET_DIRECTORY app_glroom PROPERTIES COMPILE_OPTIONS "-O2;-w")
                target_link_libraries(app_glroom PRIVATE ${GLUT_LIBRARIES} OpenGL::GL m)
            endif()
            add_dependencies(${bench} app_glroom)
            target_compile_definitions(${bench} PRIVATE VALTIRO_GLROOM="$<TARGET_FILE:app_glroom>")
        endif()
    else()
        set_target_properties(${bench} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endif()
# The calculation window's benchmark compares with Clipper 1 on the same rectangles (linked here
# only, never into the program).
if(bench STREQUAL "bench_app_compute")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
    target_link_libraries(${bench} PRIVATE PkgConfig::POLYCLIPPING)
endif()
