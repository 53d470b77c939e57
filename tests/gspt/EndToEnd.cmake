# Construction of a tree model end to end with the fake evaluator, through saving and loading.
arbor_test(gspt_end_to_end
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EndToEndTest.cpp
  LIBS gspt)
target_include_directories(gspt_end_to_end PRIVATE ${CMAKE_CURRENT_LIST_DIR})
