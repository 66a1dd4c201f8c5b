# The view window on the OpenGL back end (app_gl_tests, sources in gl/): set up as the back end's own
# GL suite is (xcb under xvfb-run, skipped without a display, failing with VALTIRO_REQUIRE_GL, Mesa's
# leaks suppressed, the LeakSanitizer retry), with Qt Test for the input it clicks and types.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${suite} PRIVATE Qt6::Test)
# The arched wall's calculation is checked against GEOS's clipping (tests only, never the program).
pkg_check_modules(GEOS_APP REQUIRED IMPORTED_TARGET geos)
valtiro_gl_suite(app_gl_tests LIBS app Qt6::Test PkgConfig::GEOS_APP)
if(TARGET app_gl_tests)
    # The scene suite's model files serve the preview tests.
    target_compile_definitions(app_gl_tests PRIVATE VALTIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_compile_definitions(app_gl_tests PRIVATE VALTIRO_TEST_DATA="${dir}/data")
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
# The update tests sign program files with OpenSSL.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(${suite} PRIVATE OpenSSL::Crypto)
# The demo object catalogue as the build composes it.
if(TARGET app_demo_objects)
    add_dependencies(${suite} app_demo_objects)
    target_compile_definitions(${suite} PRIVATE VALTIRO_DEMO_OBJECTS="${PROJECT_BINARY_DIR}/generated/demo/Lib/Objects")
endif()

# The suite is split into sub-folders by module; its shared fixtures stay at the top.
target_include_directories(${suite} PRIVATE ${dir})
