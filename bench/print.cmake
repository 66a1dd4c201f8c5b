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
