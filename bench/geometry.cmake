# The geometry benchmarks compare our boolean operations with GEOS, Clipper 1 and Boost.Geometry on
# the same input. The libraries are linked here only, never into the program.
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
find_package(Boost REQUIRED)
target_link_libraries(${bench} PRIVATE PkgConfig::GEOS PkgConfig::POLYCLIPPING Boost::headers)
