# The COLLADA signature test and reader on arbitrary bytes (an XML parser underneath, so the
# dictionary fuzz/collada.dict of element names helps it past well-formedness).
add_executable(fuzz_collada ${CMAKE_CURRENT_LIST_DIR}/ColladaFuzz.cpp)
target_link_libraries(fuzz_collada PRIVATE plant)
target_link_options(fuzz_collada PRIVATE -fsanitize=fuzzer)
