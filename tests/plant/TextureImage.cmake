# Texture image decoding: layouts against their true-colour twins, pixels against DevIL's own
# decoders, hostile images in a bounded child process (PNG files built with zlib, TIFF strips with
# liblzma and zlib).
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
arbor_test(plant_texture_image_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TextureImageDecodingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextureImageHostileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant ZLIB::ZLIB LibLZMA::LibLZMA arbor::tiff)
