# TXF 0.91 text models.
target_sources(plant PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TxfReader.cpp)
