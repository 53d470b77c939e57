arbor_test(gspt_model_file_mutation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelFileMutationTest.cpp
  LIBS gspt)
target_include_directories(gspt_model_file_mutation PRIVATE ${CMAKE_CURRENT_LIST_DIR})
