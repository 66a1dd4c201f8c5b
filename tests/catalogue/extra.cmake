# The catalogue tests run the demo installation script and read the demo price list of the build.
add_dependencies(${suite} catalogue_demo_lib)
target_compile_definitions(${suite} PRIVATE
    VALTIRO_PROGRAM_FOLDER="${VALTIRO_PROGRAM_FOLDER}"
    VALTIRO_CMAKE_COMMAND="${CMAKE_COMMAND}")
# The test tables give records and fields by their leading members only.
target_compile_options(${suite} PRIVATE -Wno-missing-field-initializers)
# The tile tests read the demo catalogue of the source tree.
target_compile_definitions(${suite} PRIVATE VALTIRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The grid wiring, swatch and tree tests click and hover through Qt Test.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${suite} PRIVATE Qt6::Test)
