# The property list of the panel (the scene's value sources register their values in it) lives in ui.
target_link_libraries(${suite} PRIVATE ui)
