# XML document access and the per-load image cache shared by the XML-based readers.
arbor_test(plant_xml_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/XmlDocumentTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XmlImageCacheTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant)
