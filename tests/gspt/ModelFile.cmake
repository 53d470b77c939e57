arbor_test(gspt_model_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelFileTest.cpp
  LIBS gspt)
target_include_directories(gspt_model_file PRIVATE ${CMAKE_CURRENT_LIST_DIR})
