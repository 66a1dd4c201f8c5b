# Material files in their XML form are read with Qt Core's XML stream reader.
target_link_libraries(render PUBLIC Qt6::Core)
