# Decompressing model files: on the reading thread for probes, ahead on a thread for loads.
arbor_test(gspt_decoded_stream
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DecodedStreamTest.cpp
  LIBS gspt)
target_include_directories(gspt_decoded_stream PRIVATE ${CMAKE_CURRENT_LIST_DIR})
