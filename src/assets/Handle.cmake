target_sources(assets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Allocator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/File.cpp)
