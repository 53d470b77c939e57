# Companion files and the texture images one load shares between its reader runs.
target_sources(plant PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Companion.cpp)
