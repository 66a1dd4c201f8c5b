# The tests sign program files with OpenSSL.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(${suite} PRIVATE OpenSSL::Crypto)

# A program file that carries a version and runs, installed by the update tests.
add_executable(services_programprobe ${CMAKE_CURRENT_LIST_DIR}/programs/ProgramProbe.cpp)
target_compile_options(services_programprobe PRIVATE ${VALTIRO_WARNINGS})
add_dependencies(${suite} services_programprobe)
target_compile_definitions(${suite} PRIVATE VALTIRO_PROGRAM_PROBE="$<TARGET_FILE:services_programprobe>")
