# The property list the scene's value sources register their values in lives in ui.
target_link_libraries(${bench} PRIVATE ui)
# The frame and snapshot benchmarks draw through the OpenGL back end and uses the tests' room; its peer is the
# reference room program.
if(bench STREQUAL "bench_scene_frame" OR bench STREQUAL "bench_scene_snapshot")
    if(TARGET render_gl)
        # The property list the scene objects offer their values to lives in ui.
        target_link_libraries(${bench} PRIVATE render_gl ui)
        target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/scene ${PROJECT_SOURCE_DIR}/tests)
        valtiro_bench_uses_glroom(${bench})
    else()
        set_target_properties(${bench} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endif()
# The import benchmark compares our OBJ and 3DS imports and object file loads with tinyobjloader,
# lib3ds (also linked by the program) and libdeflate (which the object files are inflated with);
# tinyobjloader is linked here only.
if(bench STREQUAL "bench_scene_import")
    find_package(tinyobjloader REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
    find_path(LIB3DS_BENCH_INCLUDE_DIR lib3ds/file.h REQUIRED)
    find_library(LIB3DS_BENCH_LIBRARY NAMES 3ds REQUIRED)
    target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/render)
    target_include_directories(${bench} SYSTEM PRIVATE ${LIB3DS_BENCH_INCLUDE_DIR})
    target_link_libraries(${bench} PRIVATE tinyobjloader::tinyobjloader ${LIB3DS_BENCH_LIBRARY} PkgConfig::LIBDEFLATE)
endif()
