# The GSPT signature test and reader on archives that the target compresses itself (so that
# mutations are not lost to the bzip2 checksum), with a seed corpus of the fixtures' archives in
# both kinds (fuzz/corpus/gspt, made by fuzz_gspt_seeds) and a dictionary (fuzz/gspt.dict).
add_executable(fuzz_gspt ${CMAKE_CURRENT_LIST_DIR}/GsptFuzz.cpp)
target_link_libraries(fuzz_gspt PRIVATE plant)
target_link_options(fuzz_gspt PRIVATE -fsanitize=fuzzer)

add_executable(fuzz_gspt_seeds ${CMAKE_CURRENT_LIST_DIR}/GsptSeeds.cpp)
target_link_libraries(fuzz_gspt_seeds PRIVATE gspt)
