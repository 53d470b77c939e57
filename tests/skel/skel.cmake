arbor_test(skel_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GeometryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeshGeneratorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeshTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SubdivisionTest.cpp
  LIBS skel)
