# Compiler settings shared by every target of the project.

# ccache, when installed, serves rebuilds and the other build trees of the same sources.
find_program(VALTIRO_CCACHE ccache)
if(VALTIRO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${VALTIRO_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VALTIRO_CCACHE})
endif()

# Our own code: warnings on everywhere, and errors in the Debug (test) build. Optimised builds warn
# without failing: gcc's -O3 flow analysis reports false positives (-Wrestrict, -Wformat-truncation)
# that would otherwise stop a user's build. The fuzz build uses clang, whose warning set differs.
set(VALTIRO_WARNINGS -Wall -Wextra)
if(NOT VALTIRO_FUZZ AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND VALTIRO_WARNINGS -Werror)
endif()
# gcc 12 reports every std::string built from a literal and a string as an overlapping memcpy
# once it inlines libstdc++'s char_traits at -O2 and above; the report is about the library's
# own code and never a fault of ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(APPEND VALTIRO_WARNINGS -Wno-restrict)
endif()

if(VALTIRO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(VALTIRO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The fuzz build needs clang (CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=address,undefined)
endif()

# valtiro_library(<name> [LINK <targets...>] [QT])
# One library target per subsystem; its sources are every .cpp/.h in the folder (new files need no
# edit here). The folder itself is the include root: code includes "foundation/BaseClass.h".
function(valtiro_library name)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER srcs EXCLUDE REGEX "/CMakeFiles/")
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(cpps)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        target_compile_options(${name} PRIVATE ${VALTIRO_WARNINGS})
        if(ARG_LINK)
            target_link_libraries(${name} PUBLIC ${ARG_LINK})
        endif()
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        if(ARG_LINK)
            target_link_libraries(${name} INTERFACE ${ARG_LINK})
        endif()
    endif()
    # A subsystem may add its own settings (generated sources, extra libraries) in extra.cmake.
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/extra.cmake)
        include(${CMAKE_CURRENT_SOURCE_DIR}/extra.cmake)
    endif()
endfunction()
