# Base utilities: quaternion and vector math, stopwatch and clock, number and path helpers,
# resource loader.
target_sources(base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Math/NormalizeVector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Math/Quaternion.cpp)
