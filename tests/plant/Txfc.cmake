# txfc reader: files from the test's own writer, textures made with ImageMagick.
arbor_test(plant_txfc_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TxfcReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  LIBS plant txfc_writer)
target_include_directories(plant_txfc_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
