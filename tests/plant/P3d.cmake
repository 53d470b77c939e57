# Package listing reader: packages made with 7zz and bsdtar at test time.
arbor_test(plant_p3d_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/P3dReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/P3dPackageNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  LIBS plant txfc_writer)
target_include_directories(plant_p3d_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
