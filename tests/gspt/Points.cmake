arbor_test(gspt_points
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PointTreeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PointMergeCandidateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CalibrationTest.cpp
  LIBS gspt)
target_include_directories(gspt_points PRIVATE ${CMAKE_CURRENT_LIST_DIR})
