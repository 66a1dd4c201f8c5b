# The property list the scene's value sources register their values in lives in ui.
target_link_libraries(${bench} PRIVATE ui)
# The frame benchmark draws through the OpenGL back end and uses the tests' room; its peer, the
# reference room program, is built here when its source is next to the project.
if(bench STREQUAL "bench_scene_frame")
    if(TARGET render_gl)
        # The property list the scene objects offer their values to lives in ui.
        target_link_libraries(${bench} PRIVATE render_gl ui)
        target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/scene ${PROJECT_SOURCE_DIR}/tests)
        set(VALTIRO_BENCH_ANCHORS ${PROJECT_SOURCE_DIR}/../shared/bench-anchors CACHE PATH
            "Folder of the reference programs of the benchmarks")
        set(glroom_src ${VALTIRO_BENCH_ANCHORS}/glroom.c)
        find_package(GLUT QUIET)
        find_package(OpenGL QUIET)
        if(EXISTS ${glroom_src} AND GLUT_FOUND AND TARGET OpenGL::GL)
            add_executable(glroom ${glroom_src})
            set_source_files_properties(${glroom_src} PROPERTIES COMPILE_OPTIONS "-O2;-w")
            target_link_libraries(glroom PRIVATE ${GLUT_LIBRARIES} OpenGL::GL m)
            add_dependencies(${bench} glroom)
            target_compile_definitions(${bench} PRIVATE VALTIRO_GLROOM="$<TARGET_FILE:glroom>")
        endif()
    else()
        set_target_properties(${bench} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endif()
