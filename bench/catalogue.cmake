# The catalogue benchmarks compare with zlib and libjpeg-turbo called directly on the same bytes.
find_package(JPEG REQUIRED)
target_link_libraries(${bench} PRIVATE ZLIB::ZLIB JPEG::JPEG)
