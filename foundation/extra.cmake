# The project's version goes into the fixed version record of every program (see StrUtils.cpp).
foreach(part MAJOR MINOR PATCH TWEAK)
    set(value "${PROJECT_VERSION_${part}}")
    if(value STREQUAL "")
        set(value 0)
    endif()
    target_compile_definitions(foundation PRIVATE VALTIRO_VERSION_${part}=${value})
endforeach()

# The UI text table: resources/uitext/uitexts.tsv becomes a constant table (UITextTable.cpp) and the
# named texts (UITextNames.h, included by foundation/UIText.h).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(uitext_data ${PROJECT_SOURCE_DIR}/resources/uitext/uitexts.tsv)
set(uitext_tool ${PROJECT_SOURCE_DIR}/resources/uitext/make_table.py)
set(uitext_out ${PROJECT_BINARY_DIR}/generated/foundation)
add_custom_command(
    OUTPUT ${uitext_out}/UITextTable.cpp ${uitext_out}/UITextNames.h
    COMMAND Python3::Interpreter ${uitext_tool} ${uitext_data} ${uitext_out}
    DEPENDS ${uitext_data} ${uitext_tool}
    COMMENT "Generating the UI text table"
    VERBATIM)
target_sources(foundation PRIVATE ${uitext_out}/UITextTable.cpp ${uitext_out}/UITextNames.h)

# The program's resources packed into a table.
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)

# Cluster bodies are compressed and inflated whole through libdeflate (zlib streams, RFC 1950).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(foundation PRIVATE PkgConfig::LIBDEFLATE)
