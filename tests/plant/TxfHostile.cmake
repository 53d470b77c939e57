# Repetitive and hostile documents for the TXF, txfc and package-listing readers, each run in a
# child process under memory and time limits; images from ImageMagick, packages from 7zz.
arbor_test(plant_txf_hostile_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TxfHostileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/PackageEdits.cpp
  LIBS plant txfc_writer)
target_include_directories(plant_txf_hostile_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
