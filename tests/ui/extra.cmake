# Widget tests that go through the window system (spontaneous events) use Qt Test.
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(${suite} PRIVATE Qt6::Test)
