# The tile tests use the catalogue's tiles and the property list of the panel.
target_link_libraries(${suite} PRIVATE ui)
target_compile_options(${suite} PRIVATE -Wno-missing-field-initializers)
