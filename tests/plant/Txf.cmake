# TXF reader: hand-made text files, textures made with ImageMagick.
arbor_test(plant_txf_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TxfReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  LIBS plant)
target_include_directories(plant_txf_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
