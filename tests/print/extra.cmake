# The list controls are driven with QTest's mouse and keys.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${suite} PRIVATE Qt6::Test)
# The sheet thumbnails on the OpenGL back end: a suite of its own (print_gl_tests, sources in gl/).
valtiro_gl_suite(print_gl_tests LIBS print)
# The program's own project (tests/app's fixture) with the print module in it.
target_include_directories(${suite} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/app)
