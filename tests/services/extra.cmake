# The tests sign program files with OpenSSL.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(${suite} PRIVATE OpenSSL::Crypto)
