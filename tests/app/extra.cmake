# The view window on the OpenGL back end (app_gl_tests, sources in gl/): set up as the back end's own
# GL suite is (xcb under xvfb-run, skipped without a display, failing with VALTIRO_REQUIRE_GL, Mesa's
# leaks suppressed, the LeakSanitizer retry), with Qt Test for the input it clicks and types.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${suite} PRIVATE Qt6::Test)
if(TARGET render_gl)
    file(GLOB app_gl_srcs CONFIGURE_DEPENDS ${dir}/gl/*.cpp)
    if(app_gl_srcs)
        add_executable(app_gl_tests ${app_gl_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/render/gl/LsanSuppressions.cpp)
        target_link_libraries(app_gl_tests PRIVATE app render_gl Qt6::Test GTest::gmock GTest::gtest_main)
        target_compile_options(app_gl_tests PRIVATE ${VALTIRO_WARNINGS})
        target_include_directories(app_gl_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
        target_compile_definitions(app_gl_tests PRIVATE VALTIRO_TEST_DATA="${dir}/data")
        set_target_properties(app_gl_tests PROPERTIES
            CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_SOURCE_DIR}/own-display.sh;${CMAKE_CURRENT_SOURCE_DIR}/lsan-retry.sh")
        gtest_discover_tests(app_gl_tests
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT
                "QT_QPA_PLATFORM=xcb;LP_NUM_THREADS=0;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/valtiro-no-session-bus;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/render/gl/lsan-mesa.supp"
                TIMEOUT 240)
    endif()
endif()

# The program's start with a stand-in project, run as a process by the start tests.
add_executable(app_startprobe ${CMAKE_CURRENT_LIST_DIR}/programs/StartProbe.cpp)
target_link_libraries(app_startprobe PRIVATE app)
target_compile_options(app_startprobe PRIVATE ${VALTIRO_WARNINGS})
add_dependencies(${suite} app_startprobe)
target_compile_definitions(${suite} PRIVATE VALTIRO_START_PROBE="$<TARGET_FILE:app_startprobe>")
# The start probe on the program's own project draws with Mesa: its process-long allocations are
# suppressed as in the GL suites.
target_compile_definitions(${suite} PRIVATE
    VALTIRO_LSAN_MESA_SUPP="${CMAKE_CURRENT_SOURCE_DIR}/render/gl/lsan-mesa.supp")
