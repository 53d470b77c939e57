# The LIPF signature test and reader on arbitrary bytes.
add_executable(fuzz_lipf ${CMAKE_CURRENT_LIST_DIR}/LipfFuzz.cpp)
target_link_libraries(fuzz_lipf PRIVATE plant)
target_link_options(fuzz_lipf PRIVATE -fsanitize=fuzzer)
