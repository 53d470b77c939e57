# The sample-plant generator and the committed sample under samples/.
arbor_test(sample_plant_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SamplePlantTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  LIBS plant txfc_writer)
target_include_directories(sample_plant_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
