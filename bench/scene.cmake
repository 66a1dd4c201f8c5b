# The property list the scene's value sources register their values in lives in ui.
target_link_libraries(${bench} PRIVATE ui)
