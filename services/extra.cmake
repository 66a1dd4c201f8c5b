# The online services speak HTTP through libcurl; log packs are 7z archives written by libarchive;
# program files are checked with OpenSSL; the proxy password lives in the desktop keyring
# (libsecret).
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(services PUBLIC CURL::libcurl PkgConfig::LIBARCHIVE PRIVATE OpenSSL::Crypto
                      PkgConfig::LIBSECRET)
