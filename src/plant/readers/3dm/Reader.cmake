# 3dm reading layer: an object library of its own so its tests need nothing else of `plant`.
find_package(ZLIB REQUIRED)
add_library(rhino3dm_layer OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Collect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeshOps.cpp)
target_include_directories(rhino3dm_layer PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(rhino3dm_layer PUBLIC ZLIB::ZLIB)
arbor_warnings(rhino3dm_layer)
target_link_libraries(plant PRIVATE rhino3dm_layer)

# The reader itself, behind the format dispatcher.
target_sources(plant PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Reader.cpp)
