arbor_test(gspt_lines
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineTreeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineMergeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LineCalibrationTest.cpp
  LIBS gspt)
target_include_directories(gspt_lines PRIVATE ${CMAKE_CURRENT_LIST_DIR})
