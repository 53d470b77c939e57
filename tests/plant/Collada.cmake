# COLLADA reader: scene graph, geometry and materials, the reader over assimp-made fixtures; textures
# in 7z packages made with 7zz at test time.
arbor_test(plant_collada_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ColladaReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/PackageEdits.cpp
  LIBS plant)
target_include_directories(plant_collada_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
