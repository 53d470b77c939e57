# TIFF texture images: files ImageMagick writes in the test run against its own reading of them,
# files libtiff itself writes, broken and oversized files in a bounded child, a COLLADA model drawn
# with a TIFF texture; the walk of LZMA strips' .xz streams against liblzma's own decoder.
find_package(LibLZMA REQUIRED)
arbor_test(plant_texture_tiff_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TextureImageTiffTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReaderFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  LIBS plant arbor::tiff LibLZMA::LibLZMA)
target_include_directories(plant_texture_tiff_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
# TIFF kinds against a conversion of their stored samples written in the test: files libtiff
# writes in memory at sizes around their units and tiles, decoded by the TIFF decoder.
arbor_test(plant_texture_tiff_kinds_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TextureImageTiffKindsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant arbor::tiff)
