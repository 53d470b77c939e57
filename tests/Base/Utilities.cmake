# Base utilities without GL.
arbor_test(base_math_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Utilities/QuaternionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Utilities/NormalizeVectorTest.cpp
  LIBS base)
