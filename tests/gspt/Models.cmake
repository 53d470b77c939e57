arbor_test(gspt_models
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelTest.cpp
  LIBS gspt)
target_include_directories(gspt_models PRIVATE ${CMAKE_CURRENT_LIST_DIR})
