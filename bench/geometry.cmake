# The geometry benchmarks compare our boolean operations with GEOS and Clipper 1 on the same input.
# Both libraries are linked here only, never into the program.
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
target_link_libraries(${bench} PRIVATE PkgConfig::GEOS PkgConfig::POLYCLIPPING)
