# LoadTextureImage on arbitrary bytes, e.g.
#   build-fuzz/fuzz/fuzz_texture_image -dict=fuzz/images.dict -rss_limit_mb=2048 -timeout=10 \
#       corpus-images/ fuzz/corpus/images
# Seeds: fuzz/corpus/images, copies of the image fixtures (tests/fixtures/images/make-images.sh).
# Findings become cases of tests/plant/TextureImageHostileTest.cpp.
# The loader takes 2^20 pixels at most here: images at the real budget (2^26) take seconds to scale
# and filter, and would stand for hangs at the 10 s timeout under the sanitizers.
target_compile_definitions(plant PUBLIC ARBOR_FUZZ_TEXTURE_PIXEL_BUDGET=1048576)
add_executable(fuzz_texture_image ${CMAKE_CURRENT_LIST_DIR}/TextureImageFuzz.cpp)
target_link_libraries(fuzz_texture_image PRIVATE plant)
target_link_options(fuzz_texture_image PRIVATE -fsanitize=fuzzer)
