# libdeflate beside zlib in the cluster benchmark.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(${bench} PRIVATE PkgConfig::LIBDEFLATE ZLIB::ZLIB)
