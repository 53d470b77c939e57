# txfc binary meshes with billboard-cloud levels.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TxfcFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TxfcReader.cpp)
