# Package listing reader over entry names as the writers store them.
arbor_test(plant_p3d_names_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/P3dPackageNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  LIBS plant)
target_include_directories(plant_p3d_names_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
