arbor_test(test_bounded_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/BoundedRunTest.cpp LIBS)
