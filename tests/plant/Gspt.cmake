# GSPT reader: model files written by the GSPT library itself, also one built by its construction.
if(TARGET gspt)
  arbor_test(plant_gspt_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/GsptReaderTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/GsptConstructedModelTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
      ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
      ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
    LIBS plant gspt)
  target_include_directories(plant_gspt_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets ${PROJECT_SOURCE_DIR}/tests/gspt)
endif()
