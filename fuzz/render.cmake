# The JPEG texel decoder lives in the OpenGL back end.
if(fuzzer STREQUAL "fuzz_render_jpeg")
    target_link_libraries(${fuzzer} PRIVATE render_gl)
endif()
