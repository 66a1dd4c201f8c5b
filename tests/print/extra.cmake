# The sheet thumbnails on the OpenGL back end: a suite of its own (print_gl_tests, sources in gl/),
# set up as the back end's own GL suite is (xcb under xvfb-run, skipped without a display, failing
# with VALTIRO_REQUIRE_GL), sharing its test kit and its leak suppressions.
if(TARGET render_gl)
    file(GLOB print_gl_srcs CONFIGURE_DEPENDS ${dir}/gl/*.cpp)
    if(print_gl_srcs)
        add_executable(print_gl_tests ${print_gl_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/render/gl/LsanSuppressions.cpp)
        target_link_libraries(print_gl_tests PRIVATE print render_gl GTest::gmock GTest::gtest_main)
        target_compile_options(print_gl_tests PRIVATE ${VALTIRO_WARNINGS})
        target_include_directories(print_gl_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
        set_target_properties(print_gl_tests PROPERTIES
            CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_SOURCE_DIR}/own-display.sh;${CMAKE_CURRENT_SOURCE_DIR}/lsan-retry.sh")
        gtest_discover_tests(print_gl_tests
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT
                "QT_QPA_PLATFORM=xcb;LP_NUM_THREADS=0;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/valtiro-no-session-bus;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/render/gl/lsan-mesa.supp"
                TIMEOUT 240)
    endif()
endif()
