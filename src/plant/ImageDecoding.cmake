# Texture image decoding: format identification, the libpng, libjpeg and libtiff decoders (with the
# walk of the .xz streams inside LZMA strips), and the checks that stand in front of DevIL's BMP,
# TGA and SGI decoders with the equivalent forms of the layouts it misreads (used by TextureImage.cpp).
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/image/DevilFormats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/ImageDecoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/JpegDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/Normalisation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/PngDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/TiffDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image/XzStream.cpp)
target_link_libraries(plant PRIVATE arbor::png arbor::jpeg arbor::tiff arbor::jbig)
