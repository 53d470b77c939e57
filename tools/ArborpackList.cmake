# arborpack-list: prints the listing of a 7z package as the library reads it.
add_executable(arborpack-list ${CMAKE_CURRENT_LIST_DIR}/arborpack-list.cpp)
target_link_libraries(arborpack-list PRIVATE assets)
arbor_warnings(arborpack-list)
