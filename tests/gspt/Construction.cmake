arbor_test(gspt_construction
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EvaluationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ErrorStatisticsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RandomTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PrimitivesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EllipsoidTest.cpp
  LIBS gspt)
target_include_directories(gspt_construction PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# The process-wide candidate seed sequence is pinned from its start, so it runs alone.
arbor_test(gspt_randomizer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RandomizerTest.cpp
  LIBS gspt)
target_include_directories(gspt_randomizer PRIVATE ${CMAKE_CURRENT_LIST_DIR})
