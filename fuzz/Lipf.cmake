# The LIPF signature test and reader on arbitrary bytes; the second target reads skeleton and
# materials only (mesh loader off), which runs many times faster and goes deeper into the reader.
add_executable(fuzz_lipf ${CMAKE_CURRENT_LIST_DIR}/LipfFuzz.cpp)
target_link_libraries(fuzz_lipf PRIVATE plant)
target_link_options(fuzz_lipf PRIVATE -fsanitize=fuzzer)

add_executable(fuzz_lipf_skeleton ${CMAKE_CURRENT_LIST_DIR}/LipfFuzz.cpp)
target_compile_definitions(fuzz_lipf_skeleton PRIVATE LIPF_FUZZ_SKELETON_ONLY)
target_link_libraries(fuzz_lipf_skeleton PRIVATE plant)
target_link_options(fuzz_lipf_skeleton PRIVATE -fsanitize=fuzzer)
