# The live image benchmark prints views of the tests' room through the OpenGL back end; its peer is
# the reference room program.
if(bench STREQUAL "bench_print_liveimages")
    if(TARGET render_gl)
        target_link_libraries(${bench} PRIVATE render_gl ui)
        target_include_directories(${bench} PRIVATE ${PROJECT_SOURCE_DIR}/tests/scene ${PROJECT_SOURCE_DIR}/tests)
        valtiro_bench_uses_glroom(${bench})
    else()
        set_target_properties(${bench} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endif()
# The sheet refresh benchmark: the room fills a sheet of schemes and the quantity table; its peer,
# Clipper 1 intersecting the floor's cells with its outline, is linked here only.
if(bench STREQUAL "bench_print_refresh")
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
    target_link_libraries(${bench} PRIVATE PkgConfig::POLYCLIPPING)
    if(TARGET render_gl)
        target_link_libraries(${bench} PRIVATE render_gl)
    endif()
endif()
# The JPEG export's peer compresses with libjpeg-turbo's TurboJPEG interface.
if(bench STREQUAL "bench_print_export")
    find_library(VALTIRO_TURBOJPEG turbojpeg)
    if(VALTIRO_TURBOJPEG)
        target_link_libraries(${bench} PRIVATE ${VALTIRO_TURBOJPEG})
    else()
        set_target_properties(${bench} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
endif()
# The print view benchmark runs the whole shell with the print module on the OpenGL back end (the
# tiling tests' kit lays its room); its peer is the reference room program.
if(bench STREQUAL "bench_print_view")
    valtiro_bench_uses_shell(${bench})
endif()
