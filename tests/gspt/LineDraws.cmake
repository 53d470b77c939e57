# The line tree's drawn candidates pinned from the start of the process-wide seed sequence, so
# they run alone.
arbor_test(gspt_line_draws
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LineDrawsTest.cpp
  LIBS gspt)
target_include_directories(gspt_line_draws PRIVATE ${CMAKE_CURRENT_LIST_DIR})
