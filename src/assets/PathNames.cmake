# The lexical forms of paths and package entry names that the Loader and the package source share.
target_sources(assets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/PathNames.cpp)
