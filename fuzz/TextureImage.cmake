# LoadTextureImage on arbitrary bytes, e.g.
#   build-fuzz/fuzz/fuzz_texture_image -dict=fuzz/images.dict -rss_limit_mb=2048 -timeout=10 \
#       corpus-images/ fuzz/corpus/images
# Seeds: fuzz/corpus/images, copies of the image fixtures (tests/fixtures/images/make-images.sh) and,
# as tiff-*.tif, of files the TIFF tests write with ImageMagick and libtiff
# (tests/plant/TextureImageTiffTest.cpp, in its scratch folder plant_texture_tiff_test.tmp/tiff;
# tests/plant/TextureImageTiffKindsTest.cpp, one file a kind in plant_texture_tiff_kinds_test.tmp/kinds).
# Findings become cases of tests/plant/TextureImageHostileTest.cpp.
# The loader takes 2^16 pixels at most here: large images take seconds to scale and filter under the
# sanitizers (thin ones most: 16 x 65536 takes 3 s), which a busy machine makes into 10 s timeouts.
# The refusals at the budget are fuzzed all the same; the real budget (2^26) is a unit test.
target_compile_definitions(plant PUBLIC ARBOR_FUZZ_TEXTURE_PIXEL_BUDGET=65536)
add_executable(fuzz_texture_image ${CMAKE_CURRENT_LIST_DIR}/TextureImageFuzz.cpp)
target_link_libraries(fuzz_texture_image PRIVATE plant)
target_link_options(fuzz_texture_image PRIVATE -fsanitize=fuzzer)
