# Package listings: the first TXF or txfc entry of a 7z package.
target_sources(plant PRIVATE ${CMAKE_CURRENT_LIST_DIR}/P3dReader.cpp)
