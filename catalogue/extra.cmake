# JPEG previews go through libjpeg-turbo (the libjpeg API).
find_package(JPEG REQUIRED)
target_link_libraries(catalogue PUBLIC JPEG::JPEG)

# The demo price list: resources/demo/prices.txt composed into Lib/Tiles/Demo.qp3, then that and
# the demo tile folders (resources/demo/Lib/Tiles/Demo/) copied into the program folder's Lib/Tiles/
# file by file, never over a file there. The tile folders go to the top of the tiles folder, where
# the catalogue lists them straight from the disk (sub-folders show as groups only through the
# virtual file system's mirror of the program folder).
set(VALTIRO_PROGRAM_FOLDER "${PROJECT_BINARY_DIR}/app" CACHE PATH "The program folder of the build tree")
add_executable(valtiro_compose_db ${PROJECT_SOURCE_DIR}/resources/demo/compose_db.cpp)
target_link_libraries(valtiro_compose_db PRIVATE catalogue)
target_compile_options(valtiro_compose_db PRIVATE ${VALTIRO_WARNINGS})
set(demo_lib ${PROJECT_BINARY_DIR}/generated/demo/Lib)
add_custom_command(
    OUTPUT ${demo_lib}/Tiles/Demo.qp3
    COMMAND ${CMAKE_COMMAND} -E make_directory ${demo_lib}/Tiles
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:valtiro_compose_db> ${PROJECT_SOURCE_DIR}/resources/demo/prices.txt
            ${demo_lib}/Tiles/Demo.qp3
    DEPENDS valtiro_compose_db ${PROJECT_SOURCE_DIR}/resources/demo/prices.txt
    COMMENT "Composing the demo price list"
    VERBATIM)
add_custom_target(catalogue_demo_lib ALL
    COMMAND ${CMAKE_COMMAND} "-DSOURCES=${demo_lib}/Tiles|${PROJECT_SOURCE_DIR}/resources/demo/Lib/Tiles/Demo"
            -DTARGET=${VALTIRO_PROGRAM_FOLDER}/Lib/Tiles -P ${PROJECT_SOURCE_DIR}/resources/demo/install_lib.cmake
    DEPENDS ${demo_lib}/Tiles/Demo.qp3
    COMMENT "Installing the demo library into the program folder"
    VERBATIM)

# The tile pictures of the demo catalogue and the tile fixtures of the tests are written by this
# tool (scripts/make-tile-data.sh runs it; its output is committed).
add_executable(valtiro_make_tile_data EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/resources/demo/make_tile_data.cpp)
target_link_libraries(valtiro_make_tile_data PRIVATE catalogue)
target_compile_options(valtiro_make_tile_data PRIVATE ${VALTIRO_WARNINGS})
