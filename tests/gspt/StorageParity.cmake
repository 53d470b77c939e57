# Our container serialization against the archive library's own, byte for byte.
arbor_test(gspt_storage_parity
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StorageParityTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StorageParityLibrary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StorageParityOurs.cpp
  LIBS gspt)
target_include_directories(gspt_storage_parity PRIVATE ${CMAKE_CURRENT_LIST_DIR})
