# The geometry benchmarks compare our boolean operations with GEOS, Clipper 1 and Boost.Geometry on
# the same input. The libraries are linked here only, never into the program.
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
find_package(Boost REQUIRED)
target_link_libraries(${bench} PRIVATE PkgConfig::GEOS PkgConfig::POLYCLIPPING Boost::headers)
# The root solvers are timed beside GSL's polynomial solvers (benchmarks and tests only).
pkg_check_modules(GSL REQUIRED IMPORTED_TARGET gsl)
target_link_libraries(${bench} PRIVATE PkgConfig::GSL)
# The curves benchmark times the batches of an arched tile surface (the tiling library above).
if(bench STREQUAL "bench_geometry_curves")
    target_link_libraries(${bench} PRIVATE tiling)
endif()
