# The 3DS import reads through lib3ds (no pkg-config file; its header and library are found by
# name); the preview of a model file that cannot be read is drawn with QPainter.
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_path(LIB3DS_INCLUDE_DIR lib3ds/file.h REQUIRED)
find_library(LIB3DS_LIBRARY NAMES 3ds REQUIRED)
target_include_directories(scene SYSTEM PRIVATE ${LIB3DS_INCLUDE_DIR})
target_link_libraries(scene PUBLIC Qt6::Gui PRIVATE ${LIB3DS_LIBRARY})
