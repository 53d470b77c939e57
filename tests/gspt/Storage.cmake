arbor_test(gspt_storage
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StorageTest.cpp
  LIBS gspt)
target_include_directories(gspt_storage PRIVATE ${CMAKE_CURRENT_LIST_DIR})
