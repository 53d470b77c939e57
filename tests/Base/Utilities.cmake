# Base utilities without GL.
arbor_test(base_math_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Utilities/QuaternionTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Utilities/NormalizeVectorTest.cpp
  LIBS base)
arbor_test(base_time_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Utilities/StopwatchTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Utilities/TimeTest.cpp
  LIBS base)
arbor_test(base_helpers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Utilities/HelpersTest.cpp
  LIBS base)
arbor_test(base_glsl_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Utilities/GlslTextTest.cpp
  LIBS base)
arbor_test(base_resource_loader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Utilities/ResourceLoaderTest.cpp
  LIBS base)
