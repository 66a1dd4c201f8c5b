# The tiling benchmarks compare the visible outline of surfaces with Clipper 1 making the same
# differences; Clipper is linked here only, never into the program.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
target_link_libraries(${bench} PRIVATE PkgConfig::POLYCLIPPING)
# The calculation benchmark also compares with GEOS (C API); linked here only.
pkg_check_modules(GEOSC REQUIRED IMPORTED_TARGET geos)
target_link_libraries(${bench} PRIVATE PkgConfig::GEOSC)
