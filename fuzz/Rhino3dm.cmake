# The 3dm signature test and reader with its glue on arbitrary bytes; linked files are served as
# the input itself. Seeds: fuzz/corpus/rhino3dm (the project's 3dm fixtures); dictionary
# fuzz/rhino3dm.dict (chunk type codes, class identifiers as stored, the header).
add_executable(fuzz_rhino3dm ${CMAKE_CURRENT_LIST_DIR}/rhino3dm/FuzzRhino3dm.cpp)
target_link_libraries(fuzz_rhino3dm PRIVATE plant)
target_link_options(fuzz_rhino3dm PRIVATE -fsanitize=fuzzer)
