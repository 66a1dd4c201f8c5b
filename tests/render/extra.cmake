# The OpenGL back end's tests are a suite of their own (render_gl_tests, sources in gl/) on Qt's xcb
# platform: they need an X server (xvfb-run) and read pixels back from Mesa's llvmpipe. Without a
# display they skip with a message; with VALTIRO_REQUIRE_GL set (scripts/test.sh) they fail instead.
# LeakSanitizer stays on; only leaks inside Mesa's and the X libraries' own code are suppressed.
if(TARGET render_gl)
    file(GLOB gl_srcs CONFIGURE_DEPENDS ${dir}/gl/*.cpp)
    if(gl_srcs)
        add_executable(render_gl_tests ${gl_srcs})
        target_link_libraries(render_gl_tests PRIVATE render_gl GTest::gmock GTest::gtest_main)
        target_compile_options(render_gl_tests PRIVATE ${VALTIRO_WARNINGS})
        target_include_directories(render_gl_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        # LeakSanitizer's tracer now and then crashes at exit with the driver's threads alive; the
        # runner tells that apart from a failing test or a leak and runs the test again.
        set_target_properties(render_gl_tests PROPERTIES
            CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_SOURCE_DIR}/own-display.sh;${CMAKE_CURRENT_SOURCE_DIR}/lsan-retry.sh")
        gtest_discover_tests(render_gl_tests
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT
                "QT_QPA_PLATFORM=xcb;LP_NUM_THREADS=0;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/valtiro-no-session-bus;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${dir}/gl/lsan-mesa.supp"
                TIMEOUT 240)
    endif()
endif()
# Golden images live in the source tree; a failing comparison writes the picture and a diff here.
if(TARGET render_gl_tests)
    target_compile_definitions(render_gl_tests PRIVATE
        VALTIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VALTIRO_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/golden-failures")
endif()
# The page renderer on QPainter (Qt Gui) is tested here on QImage and QPdfWriter targets.
if(TARGET render_page)
    target_link_libraries(${suite} PRIVATE render_page)
endif()
