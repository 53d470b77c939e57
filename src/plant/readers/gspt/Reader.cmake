# GSPT level-of-detail model files.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GsptReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GsptExtension.cpp)
