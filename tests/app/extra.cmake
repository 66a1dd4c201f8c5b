# The program's start with a stand-in project, run as a process by the start tests.
add_executable(app_startprobe ${CMAKE_CURRENT_LIST_DIR}/programs/StartProbe.cpp)
target_link_libraries(app_startprobe PRIVATE app render_gl)
target_compile_options(app_startprobe PRIVATE ${VALTIRO_WARNINGS})
add_dependencies(${suite} app_startprobe)
target_compile_definitions(${suite} PRIVATE VALTIRO_START_PROBE="$<TARGET_FILE:app_startprobe>")
