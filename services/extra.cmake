# The online services speak HTTP through libcurl; log packs are 7z archives written by libarchive.
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(services PUBLIC CURL::libcurl PkgConfig::LIBARCHIVE)
