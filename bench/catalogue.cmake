# The catalogue benchmarks compare with zlib and libjpeg-turbo called directly on the same bytes.
find_package(JPEG REQUIRED)
target_link_libraries(${bench} PRIVATE ZLIB::ZLIB JPEG::JPEG)
# The calculation benchmark compares with Clipper 1 and GEOS (C API) on the same rectangles;
# both are linked here only, never into the program.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
pkg_check_modules(GEOSC REQUIRED IMPORTED_TARGET geos)
target_link_libraries(${bench} PRIVATE PkgConfig::POLYCLIPPING PkgConfig::GEOSC)
