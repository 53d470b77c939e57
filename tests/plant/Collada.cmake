# COLLADA reader: scene graph, geometry and materials, the reader over assimp-made fixtures.
arbor_test(plant_collada_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ColladaReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant)
