# The project's version goes into the fixed version record of every program (see StrUtils.cpp).
foreach(part MAJOR MINOR PATCH TWEAK)
    set(value "${PROJECT_VERSION_${part}}")
    if(value STREQUAL "")
        set(value 0)
    endif()
    target_compile_definitions(foundation PRIVATE VALTIRO_VERSION_${part}=${value})
endforeach()

# The program's resources packed into a table.
include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)
