# Base utilities: quaternion and vector math, stopwatch and clock, number and path helpers,
# resource loader.
target_sources(base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Math/NormalizeVector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Math/Quaternion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Misc/GlslText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Misc/WidePath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time/Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time/Stopwatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time/Time.cpp)
target_link_libraries(base PUBLIC arbor::icu Boost::filesystem)
