# txfc writer (shared with the reader tests) and the sample-plant generator behind samples/.
add_library(txfc_writer STATIC
  ${CMAKE_CURRENT_LIST_DIR}/txfc/TxfcWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/txfc/SamplePlant.cpp)
target_include_directories(txfc_writer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(txfc_writer PUBLIC plant arbor::devil)
arbor_warnings(txfc_writer)

add_executable(sample-plant ${CMAKE_CURRENT_LIST_DIR}/txfc/SampleMain.cpp)
target_link_libraries(sample-plant PRIVATE txfc_writer)
arbor_warnings(sample-plant)
