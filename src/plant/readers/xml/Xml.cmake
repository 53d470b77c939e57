# XML document access shared by the XML-based model readers, and their per-load image cache.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ImageCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocument.cpp)
