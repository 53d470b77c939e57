# The hardened parser of XercesImpl, fed the hostile documents of the XML model readers' tests.
arbor_test(assets_xerces_builder
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/XercesBuilderTest.cpp
    ${PROJECT_SOURCE_DIR}/tests/plant/XmlHostileDocuments.cpp
  LIBS assets)
