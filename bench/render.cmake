# The GL benchmarks draw through the OpenGL back end (run them under xvfb-run with QT_QPA_PLATFORM=xcb).
if(bench MATCHES "_gl" AND TARGET render_gl)
    target_link_libraries(${bench} PRIVATE render_gl)
elseif(bench MATCHES "_gl")
    set_target_properties(${bench} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
