# LIPF reader: skeleton reading, mesh builder, reader and the skeleton extension functions.
arbor_test(plant_lipf_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/LipfSkeletonTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LipfReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrvMeshTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant)
