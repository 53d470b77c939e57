# 7z packages through the Loader: the listing, then the entries it names, loaded and tested.
#   cmake --build build-fuzz --target fuzz_7z
#   build-fuzz/fuzz/fuzz_7z -dict=fuzz/7z.dict -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
#       corpus-dir fuzz/corpus/7z
# Seeds: fuzz/corpus/7z, made by fuzz/corpus/make-7z-seeds.sh with 7zz. Findings become cases of
# tests/assets/PackageTest.cpp.
add_executable(fuzz_7z ${CMAKE_CURRENT_LIST_DIR}/SevenZipFuzz.cpp ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  ${PROJECT_SOURCE_DIR}/tests/assets/PackageEdits.cpp)
target_include_directories(fuzz_7z PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
target_link_libraries(fuzz_7z PRIVATE assets arbor::archive)
target_link_options(fuzz_7z PRIVATE -fsanitize=fuzzer)
