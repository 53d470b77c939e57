arbor_test(gspt_simplification
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SimplificationTest.cpp
  LIBS gspt)
target_include_directories(gspt_simplification PRIVATE ${CMAKE_CURRENT_LIST_DIR})
