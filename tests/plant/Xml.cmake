# XML document access shared by the XML-based readers, and both readers over every encoding.
arbor_test(plant_xml_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/XmlDocumentTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XmlEncodingsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant)
