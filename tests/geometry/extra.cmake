# The property tests compare the boolean operations with GEOS (tests only, never the program).
pkg_check_modules(GEOS REQUIRED IMPORTED_TARGET geos)
target_link_libraries(${suite} PRIVATE PkgConfig::GEOS)
# The root solvers are checked against GSL's polynomial solvers (tests only, never the program).
pkg_check_modules(GSL REQUIRED IMPORTED_TARGET gsl)
target_link_libraries(${suite} PRIVATE PkgConfig::GSL)
