# The program's resources: every file named in resources/resources.list is packed into a generated
# C++ table (foundation/ProgramResources.h) by foundation/pack_resources.py.

find_program(VALTIRO_PYTHON3 NAMES python3 REQUIRED)
set(VALTIRO_PACK_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/pack_resources.py CACHE INTERNAL "")

# valtiro_pack_resources(<target> <list file> <base folder> <function name>): generates a source that
# defines `foundation::TResourceTable <function name>()` from the list and adds it to the target.
function(valtiro_pack_resources target list base symbol)
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${base}/*)
    set(out ${CMAKE_BINARY_DIR}/generated/resources/${target}_${symbol}.cpp)
    add_custom_command(OUTPUT ${out}
        COMMAND ${VALTIRO_PYTHON3} ${VALTIRO_PACK_RESOURCES} ${list} ${base} ${out} ${symbol}
        DEPENDS ${VALTIRO_PACK_RESOURCES} ${list} ${inputs}
        COMMENT "Packing the resources of ${list}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
endfunction()

valtiro_pack_resources(foundation ${PROJECT_SOURCE_DIR}/resources/resources.list ${PROJECT_SOURCE_DIR}/resources
                       ValtiroPackedResources)
