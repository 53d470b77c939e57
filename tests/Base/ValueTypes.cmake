arbor_test(base_value_types
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ValueTypesTest.cpp
  LIBS base Boost::serialization)
