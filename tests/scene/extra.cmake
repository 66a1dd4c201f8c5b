# The property list of the panel (the scene's value sources register their values in it) lives in ui.
target_link_libraries(${suite} PRIVATE ui)
# The scene drawn by the OpenGL back end (scene_gl_tests, sources in gl/): the same set-up as the
# back end's own GL suite (xcb platform, skip without a display, VALTIRO_REQUIRE_GL turns a skip into
# a failure, Mesa's leaks suppressed, the LeakSanitizer retry) and its helpers; golden pictures in
# tests/scene/data/golden.
valtiro_gl_suite(scene_gl_tests LIBS scene ui)
if(TARGET scene_gl_tests)
    target_compile_definitions(scene_gl_tests PRIVATE
        VALTIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VALTIRO_GL_TEST_DATA="${dir}/data"
        VALTIRO_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/scene-golden-failures")
endif()
# The 3DS tests read lib3ds's own view of the fixture; the tool that writes the mesh fixtures of
# data/mesh (the 3DS file with lib3ds, the object file with the program's writer) is built beside
# the suite.
target_include_directories(${suite} SYSTEM PRIVATE ${LIB3DS_INCLUDE_DIR})
target_link_libraries(${suite} PRIVATE ${LIB3DS_LIBRARY})
add_executable(scene_mesh_fixtures ${dir}/fixtures/MakeMeshFixtures.cpp)
target_link_libraries(scene_mesh_fixtures PRIVATE scene ${LIB3DS_LIBRARY})
target_include_directories(scene_mesh_fixtures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${dir})
target_include_directories(scene_mesh_fixtures SYSTEM PRIVATE ${LIB3DS_INCLUDE_DIR})
target_compile_options(scene_mesh_fixtures PRIVATE ${VALTIRO_WARNINGS})
