# Hostile COLLADA and LIPF documents through the dispatcher, each in a bounded child process.
arbor_test(plant_xml_hostile_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/XmlHostileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XmlHostileDocuments.cpp
  LIBS plant lipf_plant_generator)
