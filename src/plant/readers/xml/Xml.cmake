# XML document access shared by the XML-based model readers.
target_sources(plant PRIVATE ${CMAKE_CURRENT_LIST_DIR}/XmlDocument.cpp)
