arbor_test(gspt_resolution
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ResolutionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AlphaCalibrationTest.cpp
  LIBS gspt)
target_include_directories(gspt_resolution PRIVATE ${CMAKE_CURRENT_LIST_DIR})
